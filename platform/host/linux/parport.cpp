// The Linux host's real parallel ports: ppdev. Port n is /dev/parport<n-1>, claimed while the
// program runs; its registers are read and written with the ppdev ioctls.
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/program.h"

namespace platform::host {
namespace {

// Opens, claims, reads, writes and releases a parallel port through its ppdev descriptor, which is
// the handle passed between the calls. openRealPort has to succeed first, as the register calls
// work on the claimed descriptor, and closeRealPort gives up both claim and descriptor. Failures
// to open or claim are printed here; failed register calls go unreported.
void complain(const char* what, const char* path, int error) {
  std::fprintf(stderr, "%s: %s %s: %s\n", programName(), what, path, std::strerror(error));
}

}  // namespace

int openRealPort(unsigned port) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/parport%u", port - 1);
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // An absent port gives a quiet -1; the failures below print a message and give -2.
    if (errno == ENOENT || errno == ENODEV || errno == ENXIO) return -1;
    // Printing may change errno, so it is kept for the test after the message.
    int error = errno;
    complain("cannot open", path, error);
    if (error == EACCES || error == EPERM)
      std::fprintf(stderr, "  (the parallel port devices usually need membership of the lp group)\n");
    return -2;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    complain("cannot claim", path, errno);
    close(fd);
    return -2;
  }
  return fd;
}

uint8_t realPortIn(int handle, unsigned reg) {
  // Stays 0xFF if the ioctl fails.
  unsigned char value = 0xFF;
  unsigned long request = reg == 0 ? PPRDATA : reg == 1 ? PPRSTATUS : PPRCONTROL;
  ioctl(handle, request, &value);
  return value;
}

void realPortOut(int handle, unsigned reg, uint8_t value) {
  unsigned char byte = value;
  ioctl(handle, reg == 0 ? PPWDATA : PPWCONTROL, &byte);
}

void closeRealPort(int handle) {
  ioctl(handle, PPRELEASE);
  close(handle);
}

}  // namespace platform::host
