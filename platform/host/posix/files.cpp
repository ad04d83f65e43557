// The host's file calls on a POSIX file system (a Linux machine's, the browser's in-memory one):
// descriptors opened so that they never block, and what a descriptor or a name is.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/host.h"

namespace platform::host {

long openHandle(const char* name, OpenMode mode) {
  const int flags = mode == OpenMode::read    ? O_RDONLY
                    : mode == OpenMode::write ? O_WRONLY
                                              : O_WRONLY | O_CREAT | O_TRUNC;
  for (;;) {
    const int fd = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -long(errno);
  }
}

long moveHandleAboveZero(int handle) {
  const int moved = ::fcntl(handle, F_DUPFD_CLOEXEC, 1);
  const int error = errno;
  ::close(handle);
  return moved >= 0 ? moved : -long(error);
}

HandleKind handleKind(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return HandleKind::other;
  if (S_ISDIR(st.st_mode)) return HandleKind::folder;
  if (S_ISFIFO(st.st_mode)) return HandleKind::fifo;
  if (S_ISCHR(st.st_mode)) return HandleKind::device;
  return S_ISREG(st.st_mode) ? HandleKind::file : HandleKind::other;
}

// A FIFO whose reader has gone reports EPIPE without the SIGPIPE that would end the program.
long writeFileHandle(int handle, const uint8_t* data, std::size_t count) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t n;
  do {
    n = ::write(handle, data, count);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    // Take the SIGPIPE this write raised, unless one was waiting already before it.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&previous, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipeSignal, nullptr, &now);
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return n >= 0 ? long(n) : -long(error);
}

// Linux releases the descriptor even when close reports EINTR: it is never tried again.
int closeHandle(int handle) { return ::close(handle) != 0 && errno != EINTR ? errno : 0; }

bool isFolder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const char* name, int handle) {
  struct stat named, open;
  return ::stat(name, &named) == 0 && ::fstat(handle, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool readWholeFile(const char* path, uint8_t* buffer, std::size_t limit, std::size_t& length) {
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

}  // namespace platform::host
