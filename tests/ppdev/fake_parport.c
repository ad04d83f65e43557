/* A parallel port at the system-call boundary, for tests. Preloaded into a program, it answers
 * open, ioctl and close for /dev/parportN with a simulated port and passes every other call on.
 *
 * Set up through the environment:
 *   FAKE_PARPORT_DEVICES  the numbers of the devices that exist, for example "0" or "02";
 *                         unset or empty: there is no parport device at all
 *   FAKE_PARPORT_STATE    a file of at least 16 bytes, mapped: byte 0 the data lines (what the
 *                         LEDs show), 1 the status lines as PPRSTATUS reads them (the fixed bits
 *                         included), 2 the control lines; 4-7 the number of PPRSTATUS calls and
 *                         8-11 the number of PPWDATA calls (32-bit each)
 *   FAKE_PARPORT_LOG      a file that gets one line per call other than the reads: "open
 *                         /dev/parport0", "claim", "release", "wdata 5A" (only when the data
 *                         lines change), "wcontrol 00", "close", and "open /dev/parport0
 *                         refused" or "claim refused" for the failures asked for below
 *   FAKE_PARPORT_OPEN_ERROR   errno for opening an existing device (13: EACCES)
 *   FAKE_PARPORT_CLAIM_ERROR  errno for PPCLAIM (16: EBUSY)
 *
 * Built without the sanitizers; under them it is preloaded after their runtime.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#define MAX_FAKES 8

static int fakeFds[MAX_FAKES] = {-1, -1, -1, -1, -1, -1, -1, -1};
static volatile unsigned char* lines;

static int rawOpen(const char* path, int flags, mode_t mode) {
  return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}

static void note(const char* format, const char* text, unsigned value) {
  const char* path = getenv("FAKE_PARPORT_LOG");
  if (!path) return;
  char line[128];
  int n = text ? snprintf(line, sizeof line, format, text) : snprintf(line, sizeof line, format, value);
  int fd = rawOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (n > 0) {
    ssize_t ignored = write(fd, line, (size_t)n);
    (void)ignored;
  }
  syscall(SYS_close, fd);
}

static void mapState(void) {
  static unsigned char spare[16];
  if (lines) return;
  lines = spare;
  const char* path = getenv("FAKE_PARPORT_STATE");
  if (!path) return;
  int fd = rawOpen(path, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return;
  void* mapped = mmap(NULL, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  syscall(SYS_close, fd);
  if (mapped != MAP_FAILED) lines = mapped;
}

static int isFake(int fd) {
  for (int i = 0; i < MAX_FAKES; ++i)
    if (fd >= 0 && fakeFds[i] == fd) return 1;
  return 0;
}

/* -2 for a path that is no parport device; otherwise what open returns. */
static int openDevice(const char* path) {
  static const char prefix[] = "/dev/parport";
  if (!path || strncmp(path, prefix, sizeof prefix - 1) != 0) return -2;
  const char* number = path + sizeof prefix - 1;
  const char* devices = getenv("FAKE_PARPORT_DEVICES");
  if (number[0] < '0' || number[0] > '9' || number[1] != 0 || !devices ||
      !strchr(devices, number[0])) {
    errno = ENOENT;
    return -1;
  }
  const char* refusal = getenv("FAKE_PARPORT_OPEN_ERROR");
  if (refusal && *refusal) {
    note("open %s refused\n", path, 0);
    errno = atoi(refusal);
    return -1;
  }
  for (int i = 0; i < MAX_FAKES; ++i) {
    if (fakeFds[i] >= 0) continue;
    int fd = rawOpen("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    fakeFds[i] = fd;
    mapState();
    note("open %s\n", path, 0);
    return fd;
  }
  errno = EMFILE;
  return -1;
}

typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenatCall)(int, const char*, int, ...);
typedef int (*CloseCall)(int);
typedef int (*IoctlCall)(int, unsigned long, ...);

