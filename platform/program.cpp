// Program start and end: the command tail, the terminal's raw mode and its restoration, the
// exit and restore hooks, and the signal handlers.
//
// Handlers stay async-signal-safe: they set flags, and where they must end the program at once
// they call only the restore hooks, tcsetattr, sigaction, raise and _exit.
#include "platform/program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
std::atomic<int> restoreHookCount{0};

std::string tail = "\r";
char name[64] = "program";

int ttyFd = -1;
termios savedModes{};
termios rawModes{};
std::atomic<bool> rawActive{false};    // the terminal is in raw mode now
std::atomic<bool> restored{false};     // restore hooks have run since raw mode was last entered
std::atomic<bool> finalRestore{false};  // the program is ending: never go back to raw mode
std::atomic<int> terminateSignal{0};

bool exitStarted = false;
bool inStdExit = false;
int hookDepth = 0;

// Crash handlers run on their own stack, so a stack overflow still restores the terminal.
alignas(16) char alternateStack[64 * 1024];

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                SIGPIPE, SIGQUIT, SIGXCPU, SIGXFSZ, SIGSYS};
struct sigaction previousActions[NSIG];

// Sets a flag for the safe points; keyWaiting looks at its next call. Safe in signal handlers.
void raiseAttention(unsigned bit) {
  session::attention.fetch_or(bit);
  detail::keyPollCountdown.store(1, std::memory_order_relaxed);
}

// Runs the restore hooks (last registered first) and puts the terminal's modes back. Once per
// stretch of raw mode; safe in signal handlers.
void restoreTerminal() {
  if (restored.exchange(true)) return;
  for (int i = restoreHookCount.load() - 1; i >= 0; --i) restoreHooks[i]();
  if (ttyFd >= 0 && rawActive.exchange(false)) tcsetattr(ttyFd, TCSANOW, &savedModes);
}

// Back to raw mode after a suspend. Safe in signal handlers.
void resumeRawMode() {
  if (finalRestore.load()) return;
  restored.store(false);
  if (ttyFd < 0) return;
  tcsetattr(ttyFd, TCSANOW, &rawModes);
  rawActive.store(true);
}

void onTerminate(int signo) {
  if (terminateSignal.load() != 0) {  // the second one: do not wait for a safe point
    finalRestore.store(true);
    restoreTerminal();
    _exit(128 + terminateSignal.load());
  }
  terminateSignal.store(signo);
  raiseAttention(session::attentionTerminate);
}

// First SIGINT: a Ctrl-C key. Second: the break at the next safe point. Third: the program is
// not reaching a safe point, so end it here.
void onInterrupt(int) {
  if (session::interruptCount.fetch_add(1) + 1 >= 3) {
    finalRestore.store(true);
    restoreTerminal();
    _exit(exitBreak);
  }
  raiseAttention(session::attentionBreak);
}

void onContinue(int) {
  int saved = errno;
  resumeRawMode();
  raiseAttention(session::attentionRedraw);
  errno = saved;
}

void onResize(int) { raiseAttention(session::attentionRedraw); }

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

// SIGTSTP from outside (the terminal's own suspend key is off in raw mode): put the terminal
// back, stop for real, and return to raw mode and a redraw when continued.
void onSuspend(int) {
  int saved = errno;
  restoreTerminal();
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  install(SIGTSTP, onSuspend, SA_RESTART);
  resumeRawMode();
  raiseAttention(session::attentionRedraw);
  errno = saved;
}

// A crash: put the terminal back, then let the handler that was there before (the default
// action, or a sanitizer's report) deal with the signal.
void onCrash(int signo) {
  finalRestore.store(true);
  restoreTerminal();
  sigaction(signo, &previousActions[signo], nullptr);
  raise(signo);
}

