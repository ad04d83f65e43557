// The key queue, the BIOS keyboard and console input in the browser: the bytes the page's
// terminal sends for the keys go through the same decoder as a Linux terminal's. A busy key
// poll (VEXDB's G) gives the browser its turn every few milliseconds (console.cpp), so the
// page stays live and a typed Ctrl-C arrives during the run.
#include "platform/keyqueue.h"

#include <cstring>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/session.h"
#include "platform/web/bridge.h"

namespace platform {

namespace detail {
std::atomic<uint32_t> keyPollCountdown{1};
}  // namespace detail

namespace {

constexpr unsigned queueSize = 256;  // a power of two
constexpr uint64_t escapeWaitNs = 30'000'000;
constexpr uint32_t pollBudgetLimit = 1u << 16;
constexpr uint64_t lookIntervalNs = 1'000'000;

struct KeyQueue {
  uint16_t keys[queueSize];
  unsigned head = 0;  // next key to read
  unsigned tail = 0;  // next free slot

  uint8_t pendingBytes[512];  // from the terminal, not yet decoded
  int pendingLength = 0;
  uint64_t pendingSince = 0;  // when the undecoded bytes were left over

  int pendingScan = -1;  // the second byte of an extended key

  // The poll budget: calls of keyWaiting() between two looks (see the Linux key queue).
  uint32_t pollBudget = 1;
  bool budgetArmed = false;
  uint64_t lastLook = 0;
  uint64_t lastPresent = 0;
};
KeyQueue queue;

bool queueEmpty() { return queue.head == queue.tail; }
unsigned queueRoom() { return queueSize - 1 - ((queue.tail - queue.head) & (queueSize - 1)); }

void lookSoon() {
  detail::keyPollCountdown.store(1, std::memory_order_relaxed);
  queue.budgetArmed = false;
}

uint16_t popKey() {
  uint16_t key = queue.keys[queue.head];
  queue.head = (queue.head + 1) & (queueSize - 1);
  breaks::keyTaken(key);
  if (!queueEmpty()) lookSoon();
  return key;
}

void decodePending(bool complete, uint64_t now) {
  uint16_t keys[queueSize];
  int consumed = 0;
  int count = decodeKeyBytes(queue.pendingBytes, queue.pendingLength, complete, keys,
                             int(queueRoom()), &consumed);
  for (int i = 0; i < count; ++i) keyqueue::push(keys[i]);
  if (consumed > 0) {
    std::memmove(queue.pendingBytes, queue.pendingBytes + consumed,
                 size_t(queue.pendingLength - consumed));
    queue.pendingLength -= consumed;
    queue.pendingSince = now;
  }
  if (queue.pendingLength == 0) queue.pendingSince = 0;
}

// Blocks until the key queue holds a key; the browser runs meanwhile.
void waitForKey() {
  for (;;) {
    session::serviceSignals();
    if (!queueEmpty()) return;
    keyqueue::readAvailable();
    if (!queueEmpty()) return;
    display::flush();
    session::present();
    int64_t timeout = -1;
    if (queue.pendingLength > 0) {
      uint64_t age = session::nowNs() - queue.pendingSince;
      timeout = age >= escapeWaitNs ? 0 : int64_t(escapeWaitNs - age);
    }
    session::waitReadable(session::handles().terminal, timeout);
  }
}

}  // namespace

namespace keyqueue {

void push(uint16_t key) {
  if (queueRoom() == 0) queue.head = (queue.head + 1) & (queueSize - 1);  // drop the oldest
  queue.keys[queue.tail] = key;
  queue.tail = (queue.tail + 1) & (queueSize - 1);
  lookSoon();
}

bool holdsCtrlC() {
  for (unsigned i = queue.head; i != queue.tail; i = (i + 1) & (queueSize - 1))
    if (queue.keys[i] == keyCtrlC) return true;
  return false;
}

void readAvailable() {
  uint64_t now = 0;
  while (queue.pendingLength < int(sizeof queue.pendingBytes) && queueRoom() > 0) {
    int n = web::takeInput(queue.pendingBytes + queue.pendingLength,
                           int(sizeof queue.pendingBytes) - queue.pendingLength);
    if (n <= 0) break;
    if (queue.pendingLength == 0) queue.pendingSince = 0;
    queue.pendingLength += n;
    now = session::nowNs();
    if (queue.pendingSince == 0) queue.pendingSince = now;
    decodePending(false, now);
  }
  if (queue.pendingLength > 0) {
    if (now == 0) now = session::nowNs();
    if (now - queue.pendingSince >= escapeWaitNs) decodePending(true, now);
  }
}

bool canTakeBytes() {
  return queueRoom() > 0 && queue.pendingLength < int(sizeof queue.pendingBytes);
}

}  // namespace keyqueue

// keyWaiting's look, taken when the budget runs out or something needs a look; as on Linux,
// plus the browser's turn when it is due.
bool detail::keyWaitingLook() {
  bool budgetSpent = queue.budgetArmed;
  queue.budgetArmed = false;
  uint64_t now = session::nowNs();
  breaks::keyboardPolled(now);
  session::serviceSignals();
  if (queueEmpty()) keyqueue::readAvailable();
  if (!queueEmpty()) {
    lookSoon();
    return true;
  }
  display::flush();
  if (budgetSpent) {
    // Aim at one look per millisecond whatever the caller's pace.
    uint64_t elapsed = now - queue.lastLook;
    if (elapsed < lookIntervalNs / 2 && queue.pollBudget < pollBudgetLimit)
      queue.pollBudget *= 2;
    else if (elapsed > 2 * lookIntervalNs)
      queue.pollBudget = 1;
  }
  if (now - queue.lastPresent >= lookIntervalNs) {
    queue.lastPresent = now;
    session::present();
  }
  web::yieldIfDue(now);
  // The pace is measured without the time the browser had.
  queue.lastLook = session::nowNs();
  keyqueue::readAvailable();  // a key typed while the browser had its turn
  if (!queueEmpty()) {
    lookSoon();
    return true;
  }
  detail::keyPollCountdown.store(queue.pollBudget, std::memory_order_relaxed);
  queue.budgetArmed = true;
  return false;
}

uint16_t readConsoleKey() {
  queue.pendingScan = -1;
  session::serviceSignals();
  breaks::checkAtInput();
  waitForKey();
  uint16_t key = popKey();
  if ((key & 0xFF) == 3) breaks::take();
  return key;
}

uint8_t readConsoleChar() {
  if (queue.pendingScan >= 0) {
    uint8_t scan = uint8_t(queue.pendingScan);
    queue.pendingScan = -1;
    return scan;
  }
  const uint16_t key = readConsoleKey();
  const uint8_t c = uint8_t(key & 0xFF);
  if (c == 0) queue.pendingScan = key >> 8;
  return c;
}

uint16_t readKey() {
  if (queueEmpty()) waitForKey();
  return popKey();
}

// What a read of the raw terminal gives a program that reads standard input byte by byte: the
// character of each key, an extended key as 0 and its scan code (standardinput.cpp).
uint8_t web::readTerminalByte() {
  if (queue.pendingScan >= 0) {
    uint8_t scan = uint8_t(queue.pendingScan);
    queue.pendingScan = -1;
    return scan;
  }
  waitForKey();
  uint16_t key = popKey();
  uint8_t c = uint8_t(key & 0xFF);
  if (c == 0) queue.pendingScan = key >> 8;
  return c;
}

}  // namespace platform
