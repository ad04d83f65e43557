// The break policy (see breaks.h).
#include "platform/breaks.h"

#include <atomic>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyqueue.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform::breaks {
namespace {

// A program that polled the keyboard this recently reads a Ctrl-C itself.
constexpr uint64_t pollingProgramNs = 1'000'000'000;

struct Breaks {
  std::atomic<int> interrupts{0};  // SIGINTs received and not yet answered by their key
  bool keyQueued = false;          // the Ctrl-C key of a SIGINT is waiting in the queue
  uint64_t lastPoll = 0;           // when keyWaiting last looked at the device
  bool taking = false;             // the break's own output is being written
};
Breaks state;

}  // namespace

void interruptSignal() {
  if (state.interrupts.fetch_add(1) + 1 >= 3) session::endAtOnce(exitBreak);
  session::raiseAttention(session::attentionBreak);
}

// The checks below look for a break only while none is being taken: the break's own "^C" may
// fill the output buffer and reach them again, and would then be lost with the output before it.
void serviceInterrupts() {
  session::takeAttention(session::attentionBreak);
  const int count = state.interrupts.load();
  if (count >= 2 && !state.taking) take();
  if (count >= 1 && !state.keyQueued) {
    keyqueue::push(keyCtrlC);
    state.keyQueued = true;
  }
}

void checkAtInput() {
  if (state.interrupts.load() > 0 && !state.taking) take();
}

void checkTypedCtrlC() {
  if (state.taking) return;
  keyqueue::readAvailable();
  if (keyqueue::holdsCtrlC()) take();
}

// Looked at whenever the output buffer fills, so a long stretch of output with no input between
// can still be stopped; keys typed before the Ctrl-C stay queued.
void checkAtOutput() {
  if (session::exiting()) return;
  if (state.lastPoll != 0 && session::nowNs() - state.lastPoll < pollingProgramNs) return;
  checkTypedCtrlC();
}

void checkAtWrite(uint64_t waitingSinceNs) {
  if (state.interrupts.load() == 0 || state.taking) return;
  if (state.lastPoll != 0 && waitingSinceNs - state.lastPoll < pollingProgramNs) return;
  take();
}

void keyTaken(uint16_t key) {
  if (key == keyCtrlC && state.keyQueued) {
    state.keyQueued = false;
    state.interrupts.fetch_sub(1);
  }
}

void keyboardPolled(uint64_t nowNs) { state.lastPoll = nowNs; }

bool taking() { return state.taking; }

void take() {
  if (state.taking) endProgram(exitBreak);
  state.taking = true;
  for (uint8_t c : {uint8_t('^'), uint8_t('C'), uint8_t(13), uint8_t(10)}) displayPut(c);
  display::flush();
  endProgram(exitBreak);
}

}  // namespace platform::breaks
