// The file calls on a POSIX file system (a Linux machine's, the browser's in-memory one): DOS's
// open, create, read, write and close over descriptors that never block, the waits they need
// done where the platform's signals and the break are seen.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fileNotFound;
  return pathNotFound;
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

// A descriptor as a handle: never 0 (that means "none" to the callers) and within 16 bits.
FileCall asHandle(int fd) {
  if (fd == 0) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    int error = errno;
    ::close(fd);
    if (moved < 0) return failed(dosCode(error, nullptr));
    fd = moved;
  }
  if (fd > 0xFFFF) {
    ::close(fd);
    return failed(tooManyOpenFiles);
  }
  return FileCall{true, static_cast<uint16_t>(fd)};
}

// ---- waits ----
//
// A file outside the program (a FIFO, a device) can keep a call waiting for as long as its other
// end pleases. Every such wait ends as the platform's other waits do: SIGTERM and SIGHUP take the
// orderly exit, SIGINT the break, and so does a Ctrl-C typed at the terminal (with the terminal
// raw, nothing else could stop a wait for a FIFO's writer). Descriptors are opened non-blocking,
// so the waiting happens here, in poll, and never inside open, read or write.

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

// One write that reports a FIFO whose reader has gone as EPIPE, without the SIGPIPE that would end
// the program: a capture file is not the program's output, and losing it is a failed write.
ssize_t writeQuietly(int fd, const uint8_t* data, size_t length) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t n = ::write(fd, data, length);
  if (n < 0 && errno == EPIPE) {
    // Take the SIGPIPE this write raised, unless one was waiting already before it.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&previous, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipeSignal, nullptr, &now);
    }
    errno = EPIPE;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return n;
}

bool isFifo(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opens without waiting. A FIFO opened for writing while it has no reader (ENXIO) is tried again
// until a reader comes, as a waiting open would; a FIFO opened for reading waits for its writer
// at the first read instead.
int openWaiting(const char* name, int flags) {
  for (;;) {
    int fd = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) return fd;
    if (errno == ENXIO && (flags & O_ACCMODE) == O_WRONLY) {
      waitFor(-1, 0, openRetryNs);
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

}  // namespace

FileCall openFile(const char* name, uint16_t access) {
  if (files.fake != nullptr) return files.fake->open(name, access);
  int fd = openWaiting(name, access == readAccess ? O_RDONLY : O_WRONLY);
  if (fd < 0) return failed(dosCode(errno, name));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(accessDenied);
  }
  return asHandle(fd);
}

FileCall createFile(const char* name) {
  if (files.fake != nullptr) return files.fake->create(name);
  int fd = openWaiting(name, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return failed(dosCode(errno, name));
  return asHandle(fd);
}

FileCall readFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (files.fake != nullptr) return files.fake->read(handle, buffer, count);
  safePoint();
  for (;;) {
    ssize_t n = ::read(handle, buffer, count);
    if (n > 0) return FileCall{true, static_cast<uint16_t>(n)};
    if (n == 0) {
      // A FIFO that has not had its writer yet reads as ended too; poll tells the two apart: it
      // waits for the first writer, and reports a hang-up without data once the writers left.
      if (!isFifo(handle)) return FileCall{true, 0};
      const unsigned events = waitFor(handle, host::readable, -1);
      if ((events & host::readable) == 0 && (events & host::hungUp) != 0) {
        return FileCall{true, 0};
      }
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(handle, host::readable, -1);
    } else if (errno != EINTR) {
      return failed(dosCode(errno, nullptr));
    }
  }
}

FileCall writeFile(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  if (files.fake != nullptr) return files.fake->write(handle, buffer, count);
  uint16_t done = 0;
  uint64_t exitDeadline = 0;
  while (done < count) {
    ssize_t n = writeQuietly(handle, buffer + done, count - done);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!session::exiting()) {
          waitFor(handle, host::writable, -1);
          continue;
        }
        const uint64_t now = session::nowNs();
        if (exitDeadline == 0) exitDeadline = now + exitWriteWaitNs;
        if (now >= exitDeadline) return failed(dosCode(errno, nullptr));
        waitFor(handle, host::writable, static_cast<int64_t>(exitDeadline - now));
        continue;
      }
      if (errno == EINTR) continue;
      return failed(dosCode(errno, nullptr));
    }
    done = static_cast<uint16_t>(done + n);
  }
  return FileCall{true, done};
}

FileCall closeFile(uint16_t handle) {
  if (files.fake != nullptr) return files.fake->close(handle);
  // Linux releases the descriptor even when close reports EINTR: never retry it.
  if (::close(handle) != 0 && errno != EINTR) return failed(dosCode(errno, nullptr));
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
  struct stat named, open;
  return ::stat(name, &named) == 0 && ::fstat(handle, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool feedsStandardInput(const char* name) {
  if (files.fake != nullptr) return false;  // the fake's files are not standard input
  struct stat named, input;
  return ::stat(name, &named) == 0 && ::fstat(0, &input) == 0 && !S_ISCHR(input.st_mode) &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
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
      const ssize_t n = ::write(handle, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left = static_cast<uint16_t>(left - n);
    }
  }
}

void setFileCallsForTest(const FileCalls* calls) { files.fake = calls; }

bool host::readWholeFile(const char* path, uint8_t* buffer, std::size_t limit,
                         std::size_t& length) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  length = 0;
  while (length < limit) {
    const ssize_t n = ::read(fd, buffer + length, limit - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += size_t(n);
  }
  ::close(fd);
  return true;
}

}  // namespace platform
