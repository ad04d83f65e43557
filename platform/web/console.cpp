// Display output, standard input and the keyboard in the browser. The page's terminal (80 x 25)
// is both the terminal and standard input; the page hands over the bytes the terminal sends
// for the keys, and they go through the same decoder and key queue as on Linux.
//
// Output: display output is shown on the terminal as PC character set glyphs, exactly as on a
// Linux terminal, and its bytes are also handed to the page unchanged (the stream a redirected
// standard output receives on Linux), so a session can be checked or saved byte for byte.
//
// Waiting: a read that must wait for a key, a tick or a pause gives control back to the browser
// (the program's stack is saved and restored around the wait), so the page stays live. A busy
// key poll (VEXDB's G) does the same at least every yieldIntervalNs, so a Ctrl-C typed during
// G reaches the program within a few milliseconds.
#include <emscripten.h>

#include <cstring>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/session.h"
#include "platform/web/bridge.h"

namespace platform {
namespace {

ScreenHooks hooks{};

// Bytes for the terminal (glyphs in UTF-8, or a renderer's frames) and the display output
// stream as the program wrote it.
struct OutputBuffer {
  uint8_t data[8192];
  int length = 0;
};
OutputBuffer toTerminal;
OutputBuffer displayStream;

constexpr unsigned queueSize = 256;  // a power of two
uint16_t queue[queueSize];
unsigned queueHead = 0;
unsigned queueTail = 0;
bool breakKeyQueued = false;  // the Ctrl-C key of the page's Stop button is in the queue

uint8_t pendingBytes[512];  // from the terminal, not yet decoded
int pendingLength = 0;
uint64_t pendingSince = 0;
constexpr uint64_t escapeWaitNs = 30'000'000;

int pendingScan = -1;  // readConsoleChar's second byte of an extended key

uint32_t pollBudget = 1;
bool budgetArmed = false;
constexpr uint32_t pollBudgetLimit = 1u << 16;
uint64_t lastLook = 0;
uint64_t lastPoll = 0;
constexpr uint64_t pollingProgramNs = 1'000'000'000;
uint64_t lastPresent = 0;
constexpr uint64_t lookIntervalNs = 1'000'000;

uint64_t nowNs() { return uint64_t(emscripten_get_now() * 1e6); }

// ---- writing ----

void flushTerminal() {
  if (toTerminal.length == 0) return;
  web::writeTerminal(toTerminal.data, toTerminal.length);
  toTerminal.length = 0;
}

void flushOutput() {
  if (displayStream.length > 0) {
    web::writeDisplayStream(displayStream.data, displayStream.length);
    displayStream.length = 0;
  }
  flushTerminal();
}

void checkOutputBreak();

void putTerminalByte(uint8_t c) {
  if (toTerminal.length == int(sizeof toTerminal.data)) flushTerminal();
  toTerminal.data[toTerminal.length++] = c;
}

void recordDisplayByte(uint8_t c) {
  if (displayStream.length == int(sizeof displayStream.data)) {
    flushOutput();
    checkPendingSignals();
    checkOutputBreak();
  }
  displayStream.data[displayStream.length++] = c;
}

// The byte as the PC screen shows it; only bell, backspace, line feed and carriage return act.
void putGlyph(uint8_t c) {
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    putTerminalByte(c);
    return;
  }
  for (const char* g = glyphUtf8(c); *g != 0; ++g) putTerminalByte(uint8_t(*g));
}

// ---- screen hooks ----

void present() {
  if (hooks.present == nullptr) return;
  session::enterHook();
  hooks.present();
  session::leaveHook();
}

// ---- giving the browser its turn ----

constexpr uint64_t yieldIntervalNs = 8'000'000;
uint64_t lastYield = 0;

// Shows what is pending and lets the browser run (draw, deliver keys and clicks).
void yieldNow() {
  flushOutput();
  present();
  flushTerminal();
  web::yieldToBrowser();
  lastYield = nowNs();
}

void yieldIfDue(uint64_t now) {
  if (now - lastYield >= yieldIntervalNs) yieldNow();
}

// ---- key queue ----

bool queueEmpty() { return queueHead == queueTail; }
unsigned queueRoom() { return queueSize - 1 - ((queueTail - queueHead) & (queueSize - 1)); }

}  // namespace

namespace detail {
std::atomic<uint32_t> keyPollCountdown{1};
}  // namespace detail