/* The next definition of a call, after this library (libc's, or a sanitizer's). */
static void* nextCall(const char* name) { return dlsym(RTLD_NEXT, name); }

static int forwardOpen(const char* name, const char* path, int flags, mode_t mode) {
  OpenCall real;
  void* found = nextCall(name);
  memcpy(&real, &found, sizeof real);
  return found ? real(path, flags, mode) : rawOpen(path, flags, mode);
}

static int forwardOpenat(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  OpenatCall real;
  void* found = nextCall(name);
  memcpy(&real, &found, sizeof real);
  return found ? real(dirfd, path, flags, mode)
               : (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

#define MODE_ARGUMENT(flags, mode)                        \
  mode_t mode = 0;                                        \
  if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) { \
    va_list list;                                         \
    va_start(list, flags);                                \
    mode = (mode_t)va_arg(list, int);                     \
    va_end(list);                                         \
  }

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  int fd = openDevice(path);
  return fd != -2 ? fd : forwardOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  int fd = openDevice(path);
  return fd != -2 ? fd : forwardOpen("open64", path, flags, mode);
}

int __open_2(const char* path, int flags) {
  int fd = openDevice(path);
  return fd != -2 ? fd : forwardOpen("open", path, flags, 0);
}

int __open64_2(const char* path, int flags) {
  int fd = openDevice(path);
  return fd != -2 ? fd : forwardOpen("open64", path, flags, 0);
}

int openat(int dirfd, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  int fd = path[0] == '/' ? openDevice(path) : -2;
  return fd != -2 ? fd : forwardOpenat("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  int fd = path[0] == '/' ? openDevice(path) : -2;
  return fd != -2 ? fd : forwardOpenat("openat64", dirfd, path, flags, mode);
}

int close(int fd) {
  for (int i = 0; i < MAX_FAKES; ++i) {
    if (fd >= 0 && fakeFds[i] == fd) {
      fakeFds[i] = -1;
      note("close\n", NULL, 0);
    }
  }
  CloseCall real;
  void* found = nextCall("close");
  memcpy(&real, &found, sizeof real);
  return found ? real(fd) : (int)syscall(SYS_close, fd);
}

static void count(unsigned offset) {
  uint32_t n;
  memcpy(&n, (const void*)(lines + offset), sizeof n);
  ++n;
  memcpy((void*)(lines + offset), &n, sizeof n);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list list;
  va_start(list, request);
  void* argument = va_arg(list, void*);
  va_end(list);
  if (!isFake(fd)) {
    IoctlCall real;
    void* found = nextCall("ioctl");
    memcpy(&real, &found, sizeof real);
    return found ? real(fd, request, argument) : (int)syscall(SYS_ioctl, fd, request, argument);
  }
  unsigned char* byte = argument;
  switch (request) {
    case PPCLAIM: {
      const char* refusal = getenv("FAKE_PARPORT_CLAIM_ERROR");
      if (refusal && *refusal) {
        note("claim refused\n", NULL, 0);
        errno = atoi(refusal);
        return -1;
      }
      note("claim\n", NULL, 0);
      return 0;
    }
    case PPRELEASE:
      note("release\n", NULL, 0);
      return 0;
    case PPWDATA:
      count(8);
      if (lines[0] != *byte) note("wdata %02X\n", NULL, *byte);
      lines[0] = *byte;
      return 0;
    case PPRDATA:
      *byte = lines[0];
      return 0;
    case PPRSTATUS:
      count(4);
      *byte = lines[1];
      return 0;
    case PPWCONTROL:
      note("wcontrol %02X\n", NULL, *byte);
      lines[2] = *byte;
      return 0;
    case PPRCONTROL:
      *byte = lines[2];
      return 0;
    default:
      note("ioctl %x\n", NULL, (unsigned)request);
      errno = ENOTTY;
      return -1;
  }
}
