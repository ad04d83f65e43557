// Program start and end in the browser: the command tail, the exit hooks, and the hand-over of
// the exit status to the page (its onExit). There are no signals here: a Ctrl-C typed reaches
// the program as a key, and the page's Stop button raises the same attention flags a SIGINT
// raises on Linux (see console.cpp), so the break is taken at the same safe points.
#include "platform/program.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/session.h"

namespace platform {

namespace session {
std::atomic<unsigned> attention{0};
std::atomic<int> interruptCount{0};
}  // namespace session

namespace {

constexpr int maxExitHooks = 32;
constexpr int maxRestoreHooks = 16;

ExitHook exitHooks[maxExitHooks];
int exitHookCount = 0;
RestoreHook restoreHooks[maxRestoreHooks];
int restoreHookCount = 0;

std::string tail = "\r";
char name[64] = "program";

bool exitStarted = false;
bool finalRestore = false;
int hookDepth = 0;

}  // namespace

namespace session {

int terminalFd() { return -1; }  // the page's terminal is no file descriptor
bool exiting() { return exitStarted; }
bool restoringForGood() { return finalRestore; }
const char* programName() { return name; }
void enterHook() { ++hookDepth; }
void leaveHook() { --hookDepth; }

bool signalsActionable() {
  unsigned pending = attention.load(std::memory_order_relaxed);
  if (pending & attentionRedraw) return true;
  return (pending & (attentionTerminate | attentionBreak)) != 0 && !exitStarted && hookDepth == 0;
}

std::string buildCommandTail(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (i > 1) text += ' ';
    bool quote = word[0] == 0 || std::strchr(word, ' ') != nullptr || word[0] == '"' ||
                 word[0] == '\'';
    char mark = std::strchr(word, '"') != nullptr ? '\'' : '"';
    if (quote) text += mark;
    text += word;
    if (quote) text += mark;
  }
  text += '\r';
  return text;
}

}  // namespace session

void startProgram(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    const char* base = std::strrchr(argv[0], '/');
    base = base ? base + 1 : argv[0];
    std::strncpy(name, base, sizeof name - 1);
    name[sizeof name - 1] = 0;
  }
  tail = session::buildCommandTail(argc, argv);
  // The page's terminal shows 24-bit colour and has an alternate screen.
  setenv("TERM", "xterm-256color", 0);
  setenv("COLORTERM", "truecolor", 0);
  session::consoleStart();
}

void endProgram(int status) {
  if (exitStarted && exitHookCount == 0) emscripten_force_exit(status);
  exitStarted = true;
  // Each hook is taken off the table before it runs, so a hook that calls endProgram again
  // continues with the remaining ones instead of looping.
  while (exitHookCount > 0) {
    ExitHook hook = exitHooks[--exitHookCount];
    hook();
  }
  flushDisplay();
  finalRestore = true;
  while (restoreHookCount > 0) restoreHooks[--restoreHookCount]();
  emscripten_force_exit(status);  // the page's onExit receives the status
  __builtin_unreachable();
}

bool addExitHook(ExitHook hook) {
  if (hook == nullptr || exitHookCount == maxExitHooks) return false;
  exitHooks[exitHookCount++] = hook;
  return true;
}

bool addRestoreHook(RestoreHook hook) {
  if (hook == nullptr || restoreHookCount == maxRestoreHooks) return false;
  restoreHooks[restoreHookCount++] = hook;
  return true;
}

const char* commandTail() { return tail.c_str(); }

void checkPendingSignals() {
  unsigned pending = session::attention.load(std::memory_order_relaxed);
  if ((pending & (session::attentionTerminate | session::attentionBreak)) == 0) return;
  if (exitStarted || hookDepth > 0) return;
  if (pending & session::attentionTerminate) endProgram(128 + 15);
  session::handleInterrupts();
}

}  // namespace platform
