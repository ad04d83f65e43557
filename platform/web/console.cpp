// What the console's parts share in the browser: the handles as the page provides them (the
// page's terminal is standard input, standard output and the keyboard), the screen hooks, and
// the waits that give the browser its turn.
#include <emscripten.h>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/program.h"
#include "platform/session.h"
#include "platform/web/bridge.h"

namespace platform {
namespace {

// A terminal descriptor for the parts that ask whether there is one; nothing reads it.
constexpr int pageTerminal = 3;

struct Console {
  session::Handles handles{true, true, false, pageTerminal};
  ScreenHooks hooks{};
  uint64_t lastYield = 0;  // when the browser last had its turn
};
Console console;

}  // namespace

namespace session {

const Handles& handles() { return console.handles; }

void consoleStart() { console.lastYield = nowNs(); }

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
  if (console.hooks.redraw == nullptr) return;
  enterHook();
  console.hooks.redraw();
  leaveHook();
}

void serviceSignals() {
  checkPendingSignals();
  serviceRedraw();
}

void tickChanged() {
  display::flush();
  // A program that only watches the clock reads no keys; a Ctrl-C typed meanwhile is the break.
  breaks::checkTypedCtrlC();
  serviceRedraw();
  present();
  web::flushTerminal();
}

// The page's terminal is the only thing that makes a program wait here; files in the page's
// file system are always ready, and there are no pipes.
short waitReadable(int fd, int64_t timeoutNs, int other, short* otherEvents) {
  return waitReady(fd, 1 /* POLLIN */, timeoutNs, other, otherEvents);
}

short waitReady(int fd, short wanted, int64_t timeoutNs, int, short* otherEvents) {
  if (otherEvents != nullptr) *otherEvents = 0;
  if (signalsActionable()) return 0;
  if (fd != console.handles.terminal || fd < 0) return wanted;
  display::flush();
  web::flushTerminal();
  const int timeoutMs = timeoutNs < 0 ? -1 : int((timeoutNs + 999'999) / 1'000'000);
  const bool input = web::waitForInput(timeoutMs);
  console.lastYield = nowNs();
  return input ? wanted : 0;
}

uint64_t nowNs() { return uint64_t(emscripten_get_now() * 1e6); }

}  // namespace session

namespace web {

// The browser gets its turn at least this often while a program computes; a key typed then is
// seen within a few milliseconds.
constexpr uint64_t yieldIntervalNs = 10'000'000;

void yieldIfDue(uint64_t now) {
  if (now - console.lastYield < yieldIntervalNs) return;
  yieldNow();
}

void yieldNow() {
  display::flush();
  session::present();
  flushTerminal();
  yieldToBrowser();
  console.lastYield = session::nowNs();
}

void pauseFor(unsigned milliseconds) {
  display::flush();
  session::present();
  flushTerminal();
  sleepMilliseconds(int(milliseconds));
  console.lastYield = session::nowNs();
}

}  // namespace web

bool standardOutputIsTerminal() { return true; }

bool haveTerminal() { return console.handles.terminal >= 0; }

void setScreenHooks(const ScreenHooks& newHooks) { console.hooks = newHooks; }

bool terminalSize(int& rows, int& columns) {
  rows = screenRowsShown;
  columns = screenColumnsShown;
  return true;
}

}  // namespace platform
