// Virtual lab boards in shared state files; see virtualboard.h for the layout and the rules.
#include "platform/virtualboard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ports.h"
#include "platform/program.h"

namespace platform {
namespace {

constexpr char magicText[8] = {'V', 'E', 'X', 'A', 'L', 'P', 'T', '1'};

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
bool makeBoardFile(const char* path, const char* folder) {
  char temporary[4096];
  if (std::snprintf(temporary, sizeof temporary, "%s/.new-XXXXXX", folder) >=
      static_cast<int>(sizeof temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = mkstemp(temporary);
  if (fd < 0) return false;
  unsigned char image[sizeof(VirtualBoardState)] = {};
  std::memcpy(image, magicText, sizeof magicText);
  image[8] = 1;  // version
  image[13] = virtualStatusFixed | switchLines(0);  // all switches open
  image[15] = 1;                                     // plugged
  bool ok = fchmod(fd, 0600) == 0 && write(fd, image, sizeof image) == sizeof image;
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

}  // namespace

bool virtualBoardFolder(char* buffer, std::size_t size) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  int n = runtime && *runtime
              ? std::snprintf(buffer, size, "%s/vexalab", runtime)
              : std::snprintf(buffer, size, "/tmp/vexalab-%u", static_cast<unsigned>(geteuid()));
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

VirtualBoardState* openVirtualBoard(unsigned port, bool create) {
  char path[4096];
  if (!virtualBoardPath(port, path, sizeof path)) return nullptr;
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    char folder[4096];
    if (!virtualBoardFolder(folder, sizeof folder) || !makeBoardFile(path, folder)) return nullptr;
    fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_size < static_cast<off_t>(sizeof(VirtualBoardState))) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void* mapped =
      mmap(nullptr, sizeof(VirtualBoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int saved = errno;
  close(fd);
  if (mapped == MAP_FAILED) {
    errno = saved;
    return nullptr;
  }
  auto* board = static_cast<VirtualBoardState*>(mapped);
  if (std::memcmp(board->magic, magicText, sizeof magicText) != 0 || board->version != 1) {
    munmap(mapped, sizeof(VirtualBoardState));
    errno = EINVAL;
    return nullptr;
  }
  return board;
}

void closeVirtualBoard(VirtualBoardState* board) {
  if (board) munmap(board, sizeof(VirtualBoardState));
}

void reportUnusableBoard(unsigned port, int error) {
  const char* name = programName();
  char path[4096];
  if (!virtualBoardFolder(path, sizeof path)) {
    if (errno == EPERM)
      std::fprintf(stderr, "%s: %s must be a folder of this user closed to others (mode 0700)\n",
                   name, path);
    else
      std::fprintf(stderr, "%s: cannot make the folder %s: %s\n", name, path, std::strerror(errno));
  } else if (virtualBoardPath(port, path, sizeof path) && error == EINVAL) {
    std::fprintf(stderr, "%s: %s is not a lab board state file of this user\n", name, path);
  } else {
    std::fprintf(stderr, "%s: cannot use the virtual board of %s (%s): %s\n", name,
                 portName(port), path, std::strerror(error));
  }
}

void storeVirtualByte(VirtualBoardState* board, std::atomic<uint8_t>& byte, uint8_t value) {
  if (byte.load(std::memory_order_relaxed) == value) return;
  byte.store(value, std::memory_order_relaxed);
  board->changes.fetch_add(1, std::memory_order_release);
}

uint8_t virtualSwitches(const VirtualBoardState* board) {
  return switchNibble(board->status.load(std::memory_order_relaxed));
}

void setVirtualSwitches(VirtualBoardState* board, uint8_t nibble) {
  storeVirtualByte(board, board->status, static_cast<uint8_t>(virtualStatusFixed | switchLines(nibble)));
}

void setVirtualPlugged(VirtualBoardState* board, bool plugged) {
  storeVirtualByte(board, board->plugged, plugged ? 1 : 0);
}

}  // namespace platform
