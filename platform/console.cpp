// Display output, standard input, and the keyboard: one output buffer, one key decoder and one
// key queue shared by console input and the BIOS keyboard.
//
// The terminal is read only when its bytes are wanted: keyWaiting() looks, about once a
// millisecond of wall time (a call budget that adapts to the caller's pace), at the device with
// a read that never waits (raw mode has VMIN 0, VTIME 0), at pending output and at the screen.
// Blocking reads wait in ppoll with the program's signals unblocked only inside the wait, so a
// signal cannot slip in between the check of its flag and the sleep.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

// ---- state ----

bool ready = false;  // the standard handles were looked at
bool stdoutTerminal = false;
bool stdinDevice = false;
bool stdinRegular = false;  // a regular file never makes a reader wait
int terminal = -1;          // the keyboard and the BIOS screen

ScreenHooks hooks{};

struct OutputBuffer {
  uint8_t data[8192];
  int length = 0;
  int fd = 1;
};
OutputBuffer out;

constexpr unsigned queueSize = 256;  // a power of two
uint16_t queue[queueSize];
unsigned queueHead = 0;  // next key to read
unsigned queueTail = 0;  // next free slot
bool breakKeyQueued = false;  // the Ctrl-C key of a SIGINT is waiting in the queue

uint8_t pendingBytes[512];  // read from the terminal, not yet decoded
int pendingLength = 0;
uint64_t pendingSince = 0;  // when the undecoded bytes were left over
constexpr uint64_t escapeWaitNs = 30'000'000;

int pendingScan = -1;  // readConsoleChar's second byte of an extended key

// The poll budget: calls of keyWaiting() between two looks at the device (the countdown is
// detail::keyPollCountdown). `budgetArmed` tells that the countdown holds the budget rather
// than a 1 set because something needs a look.
uint32_t pollBudget = 1;
bool budgetArmed = false;
constexpr uint32_t pollBudgetLimit = 1u << 16;
uint64_t lastLook = 0;
uint64_t lastPoll = 0;  // when keyWaiting last looked at the device, found a key or not
// A program that polled the keyboard this recently reads a Ctrl-C itself.
constexpr uint64_t pollingProgramNs = 1'000'000'000;
uint64_t lastPresent = 0;
constexpr uint64_t lookIntervalNs = 1'000'000;

uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

void lookAtHandles() {
  ready = true;
  stdoutTerminal = isatty(1) == 1;
  stdinDevice = isatty(0) == 1;
  struct stat info{};
  stdinRegular = fstat(0, &info) == 0 && S_ISREG(info.st_mode);
  terminal = session::terminalFd();
}

inline void ensureReady() {
  if (!ready) lookAtHandles();
}

// ---- writing ----

int standardOutputError = 0;  // errno of the first failed write to standard output

void writeAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      // Nowhere to put it: the output is lost and the program goes on, but it will not end
      // with a success status (see endProgram).
      if (fd == 1 && standardOutputError == 0) standardOutputError = errno;
      return;
    }
  }
}

void flushOutput() {
  if (out.length == 0) return;
  int length = out.length;
  out.length = 0;
  writeAll(out.fd, out.data, size_t(length));
}

void checkOutputBreak();

void putByte(int fd, uint8_t c) {
  if (out.fd != fd || out.length == int(sizeof out.data)) {
    const bool filled = out.fd == fd;
    flushOutput();
    out.fd = fd;
    checkPendingSignals();
    if (filled && fd == 1) checkOutputBreak();
  }
  out.data[out.length++] = c;
}

// The byte as the PC screen shows it; only bell, backspace, line feed and carriage return act.
void putGlyph(int fd, uint8_t c) {
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    putByte(fd, c);
    return;
  }
  for (const char* g = glyphUtf8(c); *g != 0; ++g) putByte(fd, uint8_t(*g));
}

// ---- screen hooks ----

void present() {
  if (hooks.present == nullptr) return;
  session::enterHook();
  hooks.present();
  session::leaveHook();
}

void serviceRedraw() {
  if ((session::attention.load(std::memory_order_relaxed) & session::attentionRedraw) == 0) return;
  session::attention.fetch_and(~session::attentionRedraw);
  if (hooks.redraw == nullptr) return;
  session::enterHook();
  hooks.redraw();
  session::leaveHook();
}

