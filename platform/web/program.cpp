// Program start and end in the browser: the command tail, the exit and restore hooks, the
// attention bits, and the hand-over of the exit status to the page (its onExit). There are no
// signals here: a Ctrl-C typed reaches the program as a key, and the page's Stop button does
// what SIGINT does on Linux (breaks.h), so the break is taken at the same safe points.
#include "platform/program.h"

#include <emscripten.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/session.h"

namespace platform {
namespace {

constexpr int maxExitHooks = 32;
constexpr int maxRestoreHooks = 16;

struct Program {
  ExitHook exitHooks[maxExitHooks];
  int exitHookCount = 0;
  RestoreHook restoreHooks[maxRestoreHooks];
  int restoreHookCount = 0;

  std::string tail = "\r";

  std::atomic<unsigned> attention{0};  // session::attention* bits
  bool exitStarted = false;
  bool finalRestore = false;
  int hookDepth = 0;  // screen hooks running
};
Program program;

// The page's terminal shows 24-bit colour and has an alternate screen; programs learn that from
// the environment before main() runs (a full-screen program checks TERM first thing).
const bool terminalNamed = [] {
  setenv("TERM", "xterm-256color", 0);
  setenv("COLORTERM", "truecolor", 0);
  return true;
}();

void runRestoreHooks() {
  while (program.restoreHookCount > 0) program.restoreHooks[--program.restoreHookCount]();
}

}  // namespace

namespace session {

void raiseAttention(unsigned bits) {
  program.attention.fetch_or(bits);
  detail::keyPollCountdown.store(1, std::memory_order_relaxed);
}

bool takeAttention(unsigned bits) {
  if ((program.attention.load(std::memory_order_relaxed) & bits) == 0) return false;
  return (program.attention.fetch_and(~bits) & bits) != 0;
}

void endAtOnce(int status) {
  program.finalRestore = true;
  runRestoreHooks();
  emscripten_force_exit(status);
  __builtin_unreachable();
}

int terminalFd() { return -1; }  // the page's terminal is no file descriptor
bool exiting() { return program.exitStarted; }
bool restoringForGood() { return program.finalRestore; }
void enterHook() { ++program.hookDepth; }
void leaveHook() { --program.hookDepth; }

bool signalsActionable() {
  unsigned pending = program.attention.load(std::memory_order_relaxed);
  if (pending & attentionRedraw) return true;
  return (pending & (attentionTerminate | attentionBreak)) != 0 && !program.exitStarted &&
         program.hookDepth == 0;
}


}  // namespace session

// Standard error is the page's terminal, which display::writeAll gives CR LF line ends.
void tellStandardError(const char* text) {
  flushDisplay();
  const std::string line = std::string(programName()) + ": " + text + "\n";
  display::writeAll(2, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void startProgram(int argc, char** argv) {
  if (argc > 0) nameProgram(argv[0]);
  program.tail = session::buildCommandTail(argc, argv);
  session::consoleStart();
}

void endProgram(int status) {
  if (program.exitStarted && program.exitHookCount == 0) emscripten_force_exit(status);
  program.exitStarted = true;
  // Each hook is taken off the table before it runs, so a hook that calls endProgram again
  // continues with the remaining ones instead of looping.
  while (program.exitHookCount > 0) {
    ExitHook hook = program.exitHooks[--program.exitHookCount];
    hook();
  }
  flushDisplay();
  program.finalRestore = true;
  runRestoreHooks();
  emscripten_force_exit(status);  // the page's onExit receives the status
  __builtin_unreachable();
}

bool addExitHook(ExitHook hook) {
  if (hook == nullptr || program.exitHookCount == maxExitHooks) return false;
  program.exitHooks[program.exitHookCount++] = hook;
  return true;
}

bool addRestoreHook(RestoreHook hook) {
  if (hook == nullptr || program.restoreHookCount == maxRestoreHooks) return false;
  program.restoreHooks[program.restoreHookCount++] = hook;
  return true;
}

// The page never stops the program.
unsigned terminalResumes() { return 0; }

void editingRow(bool) {}

const char* commandTail() { return program.tail.c_str(); }

void checkPendingSignals() {
  unsigned pending = program.attention.load(std::memory_order_relaxed);
  if ((pending & (session::attentionTerminate | session::attentionBreak)) == 0) return;
  if (program.exitStarted || program.hookDepth > 0) return;
  if (pending & session::attentionTerminate) endProgram(128 + 15);
  breaks::serviceInterrupts();
}

}  // namespace platform

// clang-format off
EM_JS(void, vexa_wake_program, (), {
  if (Module.vexaWake) Module.vexaWake();
});
// clang-format on

extern "C" {

// The page's Stop button: what SIGINT does on Linux. The first press queues a Ctrl-C key (G
// stops on it, console input takes the break); a second before that key was read takes the
// break at the next safe point; a third ends the program at once.
EMSCRIPTEN_KEEPALIVE void vexa_interrupt() {
  platform::breaks::interruptSignal();
  vexa_wake_program();  // a wait for a key ends, as a signal ends the wait on Linux
}

}