bool ignored(int signo) {
  struct sigaction current{};
  sigaction(signo, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void installHandlers() {
  // Signals the parent set to be ignored (nohup, a background job) stay ignored.
  if (!ignored(SIGINT)) install(SIGINT, onInterrupt, SA_RESTART);
  if (!ignored(SIGTERM)) install(SIGTERM, onTerminate, SA_RESTART);
  if (!ignored(SIGHUP)) install(SIGHUP, onTerminate, SA_RESTART);
  install(SIGWINCH, onResize, SA_RESTART);
  install(SIGCONT, onContinue, SA_RESTART);
  if (!ignored(SIGTSTP)) install(SIGTSTP, onSuspend, SA_RESTART);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (int signo : crashSignals) {
    if (ignored(signo)) continue;
    struct sigaction action{};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(signo, &action, &previousActions[signo]);
  }
}

// Raw mode: keys arrive one by one without echo and without signals; output goes out
// unprocessed (a line feed moves down only). Reads return at once (VMIN 0, VTIME 0); the
// console waits with poll.
void openTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  if (tcgetattr(fd, &savedModes) != 0) {
    close(fd);
    return;
  }
  rawModes = savedModes;
  rawModes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  rawModes.c_oflag &= ~tcflag_t(OPOST);
  rawModes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  rawModes.c_cc[VMIN] = 0;
  rawModes.c_cc[VTIME] = 0;
  ttyFd = fd;
  if (tcsetattr(fd, TCSANOW, &rawModes) == 0) rawActive.store(true);
}

}  // namespace

namespace session {

int terminalFd() { return ttyFd; }
bool exiting() { return exitStarted; }
bool restoringForGood() { return finalRestore.load(); }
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
    // Quoted when it would otherwise split, vanish or lose a leading quote.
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

void nameProgram(const char* argv0) {
  if (argv0 == nullptr) return;
  const char* base = std::strrchr(argv0, '/');
  base = base ? base + 1 : argv0;
  std::strncpy(name, base, sizeof name - 1);
  name[sizeof name - 1] = 0;
}

const char* programName() { return name; }

void startProgram(int argc, char** argv) {
  if (argc > 0) nameProgram(argv[0]);
  tail = session::buildCommandTail(argc, argv);
  installHandlers();
  openTerminal();
  session::consoleStart();
}

void endProgram(int status) {
  if (inStdExit) _exit(status);  // called again from inside exit(): do not run it twice
  exitStarted = true;
  // Each hook is taken off the table before it runs, so a hook that calls endProgram again
  // continues with the remaining ones instead of looping.
  while (exitHookCount > 0) {
    ExitHook hook = exitHooks[--exitHookCount];
    hook();
  }
  flushDisplay();
  if (status == exitNormal && session::standardOutputFailure() != 0) {
    // Output that was lost is no success: say so, as the terminal may still be raw, with CR LF.
    std::string message = std::string(name) + ": cannot write standard output: " +
                          std::strerror(session::standardOutputFailure()) + "\r\n";
    ssize_t ignored = write(2, message.data(), message.size());
    static_cast<void>(ignored);
    status = exitRefused;
  }
  finalRestore.store(true);
  restoreTerminal();
  inStdExit = true;
  std::exit(status);
}

bool addExitHook(ExitHook hook) {
  if (hook == nullptr || exitHookCount == maxExitHooks) return false;
  exitHooks[exitHookCount++] = hook;
  return true;
}

bool addRestoreHook(RestoreHook hook) {
  int count = restoreHookCount.load();
  if (hook == nullptr || count == maxRestoreHooks) return false;
  restoreHooks[count] = hook;
  restoreHookCount.store(count + 1);  // published after the entry is in place
  return true;
}

const char* commandTail() { return tail.c_str(); }

void checkPendingSignals() {
  unsigned pending = session::attention.load(std::memory_order_relaxed);
  if ((pending & (session::attentionTerminate | session::attentionBreak)) == 0) return;
  if (exitStarted || hookDepth > 0) return;
  if (pending & session::attentionTerminate) endProgram(128 + terminateSignal.load());
  session::handleInterrupts();
}

}  // namespace platform