// The safe point of every read and poll.
void serviceSignals() {
  checkPendingSignals();
  serviceRedraw();
}

// ---- key queue ----

bool queueEmpty() { return queueHead == queueTail; }
unsigned queueRoom() { return queueSize - 1 - ((queueTail - queueHead) & (queueSize - 1)); }

}  // namespace

namespace detail {
std::atomic<uint32_t> keyPollCountdown{1};
}  // namespace detail

namespace {

// keyWaiting() looks at its next call.
void lookSoon() {
  detail::keyPollCountdown.store(1, std::memory_order_relaxed);
  budgetArmed = false;
}

void pushKey(uint16_t key) {
  if (queueRoom() == 0) queueHead = (queueHead + 1) & (queueSize - 1);  // drop the oldest
  queue[queueTail] = key;
  queueTail = (queueTail + 1) & (queueSize - 1);
  lookSoon();
}

bool queueHoldsCtrlC() {
  for (unsigned i = queueHead; i != queueTail; i = (i + 1) & (queueSize - 1))
    if (queue[i] == keyCtrlC) return true;
  return false;
}

uint16_t popKey() {
  uint16_t key = queue[queueHead];
  queueHead = (queueHead + 1) & (queueSize - 1);
  if (key == keyCtrlC && breakKeyQueued) {
    breakKeyQueued = false;
    session::interruptCount.fetch_sub(1);
  }
  if (!queueEmpty()) lookSoon();
  return key;
}

// Decodes what is pending into the queue; `complete` once no more bytes can be waited for.
void decodePending(bool complete, uint64_t now) {
  uint16_t keys[queueSize];
  int consumed = 0;
  int count = decodeKeyBytes(pendingBytes, pendingLength, complete, keys, int(queueRoom()),
                             &consumed);
  for (int i = 0; i < count; ++i) pushKey(keys[i]);
  if (consumed > 0) {
    std::memmove(pendingBytes, pendingBytes + consumed, size_t(pendingLength - consumed));
    pendingLength -= consumed;
    pendingSince = now;
  }
  if (pendingLength == 0) pendingSince = 0;
}

[[noreturn]] void terminalLost() {
  terminal = -1;  // from now on there is no keyboard
  endProgram(128 + SIGHUP);
}

// Reads what the terminal has without waiting, and decodes it.
void readAvailable() {
  if (terminal < 0) return;
  uint64_t now = 0;
  while (pendingLength < int(sizeof pendingBytes) && queueRoom() > 0) {
    ssize_t n = read(terminal, pendingBytes + pendingLength,
                     sizeof pendingBytes - size_t(pendingLength));
    if (n > 0) {
      if (pendingLength == 0) pendingSince = 0;
      pendingLength += int(n);
      now = nowNs();
      if (pendingSince == 0) pendingSince = now;
      decodePending(false, now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) terminalLost();
    break;
  }
  if (pendingLength > 0) {
    if (now == 0) now = nowNs();
    if (now - pendingSince >= escapeWaitNs) decodePending(true, now);
  }
}

// DOS display output takes the break when a Ctrl-C waits at the keyboard (typed, or a SIGINT).
// Looked at whenever the output buffer fills, so a long stretch of output with no input between
// can still be stopped; keys typed before the Ctrl-C stay queued. A program that polls the
// keyboard meanwhile reads the Ctrl-C itself (VEXDB's G stops on it, and goes on), so its
// output leaves the key alone.
void checkOutputBreak() {
  if (session::exiting()) return;
  if (lastPoll != 0 && nowNs() - lastPoll < pollingProgramNs) return;
  readAvailable();
  if (queueHoldsCtrlC()) session::takeBreak();
}

// Waits until fd is readable (or `timeoutNs` passed, or a signal wants service). Returns the
// poll events, 0 when the wait ended for another reason. With `other` not -1 the wait also ends
// when `other` is readable; its events go to *otherEvents.
short waitReadable(int fd, int64_t timeoutNs, int other = -1, short* otherEvents = nullptr) {
  static sigset_t programSignals;
  static bool maskReady = false;
  if (!maskReady) {
    sigemptyset(&programSignals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT}) sigaddset(&programSignals, s);
    maskReady = true;
  }
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &programSignals, &previous);
  short events = 0;
  if (otherEvents != nullptr) *otherEvents = 0;
  if (!session::signalsActionable()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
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

// While a pipe keeps standard input waiting, the terminal is still the keyboard: a Ctrl-C typed
// there is the break (with ISIG off nothing else would stop the program). Other keys stay
// queued. Returns true when standard input is readable.
bool terminalUsable = true;  // false once the terminal hung up during such a wait

bool waitForStandardInput() {
  const bool watchKeys = terminal >= 0 && terminalUsable && queueRoom() > 0 &&
                         pendingLength < int(sizeof pendingBytes);
  short keys = 0;
  const bool readable = waitReadable(0, -1, watchKeys ? terminal : -1, &keys) != 0;
  if ((keys & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    terminalUsable = false;
  } else if ((keys & POLLIN) != 0) {
    readAvailable();
    if (queueHoldsCtrlC()) session::takeBreak();
  }
  return readable;
}

[[noreturn]] void noKeyboard() {
  flushOutput();
  const char* name = session::programName();
  static const char message[] = ": no keyboard: not running in a terminal\n";
  writeAll(2, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
  writeAll(2, reinterpret_cast<const uint8_t*>(message), sizeof message - 1);
  endProgram(exitRefused);
}

// Blocks until the key queue holds a key.
void waitForKey() {
  for (;;) {
    serviceSignals();
    if (!queueEmpty()) return;
    if (terminal < 0) noKeyboard();
    readAvailable();
    if (!queueEmpty()) return;
    flushOutput();
    present();
    int64_t timeout = -1;
    if (pendingLength > 0) {
      uint64_t age = nowNs() - pendingSince;
      timeout = age >= escapeWaitNs ? 0 : int64_t(escapeWaitNs - age);
    }
    short events = waitReadable(terminal, timeout);
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Hung up: reads now return nothing at once (raw mode cannot tell that from no key), so
      // take what was typed before, and end when that is all.
      readAvailable();
      if (pendingLength > 0) decodePending(true, nowNs());
      if (queueEmpty()) terminalLost();
    }
  }
}

}  // namespace

// keyWaiting's look at the device, signals and output, taken when the budget runs out or
// something needs a look. Pending output is written here too, so a program that prints while it
// polls (a G run with PUT) shows its output within about a millisecond, in batches. Every way
// out leaves the countdown at 1 or more, so it cannot wrap.
bool detail::keyWaitingLook() {
  bool budgetSpent = budgetArmed;
  budgetArmed = false;
  ensureReady();
  const uint64_t now = nowNs();
  lastPoll = now;
  serviceSignals();
  if (queueEmpty()) readAvailable();
  if (!queueEmpty()) {
    lookSoon();
    return true;
  }
  flushOutput();
  if (budgetSpent) {
    // Aim at one look per millisecond whatever the caller's pace.
    uint64_t elapsed = now - lastLook;
    if (elapsed < lookIntervalNs / 2 && pollBudget < pollBudgetLimit)
      pollBudget *= 2;
    else if (elapsed > 2 * lookIntervalNs)
      pollBudget = 1;
  }
  lastLook = now;
  if (now - lastPresent >= lookIntervalNs) {
    lastPresent = now;
    present();
  }
  detail::keyPollCountdown.store(pollBudget, std::memory_order_relaxed);
  budgetArmed = true;
  return false;
}

// ---- session ----

namespace session {

void consoleStart() { lookAtHandles(); }

int standardOutputFailure() { return standardOutputError; }

void handleInterrupts() {
  attention.fetch_and(~attentionBreak);
  int count = interruptCount.load();
  if (count >= 2) takeBreak();
  if (count >= 1 && !breakKeyQueued) {
    pushKey(keyCtrlC);
    breakKeyQueued = true;
  }
}

void takeBreak() {
  static bool taking = false;
  if (taking) endProgram(exitBreak);
  taking = true;
  for (uint8_t c : {uint8_t('^'), uint8_t('C'), uint8_t(13), uint8_t(10)}) displayPut(c);
  flushOutput();
  endProgram(exitBreak);
}

void tickChanged() {
  ensureReady();
  flushOutput();
  // A program that only watches the clock (digging, calibrating, animating) reads no keys;
  // a Ctrl-C typed or sent meanwhile is the break there, as users expect of Ctrl-C.
  readAvailable();
  if (queueHoldsCtrlC()) takeBreak();
  serviceRedraw();
  present();
}

}  // namespace session

// ---- display output ----

void displayPut(uint8_t c) {
  ensureReady();
  if (!stdoutTerminal) {
    putByte(1, c);
  } else if (hooks.put != nullptr) {
    hooks.put(c);
  } else {
    putGlyph(1, c);
  }
}

void displayWrite(const uint8_t* data, size_t length) {
  ensureReady();
  if (stdoutTerminal) {
    for (size_t i = 0; i < length; ++i) displayPut(data[i]);
    return;
  }
  // Whole pieces into the buffer; where it is full, putByte flushes it and looks for the break.
  while (length > 0) {
    const size_t room = out.fd == 1 ? sizeof out.data - size_t(out.length) : 0;
    if (room == 0) {
      putByte(1, *data++);
      --length;
      continue;
    }
    const size_t n = length < room ? length : room;
    std::memcpy(out.data + out.length, data, n);
    out.length += int(n);
    data += n;
    length -= n;
  }
}

void terminalPut(uint8_t c) {
  ensureReady();
  if (hooks.put != nullptr)
    hooks.put(c);
  else if (terminal >= 0)
    putGlyph(terminal, c);
}

void flushDisplay() {
  flushOutput();
  checkPendingSignals();
}

bool standardOutputIsTerminal() {
  ensureReady();
  return stdoutTerminal;
}

bool haveTerminal() {
  ensureReady();
  return terminal >= 0;
}

// ---- standard input ----

bool standardInputIsDevice() {
  ensureReady();
  return stdinDevice;
}

ByteRead readStandardInputByte() {
  ensureReady();
  flushOutput();
  if (!stdinRegular) present();
  bool readable = stdinRegular;
  for (;;) {
    serviceSignals();
    if (session::interruptCount.load() > 0) session::takeBreak();
    // A pipe or a device may keep the reader waiting: wait where signals are seen, then look
    // at the signals once more (a break that came with the input goes first).
    if (!readable) {
      readable = waitForStandardInput();
      continue;
    }
    readable = stdinRegular;
    uint8_t byte = 0;
    ssize_t n = read(0, &byte, 1);
    if (n == 1) return {ByteRead::Byte, byte, 0};
    if (n == 0) return {ByteRead::End, 0, 0};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return {ByteRead::Failure, 0, uint16_t(errno)};
  }
}

uint8_t readConsoleChar() {
  ensureReady();
  if (pendingScan >= 0) {
    uint8_t scan = uint8_t(pendingScan);
    pendingScan = -1;
    return scan;
  }
  serviceSignals();
  if (session::interruptCount.load() > 0) session::takeBreak();
  if (terminal < 0) {
    // No terminal to read keys from: the bytes of standard input, its end as Ctrl-Z.
    ByteRead r = readStandardInputByte();
    return r.kind == ByteRead::Byte ? r.byte : 26;
  }
  waitForKey();
  uint16_t key = popKey();
  uint8_t c = uint8_t(key & 0xFF);
  if (c == 3) session::takeBreak();
  if (c == 0) pendingScan = key >> 8;
  return c;
}

// ---- keyboard ----

uint16_t readKey() {
  ensureReady();
  if (queueEmpty()) waitForKey();
  return popKey();
}

// ---- screen support ----

void setScreenHooks(const ScreenHooks& newHooks) { hooks = newHooks; }

void terminalWriteRaw(const char* data, unsigned length) {
  ensureReady();
  if (terminal < 0) return;
  flushOutput();
  writeAll(terminal, reinterpret_cast<const uint8_t*>(data), length);
}

bool terminalSize(int& rows, int& columns) {
  ensureReady();
  winsize size{};
  int fd = terminal >= 0 ? terminal : 1;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

}  // namespace platform
