// What the console's parts share: the standard handles and the terminal, the screen hooks, and
// the wait at a safe point.
//
// Blocking reads wait in the host's waitFor, which asks whether a signal wants service only once
// the signals are held, so a signal cannot slip in between the check of its flag and the sleep.
#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

struct Console {
  bool ready = false;  // the standard handles were looked at
  session::Handles handles{false, false, false, false, false, -1};
  ScreenHooks hooks{};
};
Console console;

void lookAtHandles() {
  console.ready = true;
  const host::Streams streams = host::streams();
  session::Handles& h = console.handles;
  h.stdoutTerminal = streams.outputIsTerminal;
  h.stdinDevice = streams.inputIsDevice;
  h.stdinRegular = streams.inputIsFile;
  h.stdinKeyboard = streams.inputIsKeyboard;
  h.transcript = streams.keepsTranscript;
  h.terminal = session::terminalFd();
}

// A wait ends without sleeping while a signal wants service.
bool anySignal() { return session::signalsActionable(); }
bool endingSignal() { return session::endingSignalsActionable(); }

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

bool giveTurnIfDue(uint64_t now) {
  if (!host::turnDue(now)) return false;
  giveTurn();
  return true;
}

void giveTurn() {
  display::flush();
  present();
  host::takeTurn();
}

void beforeSleep() {
  if (!host::outputAtTurns()) return;
  display::flush();
  present();
}

unsigned waitReadable(int fd, int64_t timeoutNs, int other, unsigned* otherEvents) {
  return waitReady(fd, host::readable, timeoutNs, other, otherEvents);
}

unsigned waitReady(int fd, unsigned wanted, int64_t timeoutNs, int other,
                   unsigned* otherEvents) {
  handles();
  host::Wait waits[2] = {{fd, wanted, 0}, {other, host::readable, 0}};
  host::waitFor(waits, 2, timeoutNs, anySignal);
  if (otherEvents != nullptr) *otherEvents = other >= 0 ? waits[1].events : 0;
  return waits[0].events;
}

unsigned waitWritable(int fd, int64_t timeoutNs) {
  handles();
  host::Wait wait{fd, host::writable, 0};
  host::waitFor(&wait, 1, timeoutNs, endingSignal);
  return wait.events;
}

bool writableNow(int fd) {
  host::Wait wait{fd, host::writable, 0};
  return host::waitFor(&wait, 1, 0, nullptr);
}

uint64_t nowNs() { return host::nowNs(); }

}  // namespace session

bool standardOutputIsTerminal() { return session::handles().stdoutTerminal; }

bool haveTerminal() { return session::handles().terminal >= 0; }

void setScreenHooks(const ScreenHooks& newHooks) { console.hooks = newHooks; }

bool terminalSize(int& rows, int& columns) {
  const int terminal = session::handles().terminal;
  return host::terminalSize(terminal >= 0 ? terminal : host::standardOutput, rows, columns);
}

}  // namespace platform
