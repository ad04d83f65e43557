// The Linux host's terminal, standard streams, waits and clock. The terminal is the controlling
// terminal (/dev/tty), read with VMIN 0 and VTIME 0 so that a read never waits; the waits are
// ppoll with the program's signals unblocked only inside them.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/host/posix/descriptors.h"

namespace platform::host {
namespace {

struct Terminal {
  int fd = -1;
  termios savedModes{};
  termios rawModes{};
  int wakeFds[2] = {-1, -1};  // a pipe: the read end is waited on, wake() writes the other
};
Terminal terminal;

// The signals a wait ends for, blocked outside the wait itself.
sigset_t programSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT}) sigaddset(&set, s);
  return set;
}

timespec asTimespec(uint64_t ns) {
  timespec t{};
  t.tv_sec = time_t(ns / 1'000'000'000);
  t.tv_nsec = long(ns % 1'000'000'000);
  return t;
}

}  // namespace

Streams streams() {
  struct stat info{};
  const bool inputIsFile = fstat(0, &info) == 0 && S_ISREG(info.st_mode);
  return Streams{isatty(1) == 1, isatty(2) == 1, isatty(0) == 1, inputIsFile, false, false};
}

int openTerminal(bool& raw) {
  raw = false;
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (tcgetattr(fd, &terminal.savedModes) != 0) {
    close(fd);
    return -1;
  }
  terminal.rawModes = terminal.savedModes;
  terminal.rawModes.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  terminal.rawModes.c_oflag &= ~tcflag_t(OPOST);
  terminal.rawModes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  terminal.rawModes.c_cc[VMIN] = 0;
  terminal.rawModes.c_cc[VTIME] = 0;
  terminal.fd = fd;
  // A terminal that refuses raw mode is still the keyboard and the BIOS screen.
  raw = tcsetattr(fd, TCSANOW, &terminal.rawModes) == 0;
  return fd;
}

bool terminalPresent() {
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void restoreTerminalModes() {
  if (terminal.fd >= 0) tcsetattr(terminal.fd, TCSANOW, &terminal.savedModes);
}

void resumeTerminalModes() {
  if (terminal.fd >= 0) tcsetattr(terminal.fd, TCSANOW, &terminal.rawModes);
}

bool terminalSize(int handle, int& rows, int& columns) {
  winsize size{};
  if (ioctl(handle, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

long readHandle(int handle, uint8_t* buffer, std::size_t count) {
  return posix::readDescriptor(handle, buffer, count);
}

long writeHandle(int handle, const uint8_t* data, std::size_t count) {
  return posix::writeDescriptor(handle, data, count);
}

void seekHandle(int handle, long bytes) { posix::seekDescriptor(handle, bytes); }

void writeTranscript(const uint8_t*, std::size_t) {}

bool waitFor(Wait* waits, int count, int64_t timeoutNs, bool (*interrupted)()) {
  pollfd polls[4];
  if (count > 4) count = 4;
  for (int i = 0; i < count; ++i) {
    polls[i].fd = waits[i].handle;
    polls[i].events = short(((waits[i].wanted & readable) ? POLLIN : 0) |
                            ((waits[i].wanted & writable) ? POLLOUT : 0));
    polls[i].revents = 0;
    waits[i].events = 0;
  }
  const timespec limit = asTimespec(timeoutNs >= 0 ? uint64_t(timeoutNs) : 0);
  int ready = 0;
  if (interrupted == nullptr) {
    ready = ppoll(polls, nfds_t(count), timeoutNs >= 0 ? &limit : nullptr, nullptr);
  } else {
    // The signals are held while `interrupted` is asked, and let in only by the wait itself.
    const sigset_t held = programSignals();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &held, &previous);
    if (!interrupted())
      ready = ppoll(polls, nfds_t(count), timeoutNs >= 0 ? &limit : nullptr, &previous);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  if (ready <= 0) return false;
  for (int i = 0; i < count; ++i) {
    const short r = polls[i].revents;
    waits[i].events = ((r & POLLIN) ? readable : 0) | ((r & POLLOUT) ? writable : 0) |
                      ((r & (POLLHUP | POLLERR | POLLNVAL)) ? hungUp : 0);
  }
  return true;
}

int wakeHandle() {
  if (terminal.wakeFds[0] < 0 && pipe2(terminal.wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    terminal.wakeFds[0] = terminal.wakeFds[1] = -1;
  return terminal.wakeFds[0];
}

void wake() {
  if (terminal.wakeFds[1] < 0) return;
  const char byte = 1;
  ssize_t ignored = write(terminal.wakeFds[1], &byte, 1);
  static_cast<void>(ignored);
}

void drainWake() {
  char drained[64];
  if (terminal.wakeFds[0] >= 0)
    while (read(terminal.wakeFds[0], drained, sizeof drained) > 0) {
    }
}

uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

void sleepUntil(uint64_t ns) {
  const timespec until = asTimespec(ns);
  // An interrupting signal returns early; the caller looks at the flags.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

bool outputAtTurns() { return false; }
bool turnDue(uint64_t) { return false; }
void takeTurn() {}

}  // namespace platform::host
