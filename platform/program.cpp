// Program start and end: the command tail, the terminal's raw mode and its restoration, the
// exit and restore hooks, and the bookkeeping of the signals the host's handlers report.
//
// What the handlers call stays async-signal-safe: it sets flags, and where the program must end
// at once it calls only the restore hooks, the host's terminal modes and writes.
#include "platform/program.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/session.h"

namespace platform {
namespace {

constexpr int maxExitHooks = 32;
constexpr int maxRestoreHooks = 16;

struct Program {
  ExitHook exitHooks[maxExitHooks];
  int exitHookCount = 0;
  RestoreHook restoreHooks[maxRestoreHooks];
  std::atomic<int> restoreHookCount{0};

  std::string tail = "\r";

  int terminal = -1;                      // the terminal's handle, -1 when there is none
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
  // instead, to be put below the row it shows (a prompt, a line being typed); the host's wake
  // ends its wait.
  std::atomic<bool> keyWait{false};
  std::atomic<bool> editing{false};  // editingRow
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
    const long n = host::writeHandle(host::standardError, reinterpret_cast<const uint8_t*>(data),
                                     left);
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
  if (program.rawActive.exchange(false)) host::restoreTerminalModes();
  program.givenBack.store(true);
  writeWaitingNotices();
}

// Back to raw mode after a suspend. Safe in signal handlers.
void resumeRawMode() {
  if (program.finalRestore.load()) return;
  program.givenBack.store(false);
  program.restored.store(false);
  if (program.terminal < 0) return;
  host::resumeTerminalModes();
  program.rawActive.store(true);
  program.resumes.fetch_add(1);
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

bool terminateArrived(int signo) {
  if (program.terminateSignal.load() != 0) return true;
  program.terminateSignal.store(signo);
  raiseAttention(attentionTerminate);
  return false;
}

void stopping() { restoreTerminal(); }

void resumed() {
  resumeRawMode();
  raiseAttention(attentionRedraw);
}

void endForSignal() {
  program.finalRestore.store(true);
  restoreTerminal();
  writeSignalFlushes();
  giveBackStandardInput();
}

void endAtOnce(int status) {
  endForSignal();
  host::exitAtOnce(status);
}

int terminalFd() { return program.terminal; }

bool suspendForCtrlZ() { return host::suspendForKey(); }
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
  const int wake = host::wakeHandle();
  program.keyWait.store(true);
  return wake;
}

void endKeyWait() {
  program.keyWait.store(false);
  host::drainWake();
}

void writeHandedNotices() {
  const uint64_t span = program.noticeSpan.load(std::memory_order_relaxed);
  if (span >> 32 == (span & 0xFFFFFFFFu) || screenUp()) return;
  uint64_t from = 0;
  uint64_t end = 0;
  if (!claimNotices(from, end)) return;
  const bool raw = program.rawActive.load() && host::streams().errorIsTerminal;
  std::string lines;
  for (uint64_t at = from; at < end; ++at) {
    if (program.notices[at] == '\n' && raw) lines += '\r';
    lines += program.notices[at];
  }
  noticesWritten();
  display::writeBelowRow(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
}


}  // namespace session

void tellStandardError(const char* text) {
  flushDisplay();
  const std::string line = std::string(programName()) + ": " + text +
                           (program.rawActive.load() && host::streams().errorIsTerminal ? "\r\n"
                                                                                         : "\n");
  display::writeBelowRow(reinterpret_cast<const uint8_t*>(line.data()), line.size());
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
  const bool atTerminal = host::streams().errorIsTerminal;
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
    host::wake();
    errno = saved;
    return;
  }
  // A line feed alone would not return to the first column of a raw terminal.
  if (atTerminal && program.rawActive.load()) line[length++] = '\r';
  line[length++] = '\n';
  display::writeAll(host::standardError, reinterpret_cast<const uint8_t*>(line), length);
  errno = saved;
}

void startProgram(int argc, char** argv) {
  host::startProcess();
  if (argc > 0) nameProgram(argv[0]);
  program.tail = session::buildCommandTail(argc, argv);
  bool raw = false;
  program.terminal = host::openTerminal(raw);
  program.rawActive.store(raw);
  session::consoleStart();
}

void endProgram(int status) {
  if (program.inStdExit) host::exitAtOnce(status);  // again from inside exit(): not twice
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
    host::writeHandle(host::standardError, reinterpret_cast<const uint8_t*>(message.data()),
                      message.size());
    status = exitRefused;
  }
  program.finalRestore.store(true);
  restoreTerminal();
  session::giveBackStandardInput();
  program.inStdExit = true;
  host::exitProcess(status);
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