namespace {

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

// Takes what the page has received from the terminal, and decodes it.
void readAvailable() {
  uint64_t now = 0;
  while (pendingLength < int(sizeof pendingBytes) && queueRoom() > 0) {
    int n = web::takeInput(pendingBytes + pendingLength, int(sizeof pendingBytes) - pendingLength);
    if (n <= 0) break;
    if (pendingLength == 0) pendingSince = 0;
    pendingLength += n;
    now = nowNs();
    if (pendingSince == 0) pendingSince = now;
    decodePending(false, now);
  }
  if (pendingLength > 0) {
    if (now == 0) now = nowNs();
    if (now - pendingSince >= escapeWaitNs) decodePending(true, now);
  }
}

// The same rule as on Linux: display output takes the break when a Ctrl-C waits, unless the
// program polled the keyboard within the last second (it reads the Ctrl-C itself).
void checkOutputBreak() {
  if (session::exiting()) return;
  if (lastPoll != 0 && nowNs() - lastPoll < pollingProgramNs) return;
  readAvailable();
  if (queueHoldsCtrlC()) session::takeBreak();
}

void serviceRedraw() {
  if ((session::attention.load(std::memory_order_relaxed) & session::attentionRedraw) == 0) return;
  session::attention.fetch_and(~session::attentionRedraw);
  if (hooks.redraw == nullptr) return;
  session::enterHook();
  hooks.redraw();
  session::leaveHook();
}

void serviceSignals() {
  checkPendingSignals();
  serviceRedraw();
}

// Blocks until the key queue holds a key; the browser runs meanwhile.
void waitForKey() {
  for (;;) {
    serviceSignals();
    if (!queueEmpty()) return;
    readAvailable();
    if (!queueEmpty()) return;
    flushOutput();
    present();
    flushTerminal();
    int timeoutMs = -1;
    if (pendingLength > 0) {
      uint64_t age = nowNs() - pendingSince;
      timeoutMs = age >= escapeWaitNs ? 0 : int((escapeWaitNs - age) / 1'000'000) + 1;
    }
    web::waitForInput(timeoutMs);
    lastYield = nowNs();
  }
}

}  // namespace

bool detail::keyWaitingLook() {
  bool budgetSpent = budgetArmed;
  budgetArmed = false;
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
  yieldIfDue(now);
  if (!queueEmpty()) {  // a key typed while the browser had its turn
    lookSoon();
    return true;
  }
  // The look after a yield measures the pace without the time spent away.
  if (lastYield >= now) lastLook = nowNs();
  detail::keyPollCountdown.store(pollBudget, std::memory_order_relaxed);
  budgetArmed = true;
  return false;
}

// ---- session ----

namespace session {

void consoleStart() { lastYield = nowNs(); }

int standardOutputFailure() { return 0; }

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
  flushOutput();
  readAvailable();
  if (queueHoldsCtrlC()) takeBreak();
  serviceRedraw();
  present();
  flushTerminal();
}

}  // namespace session

// A program that only watches the clock still lets the browser run (tick.cpp calls this).
void web::clockRead(uint64_t now) {
  if (now - lastYield < yieldIntervalNs) return;
  yieldNow();
  readAvailable();
  if (queueHoldsCtrlC() && !session::exiting()) session::takeBreak();
}

void web::pauseFor(unsigned milliseconds) {
  flushOutput();
  present();
  flushTerminal();
  web::sleepMilliseconds(int(milliseconds));
  lastYield = nowNs();
}

// ---- display output ----

void displayPut(uint8_t c) {
  recordDisplayByte(c);
  if (hooks.put != nullptr)
    hooks.put(c);
  else
    putGlyph(c);
}

void terminalPut(uint8_t c) {
  if (hooks.put != nullptr)
    hooks.put(c);
  else
    putGlyph(c);
}

void flushDisplay() {
  flushOutput();
  checkPendingSignals();
}

bool standardOutputIsTerminal() { return true; }
bool haveTerminal() { return true; }

// ---- standard input: the terminal ----

bool standardInputIsDevice() { return true; }

// What a read of the raw terminal gives: the characters of the keys, an extended key as 0 and
// its scan code.
ByteRead readStandardInputByte() {
  flushOutput();
  serviceSignals();
  if (session::interruptCount.load() > 0) session::takeBreak();
  if (pendingScan >= 0) {
    uint8_t scan = uint8_t(pendingScan);
    pendingScan = -1;
    return {ByteRead::Byte, scan, 0};
  }
  waitForKey();
  uint16_t key = popKey();
  uint8_t c = uint8_t(key & 0xFF);
  if (c == 0) pendingScan = key >> 8;
  return {ByteRead::Byte, c, 0};
}

uint8_t readConsoleChar() {
  if (pendingScan >= 0) {
    uint8_t scan = uint8_t(pendingScan);
    pendingScan = -1;
    return scan;
  }
  serviceSignals();
  if (session::interruptCount.load() > 0) session::takeBreak();
  waitForKey();
  uint16_t key = popKey();
  uint8_t c = uint8_t(key & 0xFF);
  if (c == 3) session::takeBreak();
  if (c == 0) pendingScan = key >> 8;
  return c;
}

// ---- keyboard ----

uint16_t readKey() {
  if (queueEmpty()) waitForKey();
  return popKey();
}

// ---- screen support ----

void setScreenHooks(const ScreenHooks& newHooks) { hooks = newHooks; }

void terminalWriteRaw(const char* data, unsigned length) {
  flushOutput();
  web::writeTerminal(reinterpret_cast<const uint8_t*>(data), int(length));
}

bool terminalSize(int& rows, int& columns) {
  rows = screenRowsShown;
  columns = screenColumnsShown;
  return true;
}

}  // namespace platform

// ---- called by the page ----

extern "C" {

// The page's Stop button: what SIGINT does on Linux. The first press queues a Ctrl-C key (G
// stops on it, console input takes the break); a second before that key was read takes the
// break at the next safe point.
EMSCRIPTEN_KEEPALIVE void vexa_interrupt() {
  platform::session::interruptCount.fetch_add(1);
  platform::session::attention.fetch_or(platform::session::attentionBreak);
  platform::detail::keyPollCountdown.store(1, std::memory_order_relaxed);
}

}
