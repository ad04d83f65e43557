// What the console's parts share: the standard handles and the terminal, the screen hooks, and
// the wait at a safe point.
//
// Blocking reads wait in ppoll with the program's signals unblocked only inside the wait, so a
// signal cannot slip in between the check of its flag and the sleep.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

struct Console {
  bool ready = false;  // the standard handles were looked at
  session::Handles handles{false, false, false, -1};
  ScreenHooks hooks{};
  sigset_t programSignals;  // unblocked only inside a wait
};
Console console;

void lookAtHandles() {
  console.ready = true;
  session::Handles& h = console.handles;
  h.stdoutTerminal = isatty(1) == 1;
  h.stdinDevice = isatty(0) == 1;
  struct stat info{};
  h.stdinRegular = fstat(0, &info) == 0 && S_ISREG(info.st_mode);
  h.terminal = session::terminalFd();
  sigemptyset(&console.programSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT}) sigaddset(&console.programSignals, s);
}

}  // namespace

namespace session {

const Handles& handles() {
  if (!console.ready) lookAtHandles();
  return console.handles;
}

void consoleStart() { lookAtHandles(); }

void dropTerminal() { console.handles.terminal = -1; }

const ScreenHooks& screenHooks() { return console.hooks; }

void present() {
  if (console.hooks.present == nullptr) return;
  enterHook();
  console.hooks.present();
  leaveHook();
}

void serviceRedraw() {
  if (!takeAttention(attentionRedraw)) return;
  if (console.hooks.redraw == nullptr) {
    display::resumeRow();
    return;
  }
  enterHook();
  console.hooks.redraw();
  leaveHook();
}

void serviceSignals() {
  checkPendingSignals();
  serviceRedraw();
  writeHandedNotices();
}

void tickChanged() {
  handles();
  display::flush();
  // A program that only watches the clock (digging, calibrating, animating) reads no keys;
  // a Ctrl-C typed or sent meanwhile is the break there, as users expect of Ctrl-C.
  breaks::checkTypedCtrlC();
  serviceRedraw();
  present();
}

short waitReadable(int fd, int64_t timeoutNs, int other, short* otherEvents) {
  return waitReady(fd, POLLIN, timeoutNs, other, otherEvents);
}

short waitReady(int fd, short wanted, int64_t timeoutNs, int other, short* otherEvents) {
  handles();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &console.programSignals, &previous);
  short events = 0;
  if (otherEvents != nullptr) *otherEvents = 0;
  if (!signalsActionable()) {
    pollfd p[2] = {{fd, wanted, 0}, {other, POLLIN, 0}};
    timespec limit{};
    if (timeoutNs >= 0) {
      limit.tv_sec = time_t(timeoutNs / 1'000'000'000);
      limit.tv_nsec = long(timeoutNs % 1'000'000'000);
    }
    if (ppoll(p, other >= 0 ? 2 : 1, timeoutNs >= 0 ? &limit : nullptr, &previous) > 0) {
      events = p[0].revents;
      if (otherEvents != nullptr && other >= 0) *otherEvents = p[1].revents;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return events;
}

short waitWritable(int fd, int64_t timeoutNs) {
  handles();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &console.programSignals, &previous);
  short events = 0;
  if (!endingSignalsActionable()) {
    pollfd p{fd, POLLOUT, 0};
    timespec limit{};
    if (timeoutNs >= 0) {
      limit.tv_sec = time_t(timeoutNs / 1'000'000'000);
      limit.tv_nsec = long(timeoutNs % 1'000'000'000);
    }
    if (ppoll(&p, 1, timeoutNs >= 0 ? &limit : nullptr, &previous) > 0) events = p.revents;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return events;
}

uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

}  // namespace session

bool standardOutputIsTerminal() { return session::handles().stdoutTerminal; }

bool haveTerminal() { return session::handles().terminal >= 0; }

void setScreenHooks(const ScreenHooks& newHooks) { console.hooks = newHooks; }

bool terminalSize(int& rows, int& columns) {
  const int terminal = session::handles().terminal;
  winsize size{};
  int fd = terminal >= 0 ? terminal : 1;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

}  // namespace platform
