// POSIX descriptors (see descriptors.h).
#include "platform/host/posix/descriptors.h"

#include <errno.h>
#include <unistd.h>

namespace platform::posix {

// Reads, writes and seeks on plain descriptors, repeating a read or write that a signal
// interrupted. Failure comes back as the negated errno, such as -EBADF; a count may be short, and
// 0 from a read means end of file.
long readDescriptor(int fd, uint8_t* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = read(fd, buffer, count);
    if (n >= 0) return long(n);
    if (errno != EINTR) return -long(errno);
  }
}

long writeDescriptor(int fd, const uint8_t* data, std::size_t count) {
  for (;;) {
    const ssize_t n = write(fd, data, count);
    if (n >= 0) return long(n);
    if (errno != EINTR) return -long(errno);
  }
}

void seekDescriptor(int fd, long bytes) { lseek(fd, off_t(bytes), SEEK_CUR); }

}  // namespace platform::posix
