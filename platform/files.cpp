// DOS's file calls over the host's (platform/host.h): open, create, read, write and close of
// handles that never block, the DOS error codes, and the waits for a file outside the program
// done where the platform's signals and the break are seen.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/breaks.h"
#include "platform/host.h"
#include "platform/keyqueue.h"
#include "platform/session.h"

namespace platform {
namespace {

// How often a writer that waits for a FIFO's reader tries its open again.
constexpr int64_t openRetryNs = 50'000'000;
// How long a write waits for a reader that does not read once the program is ending: the signal
// or the break that ended it must not be kept waiting by what is left to write.
constexpr int64_t exitWriteWaitNs = 1'000'000'000;

// A buffer registered with addSignalFlush. Entries are published by their handle: the handler
// reads only entries whose handle is set, and the fields are in place before it is.
struct SignalFlush {
  std::atomic<uint16_t> handle{0};
  const uint8_t* data = nullptr;
  const volatile uint16_t* waiting = nullptr;
  uint16_t capacity = 0;
};

struct Files {
  const FileCalls* fake = nullptr;
  SignalFlush flushes[4];
  bool terminalUsable = true;  // false once the terminal hung up during a wait
};
Files files;

// ENOENT means a missing file when the folder that should hold it exists, else a missing path.
uint16_t missingCode(const char* name) {
  std::string folder(name);
  size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return fileNotFound;
  folder.resize(slash == 0 ? 1 : slash);
  return host::isFolder(folder.c_str()) ? fileNotFound : pathNotFound;
}

uint16_t dosCode(int error, const char* name) {
  switch (error) {
    case ENOENT: return name != nullptr ? missingCode(name) : fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return pathNotFound;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return accessDenied;
    default: return static_cast<uint16_t>(error);
  }
}

FileCall failed(uint16_t code) { return FileCall{false, code}; }

// A host handle as a DOS handle: never 0 (that means "none" to the callers) and within 16 bits.
FileCall asHandle(long handle) {
  if (handle == 0) {
    handle = host::moveHandleAboveZero(0);
    if (handle < 0) return failed(dosCode(int(-handle), nullptr));
  }
  if (handle > 0xFFFF) {
    host::closeHandle(int(handle));
    return failed(tooManyOpenFiles);
  }
  return FileCall{true, static_cast<uint16_t>(handle)};
}

// ---- waits ----
//
// A file outside the program (a FIFO, a device) can keep a call waiting for as long as its other
// end pleases. Every such wait ends as the platform's other waits do: SIGTERM and SIGHUP take the
// orderly exit, SIGINT the break, and so does a Ctrl-C typed at the terminal (with the terminal
// raw, nothing else could stop a wait for a FIFO's writer). The host's handles never block, so
// the waiting happens here, in the platform's wait, and never inside open, read or write.

// The signals that arrived, and a SIGINT not yet answered: the break.
void serviceSignals() {
  session::serviceSignals();
  if (!session::exiting()) breaks::checkAtInput();
}

bool watchingKeys() {
  return files.terminalUsable && session::handles().terminal >= 0 && keyqueue::canTakeBytes() &&
         !session::exiting();
}

// The safe point of every read: what waits at the terminal is read, and a Ctrl-C among it is the
// break. So a file that never ends (/dev/zero) cannot keep the user from stopping the program.
void safePoint() {
  serviceSignals();
  if (watchingKeys()) breaks::checkTypedCtrlC();
}

// Waits until fd is ready for `wanted`, a signal wants service, or timeoutNs (not negative)
// passed; fd -1 waits for the timeout alone. The terminal is watched meanwhile.
unsigned waitFor(int fd, unsigned wanted, int64_t timeoutNs) {
  serviceSignals();
  const bool keys = watchingKeys();
  unsigned keyEvents = 0;
  const unsigned events = session::waitReady(fd, wanted, timeoutNs,
                                             keys ? session::handles().terminal : -1, &keyEvents);
  if ((keyEvents & host::hungUp) != 0) {
    files.terminalUsable = false;
  } else if ((keyEvents & host::readable) != 0) {
    breaks::checkTypedCtrlC();
  }
  serviceSignals();
  return events;
}

// Opens without waiting. A FIFO opened for writing while it has no reader (ENXIO) is tried again
// until a reader comes, as a waiting open would; a FIFO opened for reading waits for its writer
// at the first read instead.
long openWaiting(const char* name, host::OpenMode mode) {
  for (;;) {
    const long handle = host::openHandle(name, mode);
    if (handle != -ENXIO || mode == host::OpenMode::read) return handle;
    waitFor(-1, 0, openRetryNs);
  }
}

}  // namespace

FileCall openFile(const char* name, uint16_t access) {
  if (files.fake != nullptr) return files.fake->open(name, access);
  const long handle =
      openWaiting(name, access == readAccess ? host::OpenMode::read : host::OpenMode::write);
  if (handle < 0) return failed(dosCode(int(-handle), name));
  if (host::handleKind(int(handle)) == host::HandleKind::folder) {
    host::closeHandle(int(handle));
    return failed(accessDenied);
  }
  return asHandle(handle);
}

FileCall createFile(const char* name) {
  if (files.fake != nullptr) return files.fake->create(name);
  const long handle = openWaiting(name, host::OpenMode::create);
  if (handle < 0) return failed(dosCode(int(-handle), name));
  return asHandle(handle);
}

// A program that reads a file without reading keys (VEXDB's I of a long command file) gives a
// host that takes turns its turn here. Output gives none: it may come from where the program
// cannot leave its stack (the engine's run of G).
FileCall readFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (files.fake != nullptr) return files.fake->read(handle, buffer, count);
  safePoint();
  session::giveTurnIfDue(host::nowNs());
  for (;;) {
    const long n = host::readHandle(handle, buffer, count);
    if (n > 0) return FileCall{true, static_cast<uint16_t>(n)};
    if (n == 0) {
      // A FIFO that has not had its writer yet reads as ended too; a wait tells the two apart:
      // it waits for the first writer, and reports a hang-up without data once the writers left.
      if (host::handleKind(handle) != host::HandleKind::fifo) return FileCall{true, 0};
      const unsigned events = waitFor(handle, host::readable, -1);
      if ((events & host::readable) == 0 && (events & host::hungUp) != 0) {
        return FileCall{true, 0};
      }
      continue;
    }
    if (n == -EAGAIN || n == -EWOULDBLOCK) {
      waitFor(handle, host::readable, -1);
    } else {
      return failed(dosCode(int(-n), nullptr));
    }
  }
}

