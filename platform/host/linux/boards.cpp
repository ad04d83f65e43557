// The Linux host's virtual boards: state files shared by memory mapping (see virtualboard.h for
// where they are and the rules, boardstate.h for their layout).
//
// Every mapped board is listed in one table of this process. The table serves three readers: the
// bus-error handler (which maps a private page over a board whose file shrank under it), the
// watcher thread (which repairs or re-attaches the boards it watches) and the platform's changes
// of the users, which hold the table and lock the board's file while they are made.
#include "platform/virtualboard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

constexpr long watchNanoseconds = 100 * 1000 * 1000;

struct OpenBoard {
  std::atomic<VirtualBoardState*> state;  // the fixed address of the mapping; nullptr: free
  unsigned port;
  int fd;                   // the file mapped now, kept open for its lock and its size
  dev_t device;
  ino_t inode;
  bool watched;
  uint32_t rebuildsSeen;
  BoardRegisters lastSeen;  // what the private page and a rebuild start from
  std::atomic<bool> privatePage;  // the bus-error handler put a private page in place
  dev_t refusedDevice;      // a file at the path reported as unusable, not reported again
  ino_t refusedInode;
};

constexpr unsigned maxOpenBoards = 16;

struct BoardTable {
  OpenBoard open[maxOpenBoards];
  // Held by the watcher while it looks, and from lockBoard to unlockBoard, which the platform
  // may call while the watcher holds it (repairing a board, it puts this process back among
  // the users).
  std::recursive_mutex lock;
  long pageSize = 0;
  bool handlerInstalled = false;
  bool watcherStarted = false;
  struct sigaction previousBusAction {};
};
BoardTable table;

using TableLock = std::lock_guard<std::recursive_mutex>;

// The file's lock, for changes of the users and for rebuilds, which other processes make too.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

OpenBoard* entryOf(const VirtualBoardState* board) {
  for (OpenBoard& b : table.open)
    if (b.state.load(std::memory_order_relaxed) == board) return &b;
  return nullptr;
}

// ---- bus errors ----

// A board's file shrank under its mapping: the access would fault for ever. A private page with
// the last seen registers takes the mapping's place, so the program goes on; the watcher
// rebuilds the file and maps it again. Other bus errors take the action that was there before.
void onBusError(int signo, siginfo_t* info, void* context) {
  if (info->si_code > 0) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (OpenBoard& b : table.open) {
      VirtualBoardState* s = b.state.load(std::memory_order_relaxed);
      if (!s || address - reinterpret_cast<uintptr_t>(s) >= static_cast<uintptr_t>(table.pageSize))
        continue;
      void* page = mmap(s, static_cast<size_t>(table.pageSize), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (page == MAP_FAILED) break;
      composeBoardImage(*s, b.lastSeen);
      b.privatePage.store(true);
      return;
    }
  }
  const struct sigaction& before = table.previousBusAction;
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
    before.sa_sigaction(signo, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler) {
    before.sa_handler(signo);
    return;
  }
  // Returning runs the faulting access again, now with the default action; a bus error sent by
  // another process is raised again.
  sigaction(SIGBUS, &before, nullptr);
  if (info->si_code <= 0) raise(signo);
}

void installBusHandler() {
  if (table.handlerInstalled) return;
  table.pageSize = sysconf(_SC_PAGESIZE);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &table.previousBusAction) == 0) table.handlerInstalled = true;
}

// ---- files ----

