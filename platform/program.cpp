// Program start and end: the command tail, the terminal's raw mode and its restoration, the
// exit and restore hooks, and the signal handlers.
//
// Handlers stay async-signal-safe: they set flags, and where they must end the program at once
// they call only the restore hooks, tcsetattr, write (the files' waiting bytes), sigaction,
// raise and _exit.
#include "platform/program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/session.h"

namespace platform {
namespace {

constexpr int maxExitHooks = 32;
constexpr int maxRestoreHooks = 16;

// Signals whose default action ends the process, other than SIGINT, SIGTERM and SIGHUP (the
// real-time signals too, added at install): they end the program at once by their own action.
constexpr int fatalSignals[] = {
    SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGTRAP, SIGSYS,  SIGQUIT, SIGPIPE, SIGXCPU,
    SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

struct Program {
  ExitHook exitHooks[maxExitHooks];
  int exitHookCount = 0;
  RestoreHook restoreHooks[maxRestoreHooks];
  std::atomic<int> restoreHookCount{0};

  std::string tail = "\r";

  int ttyFd = -1;
  termios savedModes{};
  termios rawModes{};
  std::atomic<bool> rawActive{false};     // the terminal is in raw mode now
  std::atomic<bool> restored{false};      // restore hooks have run since raw mode was last entered
  std::atomic<bool> finalRestore{false};  // the program is ending: never go back to raw mode
  std::atomic<bool> givenBack{false};     // restore hooks and modes done: the terminal is free

  std::atomic<unsigned> attention{0};   // session::attention* bits set by signal handlers
  std::atomic<unsigned> resumes{0};     // returns to raw mode after a stop (terminalResumes)
  std::atomic<int> terminateSignal{0};  // the SIGTERM or SIGHUP that asked for the exit

  bool exitStarted = false;
  bool inStdExit = false;
  int hookDepth = 0;  // screen hooks running

  // Lines for standard error that wait for the terminal to be given back
  // (tellStandardErrorAside). Appended under noticeLock; written by whoever gives the terminal
  // back, a signal handler too. noticeSpan holds how far they are written (high half) and
  // their length (low half); noticeWriters counts the writes in progress.
  char notices[8192];
  std::atomic<uint64_t> noticeSpan{0};
  std::atomic<int> noticeWriters{0};
  std::mutex noticeLock;
  // While the program waits for a key or edits a line at a plain terminal, notices go to it
  // instead, to be put below the row it shows (a prompt, a line being typed); wakeFds[1] ends
  // its wait.
  std::atomic<bool> keyWait{false};
  std::atomic<bool> editing{false};  // editingRow
  int wakeFds[2] = {-1, -1};

  struct sigaction previousActions[NSIG];
  // Crash handlers run on their own stack, so a stack overflow still restores the terminal.
  alignas(16) char alternateStack[64 * 1024];
};
Program program;

constexpr uint64_t spanOf(uint64_t written, uint64_t length) { return written << 32 | length; }

// Claims the notices not yet claimed by a writer, [from, end) of program.notices; false when
// there are none. A successful claim counts as a write in progress until noticesWritten().
bool claimNotices(uint64_t& from, uint64_t& end) {
  program.noticeWriters.fetch_add(1);
  uint64_t span = program.noticeSpan.load();
  do {
    from = span >> 32;
    end = span & 0xFFFFFFFFu;
    if (from >= end) {
      program.noticeWriters.fetch_sub(1);
      return false;
    }
  } while (!program.noticeSpan.compare_exchange_weak(span, spanOf(end, end)));
  return true;
}

void noticesWritten() { program.noticeWriters.fetch_sub(1); }

// Writes the notices that waited for the terminal, each byte once whoever calls: a caller
// claims the bytes not yet claimed, then writes them. Safe in signal handlers.
void writeWaitingNotices() {
  uint64_t from = 0;
  uint64_t end = 0;
  if (!claimNotices(from, end)) return;
  const char* data = program.notices + from;
  uint64_t left = end - from;
  while (left > 0) {
    const ssize_t n = write(2, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<uint64_t>(n);
  }
  noticesWritten();
}

// A screen of the program is up while its restore hooks (the screen's) are registered and the
// terminal has not been given back.
bool screenUp() { return program.restoreHookCount.load() > 0 && !program.givenBack.load(); }

// Adds a line to the notices that wait; false when they have no room for it.
bool addWaitingNotice(const char* line, size_t length) {
  std::lock_guard<std::mutex> hold(program.noticeLock);
  uint64_t span = program.noticeSpan.load();
  // All written and no write in progress: the room is free again. Only claims change the
  // span besides this, and there is nothing left to claim.
  if (program.noticeWriters.load() == 0 && span >> 32 == (span & 0xFFFFFFFFu) &&
      program.noticeSpan.compare_exchange_strong(span, 0))
    span = 0;
  const uint64_t at = span & 0xFFFFFFFFu;
  if (at + length > sizeof program.notices) return false;
  std::memcpy(program.notices + at, line, length);
  // A claim may move the written half meanwhile; the length is this thread's alone.
  while (!program.noticeSpan.compare_exchange_weak(span, spanOf(span >> 32, at + length))) {
  }
  return true;
}

// Runs the restore hooks (last registered first) and puts the terminal's modes back. Once per
// stretch of raw mode; safe in signal handlers.
void restoreTerminal() {
  if (program.restored.exchange(true)) return;
  for (int i = program.restoreHookCount.load() - 1; i >= 0; --i) program.restoreHooks[i]();
  if (program.ttyFd >= 0 && program.rawActive.exchange(false))
    tcsetattr(program.ttyFd, TCSANOW, &program.savedModes);
  program.givenBack.store(true);
  writeWaitingNotices();
}

// Back to raw mode after a suspend. Safe in signal handlers.
void resumeRawMode() {
  if (program.finalRestore.load()) return;
  program.givenBack.store(false);
  program.restored.store(false);
  if (program.ttyFd < 0) return;
  tcsetattr(program.ttyFd, TCSANOW, &program.rawModes);
  program.rawActive.store(true);
  program.resumes.fetch_add(1);
}

// Ends the program by a signal: puts the terminal back and writes the files' waiting bytes, then
// lets `action` (the default, or the handler that was there before, such as a sanitizer's
// report) take the signal, raised again and delivered as soon as this handler returns.
void endBySignal(int signo, const struct sigaction& action) {
  program.finalRestore.store(true);
  restoreTerminal();
  session::writeSignalFlushes();
  session::giveBackStandardInput();
  sigaction(signo, &action, nullptr);
  raise(signo);
}

void onTerminate(int signo) {
  if (program.terminateSignal.load() != 0) {
    // The second one (as `timeout` sends it): no waiting for a safe point.
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    endBySignal(signo, byDefault);
    return;
  }
  program.terminateSignal.store(signo);
  session::raiseAttention(session::attentionTerminate);
}

// SIGINT: the break policy decides (breaks.h).
void onInterrupt(int) { breaks::interruptSignal(); }

void onContinue(int) {
  int saved = errno;
  resumeRawMode();
  session::raiseAttention(session::attentionRedraw);
  errno = saved;
}

void onResize(int) { session::raiseAttention(session::attentionRedraw); }

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

// SIGTSTP, from outside or sent for a typed Ctrl-Z (the terminal's own suspend key is off in
// raw mode): put the terminal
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
  session::raiseAttention(session::attentionRedraw);
  errno = saved;
}

bool ignored(int signo) {
  struct sigaction current{};
  sigaction(signo, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A crash, SIGQUIT, SIGUSR1, SIGALRM, ...: the program ends by the signal's own action.
void onFatal(int signo) { endBySignal(signo, program.previousActions[signo]); }

void installFatal(int signo) {
  if (ignored(signo)) return;
  struct sigaction action{};
  action.sa_handler = onFatal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  sigaction(signo, &action, &program.previousActions[signo]);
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
  stack.ss_sp = program.alternateStack;
  stack.ss_size = sizeof program.alternateStack;
  sigaltstack(&stack, nullptr);
  for (int signo : fatalSignals) installFatal(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) installFatal(signo);
}

// Standard input, output or error closed at the start (`>&-`): the first file the program opens
// would take its number, and the state file of a board or a command file would be read as input
// or written as output. Each closed one gets /dev/null opened the other way round, so that the
// program still meets EBADF there, as on a closed descriptor.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the new descriptor is fd.
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Raw mode: keys arrive one by one without echo and without signals; output goes out
// unprocessed (a line feed moves down only). Reads return at once (VMIN 0, VTIME 0); the
// console waits with poll.
void openTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  if (tcgetattr(fd, &program.savedModes) != 0) {
    close(fd);
    return;
  }
  program.rawModes = program.savedModes;
  program.rawModes.c_iflag &=
      ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  program.rawModes.c_oflag &= ~tcflag_t(OPOST);
  program.rawModes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  program.rawModes.c_cc[VMIN] = 0;
  program.rawModes.c_cc[VTIME] = 0;
  program.ttyFd = fd;
  if (tcsetattr(fd, TCSANOW, &program.rawModes) == 0) program.rawActive.store(true);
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
  program.finalRestore.store(true);
  restoreTerminal();
  writeSignalFlushes();
  giveBackStandardInput();
  _exit(status);
}

int terminalFd() { return program.ttyFd; }

void suspendForCtrlZ() {
  // A program told to ignore stop signals goes on, and so does everything else in its group.
  if (ignored(SIGTSTP)) return;
  // The whole process group, as the terminal does: a program started by another one (make run)
  // stops together with it, so the shell sees the job stop.
  kill(0, SIGTSTP);
}
bool exiting() { return program.exitStarted; }
bool restoringForGood() { return program.finalRestore.load(); }
void enterHook() { ++program.hookDepth; }
void leaveHook() { --program.hookDepth; }

bool signalsActionable() {
  unsigned pending = program.attention.load(std::memory_order_relaxed);
  if (pending & attentionRedraw) return true;
  return (pending & (attentionTerminate | attentionBreak)) != 0 && !program.exitStarted &&
         program.hookDepth == 0;
}

bool endingSignalsActionable() {
  const unsigned pending = program.attention.load(std::memory_order_relaxed);
  return (pending & (attentionTerminate | attentionBreak)) != 0 && !program.exitStarted &&
         program.hookDepth == 0;
}

bool terminateRequested() { return program.terminateSignal.load() != 0; }

int beginKeyWait() {
  if (program.wakeFds[0] < 0 && pipe2(program.wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    program.wakeFds[0] = program.wakeFds[1] = -1;
  program.keyWait.store(true);
  return program.wakeFds[0];
}

void endKeyWait() {
  program.keyWait.store(false);
  char drained[64];
  if (program.wakeFds[0] >= 0)
    while (read(program.wakeFds[0], drained, sizeof drained) > 0) {
    }
}

void writeHandedNotices() {
  const uint64_t span = program.noticeSpan.load(std::memory_order_relaxed);
  if (span >> 32 == (span & 0xFFFFFFFFu) || screenUp()) return;
  uint64_t from = 0;
  uint64_t end = 0;
  if (!claimNotices(from, end)) return;
  const bool raw = program.rawActive.load() && isatty(2) == 1;
  std::string lines;
  for (uint64_t at = from; at < end; ++at) {
    if (program.notices[at] == '\n' && raw) lines += '\r';
    lines += program.notices[at];
  }
  noticesWritten();
  display::writeBelowRow(2, reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
}


}  // namespace session

void tellStandardError(const char* text) {
  flushDisplay();
  const std::string line = std::string(programName()) + ": " + text +
                           (program.rawActive.load() && isatty(2) == 1 ? "\r\n" : "\n");
  display::writeBelowRow(2, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void tellStandardErrorAside(const char* text) {
  char line[6144];
  const int saved = errno;
  const size_t nameLength = std::strlen(programName());
  const size_t textLength = std::strlen(text);
  if (nameLength + textLength + 4 > sizeof line) return;
  std::memcpy(line, programName(), nameLength);
  std::memcpy(line + nameLength, ": ", 2);
  std::memcpy(line + nameLength + 2, text, textLength);
  size_t length = nameLength + 2 + textLength;
  const bool atTerminal = isatty(2) == 1;
  // While a screen is up the line would be drawn into it and scroll it, so it waits until the
  // terminal is given back. While the program waits for a key or edits a line at a plain
  // terminal, the line goes to it, to be put below its row.
  if (atTerminal && (screenUp() || program.keyWait.load() || program.editing.load())) {
    line[length++] = '\n';
    // When the notices have no room left, the line is dropped rather than drawn into the screen.
    addWaitingNotice(line, length);
    // The terminal may have been given back meanwhile (restoreTerminal reads the span after
    // setting givenBack, this reads givenBack after adding to the span: one of them writes).
    if (program.givenBack.load()) writeWaitingNotices();
    if (program.wakeFds[1] >= 0) {
      const char wake = 1;
      ssize_t ignored = write(program.wakeFds[1], &wake, 1);
      static_cast<void>(ignored);
    }
    errno = saved;
    return;
  }
  // A line feed alone would not return to the first column of a raw terminal.
  if (atTerminal && program.rawActive.load()) line[length++] = '\r';
  line[length++] = '\n';
  display::writeAll(2, reinterpret_cast<const uint8_t*>(line), length);
  errno = saved;
}

void startProgram(int argc, char** argv) {
  holdStandardDescriptors();
  if (argc > 0) nameProgram(argv[0]);
  program.tail = session::buildCommandTail(argc, argv);
  installHandlers();
  openTerminal();
  session::consoleStart();
}

void endProgram(int status) {
  if (program.inStdExit) _exit(status);  // called again from inside exit(): do not run it twice
  program.exitStarted = true;
  // Each hook is taken off the table before it runs, so a hook that calls endProgram again
  // continues with the remaining ones instead of looping.
  while (program.exitHookCount > 0) {
    ExitHook hook = program.exitHooks[--program.exitHookCount];
    hook();
  }
  flushDisplay();
  if (status == exitNormal && display::standardOutputFailure() != 0) {
    // Output that was lost is no success: say so, as the terminal may still be raw, with CR LF.
    std::string message = std::string(programName()) + ": cannot write standard output: " +
                          std::strerror(display::standardOutputFailure()) + "\r\n";
    ssize_t ignored = write(2, message.data(), message.size());
    static_cast<void>(ignored);
    status = exitRefused;
  }
  program.finalRestore.store(true);
  restoreTerminal();
  session::giveBackStandardInput();
  program.inStdExit = true;
  std::exit(status);
}

bool addExitHook(ExitHook hook) {
  if (hook == nullptr || program.exitHookCount == maxExitHooks) return false;
  program.exitHooks[program.exitHookCount++] = hook;
  return true;
}

bool addRestoreHook(RestoreHook hook) {
  int count = program.restoreHookCount.load();
  if (hook == nullptr || count == maxRestoreHooks) return false;
  program.restoreHooks[count] = hook;
  program.restoreHookCount.store(count + 1);  // published after the entry is in place
  return true;
}

unsigned terminalResumes() { return program.resumes.load(); }

void editingRow(bool editing) { program.editing.store(editing); }

const char* commandTail() { return program.tail.c_str(); }

void checkPendingSignals() {
  unsigned pending = program.attention.load(std::memory_order_relaxed);
  if ((pending & (session::attentionTerminate | session::attentionBreak)) == 0) return;
  if (program.exitStarted || program.hookDepth > 0) return;
  if (pending & session::attentionTerminate) endProgram(128 + program.terminateSignal.load());
  breaks::serviceInterrupts();
}

}  // namespace platform