FileCall writeFile(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (files.fake != nullptr) return files.fake->write(handle, buffer, count);
  uint16_t done = 0;
  uint64_t exitDeadline = 0;
  while (done < count) {
    const long n = host::writeFileHandle(handle, buffer + done, count - done);
    if (n < 0) {
      if (n == -EAGAIN || n == -EWOULDBLOCK) {
        if (!session::exiting()) {
          waitFor(handle, host::writable, -1);
          continue;
        }
        const uint64_t now = session::nowNs();
        if (exitDeadline == 0) exitDeadline = now + exitWriteWaitNs;
        if (now >= exitDeadline) return failed(dosCode(int(-n), nullptr));
        waitFor(handle, host::writable, static_cast<int64_t>(exitDeadline - now));
        continue;
      }
      return failed(dosCode(int(-n), nullptr));
    }
    done = static_cast<uint16_t>(done + n);
  }
  return FileCall{true, done};
}

FileCall closeFile(uint16_t handle) {
  if (files.fake != nullptr) return files.fake->close(handle);
  const int error = host::closeHandle(handle);
  if (error != 0) return failed(dosCode(error, nullptr));
  return FileCall{true, 0};
}

const char* fileErrorText(uint16_t code) {
  switch (code) {
    case invalidFunction: return std::strerror(EINVAL);
    case fileNotFound:
    case pathNotFound: return std::strerror(ENOENT);
    case tooManyOpenFiles: return std::strerror(EMFILE);
    case accessDenied: return std::strerror(EACCES);
    case invalidHandle: return std::strerror(EBADF);
    default: return std::strerror(code);
  }
}

bool sameFile(const char* name, uint16_t handle) {
  if (files.fake != nullptr) return files.fake->same != nullptr && files.fake->same(name, handle);
  return host::sameFile(name, handle);
}

bool feedsStandardInput(const char* name) {
  if (files.fake != nullptr) return false;  // the fake's files are not standard input
  return host::handleKind(host::standardInput) != host::HandleKind::device &&
         host::sameFile(name, host::standardInput);
}

bool addSignalFlush(uint16_t handle, const uint8_t* data, const volatile uint16_t* waiting,
                    uint16_t capacity) {
  if (handle == 0) return false;
  for (SignalFlush& f : files.flushes) {
    if (f.handle.load() != 0) continue;
    f.data = data;
    f.waiting = waiting;
    f.capacity = capacity;
    f.handle.store(handle);
    return true;
  }
  return false;
}

void removeSignalFlush(uint16_t handle) {
  for (SignalFlush& f : files.flushes)
    if (f.handle.load() == handle) f.handle.store(0);
}

void session::writeSignalFlushes() {
  if (files.fake != nullptr) return;  // the handles are not descriptors
  for (SignalFlush& f : files.flushes) {
    const uint16_t handle = f.handle.exchange(0);
    if (handle == 0) continue;
    uint16_t left = *f.waiting;
    if (left > f.capacity) left = f.capacity;
    const uint8_t* data = f.data;
    while (left > 0) {
      const long n = host::writeHandle(handle, data, left);
      if (n <= 0) break;
      data += n;
      left = static_cast<uint16_t>(left - n);
    }
  }
}

void setFileCallsForTest(const FileCalls* calls) { files.fake = calls; }

}  // namespace platform