// A folder of our own: a directory (lstat, so a symbolic link is refused), owned by us, closed
// to group and others.
bool folderIsSafe(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

// Writes a new board beside the final name and links it into place, so that no other process
// ever sees a half-written file. An existing file wins.
bool makeBoardFile(const char* path, const char* folder, unsigned port) {
  char temporary[4096];
  if (std::snprintf(temporary, sizeof temporary, "%s/.new-XXXXXX", folder) >=
      static_cast<int>(sizeof temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = mkstemp(temporary);
  if (fd < 0) return false;
  VirtualBoardState image;
  composeBoardImage(image, newBoardRegisters(port));
  bool ok = fchmod(fd, 0600) == 0 && write(fd, &image, sizeof image) == sizeof image;
  int saved = errno;
  close(fd);
  if (ok && link(temporary, path) != 0 && errno != EEXIST) {
    ok = false;
    saved = errno;
  }
  unlink(temporary);
  errno = saved;
  return ok;
}

// A file shorter than a board was cut short (a copy over it truncates it first); a full-length
// one with the wrong header was overwritten.
enum class FileShape { board, shortFile, notBoard, oldBoard };

// What the file holds now, read through the descriptor (never the mapping, which may fault).
FileShape shapeOf(int fd, unsigned char* header) {
  struct stat info;
  if (fstat(fd, &info) != 0) return FileShape::notBoard;
  ssize_t n = pread(fd, header, boardHeaderSize, 0);
  if (n < 0) return FileShape::notBoard;
  const bool magic = n >= static_cast<ssize_t>(offsetof(VirtualBoardState, data)) &&
                     std::memcmp(header, virtualBoardMagic, sizeof virtualBoardMagic) == 0;
  const uint32_t version = magic ? boardHeaderWord(header, offsetof(VirtualBoardState, version)) : 0;
  if (magic && version == oldBoardVersion && info.st_size >= static_cast<off_t>(oldBoardSize))
    return FileShape::oldBoard;
  if (info.st_size < static_cast<off_t>(virtualBoardSize)) return FileShape::shortFile;
  if (!magic || version != virtualBoardVersion ||
      boardHeaderWord(header, offsetof(VirtualBoardState, size)) < virtualBoardSize)
    return FileShape::notBoard;
  return FileShape::board;
}

// Writes a whole board over the file (under its lock) and cuts it to its size.
bool writeBoard(int fd, const BoardRegisters& r) {
  VirtualBoardState image;
  composeBoardImage(image, r);
  return pwrite(fd, &image, sizeof image, 0) == static_cast<ssize_t>(sizeof image) &&
         ftruncate(fd, virtualBoardSize) == 0;
}

// A board file of version 1 becomes version 2 with its registers; its owner entry goes.
bool takeUpOldBoard(int fd, const unsigned char* header) {
  return writeBoard(fd, oldBoardRegisters(header));
}

// Opens the file at the path as a board file: a regular file of ours, version 2 (taking up a
// version 1 file). -1 and errno otherwise.
int openBoardFile(unsigned port, bool create) {
  char path[4096];
  if (!virtualBoardPath(port, path, sizeof path)) return -1;
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    char folder[4096];
    if (!virtualBoardFolder(folder, sizeof folder) || !makeBoardFile(path, folder, port)) return -1;
    fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  FileShape shape;
  {
    unsigned char header[boardHeaderSize];
    FileLock lock(fd);
    shape = shapeOf(fd, header);
    if (shape == FileShape::oldBoard && takeUpOldBoard(fd, header)) shape = FileShape::board;
  }
  if (shape != FileShape::board) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool mapAt(VirtualBoardState* at, int fd) {
  void* mapped = mmap(at, static_cast<size_t>(table.pageSize), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_FIXED, fd, 0);
  return mapped != MAP_FAILED;
}

// ---- the programs' hold ----

// Every program that has the port open holds a shared lock of this byte, past the file's end,
// on its open file: the table has room for eight users, the lock for any number. The lock goes
// with the program's end, however it ends.
constexpr off_t programLockByte = virtualBoardSize;

bool lockProgramByte(int fd, short type, int command) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = programLockByte;
  lock.l_len = 1;
  return fcntl(fd, command, &lock) == 0 && (command != F_OFD_GETLK || lock.l_type != F_UNLCK);
}

// ---- watching ----

// The watcher's news; not drawn into a screen the program shows (tellStandardErrorAside).
void say(const char* what, const OpenBoard& b) {
  char text[256];
  std::snprintf(text, sizeof text, "the virtual board of %s %s", portName(b.port), what);
  tellStandardErrorAside(text);
}

// After a rebuild or a new attachment: the registers, our entry, the rebuild count.
void settleAttached(OpenBoard& b) {
  VirtualBoardState* s = b.state.load(std::memory_order_relaxed);
  b.privatePage.store(false);
  b.lastSeen = registersOf(*s);
  b.rebuildsSeen = b.lastSeen.rebuilds;
  session::rejoinVirtualBoard(s);
}

// The file at our inode was cut short or overwritten: rebuild it with what we last saw (the
// private page holds our latest writes, when there is one), unless another program was first.
void rebuild(OpenBoard& b, FileShape shape) {
  VirtualBoardState* s = b.state.load(std::memory_order_relaxed);
  BoardRegisters r = b.privatePage.load() ? registersOf(*s) : b.lastSeen;
  bool written = true;
  {
    FileLock lock(b.fd);
    unsigned char header[boardHeaderSize];
    if (shapeOf(b.fd, header) != FileShape::board) {
      r.changes += 1;
      r.rebuilds = b.rebuildsSeen + 1;
      written = writeBoard(b.fd, r);
    }
  }
  if (!written || !mapAt(s, b.fd)) return;  // tried again at the next look
  settleAttached(b);
  say(shape == FileShape::notBoard
          ? "was overwritten by another program; its state is rebuilt"
          : "was truncated by another program; its state is rebuilt",
      b);
}

// The path names another file now, or none: attach to what is there (a new board if nothing).
void reattach(OpenBoard& b, bool removed) {
  VirtualBoardState* s = b.state.load(std::memory_order_relaxed);
  int fd = openBoardFile(b.port, true);
  if (fd < 0) {
    const int error = errno;
    char path[4096];
    struct stat info;
    if (virtualBoardPath(b.port, path, sizeof path) && lstat(path, &info) == 0) {
      if (info.st_dev == b.refusedDevice && info.st_ino == b.refusedInode) return;
      b.refusedDevice = info.st_dev;
      b.refusedInode = info.st_ino;
    }
    reportUnusableBoard(b.port, error);
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !mapAt(s, fd)) {
    close(fd);
    return;
  }
  close(b.fd);
  b.fd = fd;
  b.device = info.st_dev;
  b.inode = info.st_ino;
  settleAttached(b);
  say(removed ? "was removed by another program; a new board is made"
              : "was replaced by another program; the board in its place is used",
      b);
}

void look(OpenBoard& b) {
  VirtualBoardState* s = b.state.load(std::memory_order_relaxed);
  char path[4096];
  struct stat atPath;
  const bool named = virtualBoardPath(b.port, path, sizeof path);
  const int found = named ? lstat(path, &atPath) : -1;
  if (named && (found != 0 || atPath.st_dev != b.device || atPath.st_ino != b.inode)) {
    if (found == 0 || errno == ENOENT) {
      reattach(b, found != 0);
      return;
    }
  }
  unsigned char header[boardHeaderSize];
  FileShape shape = shapeOf(b.fd, header);
  if (shape != FileShape::board || b.privatePage.load()) {
    rebuild(b, shape == FileShape::board ? FileShape::shortFile : shape);
    return;
  }
  b.lastSeen = registersOf(*s);
  if (b.lastSeen.rebuilds != b.rebuildsSeen) {
    // Another program rebuilt the file before we looked.
    b.rebuildsSeen = b.lastSeen.rebuilds;
    say("was truncated by another program; its state is rebuilt", b);
  }
  session::rejoinVirtualBoard(s);
}

void* watch(void*) {
  for (;;) {
    timespec pause{0, watchNanoseconds};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    TableLock lock(table.lock);
    for (OpenBoard& b : table.open)
      if (b.state.load(std::memory_order_relaxed) && b.watched) look(b);
  }
  return nullptr;
}

void startWatcher() {
  if (table.watcherStarted) return;
  // The thread takes none of the signals meant for the program; faults stay its own.
  sigset_t all, before;
  sigfillset(&all);
  for (int signo : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, signo);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attributes, watch, nullptr) == 0) table.watcherStarted = true;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Why the folder is refused: another user's folder is named with its owner.
void reportFolder(const char* path) {
  struct stat info;
  if (lstat(path, &info) == 0 && info.st_uid != geteuid()) {
    char owner[256];
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
      std::snprintf(owner, sizeof owner, "%s (uid %u)", found->pw_name,
                    static_cast<unsigned>(info.st_uid));
    else
      std::snprintf(owner, sizeof owner, "uid %u", static_cast<unsigned>(info.st_uid));
    char text[5000];
    std::snprintf(text, sizeof text,
                  "%s belongs to another user, %s; set XDG_RUNTIME_DIR to a folder of your own",
                  path, owner);
    tellStandardErrorAside(text);
    return;
  }
  char text[5000];
  std::snprintf(text, sizeof text, "%s must be a folder of this user closed to others (mode 0700)",
                path);
  tellStandardErrorAside(text);
}

}  // namespace

bool virtualBoardFolder(char* buffer, std::size_t size) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const unsigned uid = static_cast<unsigned>(geteuid());
  char userRun[64];
  std::snprintf(userRun, sizeof userRun, "/run/user/%u", uid);
  struct stat info;
  int n;
  if (runtime && *runtime)
    n = std::snprintf(buffer, size, "%s/vexalab", runtime);
  else if (lstat(userRun, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid)
    n = std::snprintf(buffer, size, "%s/vexalab", userRun);
  else
    n = std::snprintf(buffer, size, "/tmp/vexalab-%u", uid);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (mkdir(buffer, 0700) != 0 && errno != EEXIST) return false;
  return folderIsSafe(buffer);
}

bool virtualBoardPath(unsigned port, char* buffer, std::size_t size) {
  if (port < 1 || port > 3) {
    errno = EINVAL;
    return false;
  }
  char folder[4096];
  if (!virtualBoardFolder(folder, sizeof folder)) return false;
  int n = std::snprintf(buffer, size, "%s/lpt%u", folder, port);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

namespace host {

VirtualBoardState* attachBoard(unsigned port, bool create) {
  TableLock lock(table.lock);
  installBusHandler();
  OpenBoard* slot = nullptr;
  for (OpenBoard& b : table.open)
    if (!b.state.load(std::memory_order_relaxed)) {
      slot = &b;
      break;
    }
  if (!slot) {
    errno = EMFILE;
    return nullptr;
  }
  int fd = openBoardFile(port, create);
  if (fd < 0) return nullptr;
  struct stat info;
  void* mapped = fstat(fd, &info) == 0 ? mmap(nullptr, static_cast<size_t>(table.pageSize),
                                              PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                       : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  auto* board = static_cast<VirtualBoardState*>(mapped);
  slot->port = port;
  slot->fd = fd;
  slot->device = info.st_dev;
  slot->inode = info.st_ino;
  slot->watched = false;
  slot->lastSeen = registersOf(*board);
  slot->rebuildsSeen = slot->lastSeen.rebuilds;
  slot->privatePage.store(false);
  slot->refusedDevice = 0;
  slot->refusedInode = 0;
  slot->state.store(board, std::memory_order_release);
  return board;
}

void detachBoard(VirtualBoardState* board) {
  TableLock lock(table.lock);
  OpenBoard* b = entryOf(board);
  if (!b) return;
  b->state.store(nullptr, std::memory_order_release);
  munmap(board, static_cast<size_t>(table.pageSize));
  close(b->fd);
}

void lockBoard(VirtualBoardState* board) {
  table.lock.lock();
  if (OpenBoard* b = entryOf(board))
    while (flock(b->fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void unlockBoard(VirtualBoardState* board) {
  if (OpenBoard* b = entryOf(board)) flock(b->fd, LOCK_UN);
  table.lock.unlock();
}

void watchBoard(VirtualBoardState* board) {
  TableLock lock(table.lock);
  OpenBoard* b = entryOf(board);
  if (!b) return;
  b->watched = true;
  startWatcher();
}

void holdBoardAsProgram(VirtualBoardState* board, bool hold) {
  if (const OpenBoard* b = entryOf(board))
    lockProgramByte(b->fd, hold ? F_RDLCK : F_UNLCK, F_OFD_SETLK);
}

bool othersHoldBoardAsPrograms(VirtualBoardState* board) {
  const OpenBoard* b = entryOf(board);
  return b != nullptr && lockProgramByte(b->fd, F_WRLCK, F_OFD_GETLK);
}

bool boardsPluggedByOthers() { return true; }

}  // namespace host

// The watcher reports too: the lines go out as its news does.
void reportUnusableBoard(unsigned port, int error) {
  char path[4096];
  char text[5000];
  if (!virtualBoardFolder(path, sizeof path)) {
    if (errno == EPERM) {
      reportFolder(path);
      return;
    }
    std::snprintf(text, sizeof text, "cannot make the folder %s: %s", path, std::strerror(errno));
  } else if (virtualBoardPath(port, path, sizeof path) && error == EINVAL) {
    std::snprintf(text, sizeof text, "%s is not a lab board state file of this user", path);
  } else {
    std::snprintf(text, sizeof text, "cannot use the virtual board of %s (%s): %s", portName(port),
                  path, std::strerror(error));
  }
  tellStandardErrorAside(text);
}

}  // namespace platform
