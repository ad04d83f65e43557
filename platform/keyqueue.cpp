// The key queue, the BIOS keyboard and console input.
#include "platform/keyqueue.h"

#include <cerrno>
#include <cstring>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/session.h"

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

  uint8_t pendingBytes[512];  // read from the terminal, not yet decoded
  int pendingLength = 0;
  uint64_t pendingSince = 0;  // when the undecoded bytes were left over

  int pendingScan = -1;  // readConsoleChar's second byte of an extended key

  // The poll budget: calls of keyWaiting() between two looks at the device (the countdown is
  // detail::keyPollCountdown). `budgetArmed` tells that the countdown holds the budget rather
  // than a 1 set because something needs a look.
  uint32_t pollBudget = 1;
  bool budgetArmed = false;
  uint64_t lastLook = 0;
  uint64_t lastPresent = 0;
};
KeyQueue queue;

bool queueEmpty() { return queue.head == queue.tail; }
unsigned queueRoom() { return queueSize - 1 - ((queue.tail - queue.head) & (queueSize - 1)); }

// keyWaiting() looks at its next call.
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

// Decodes what is pending into the queue; `complete` once no more bytes can be waited for.
void decodePending(bool complete, uint64_t now) {
  uint16_t keys[queueSize];
  int consumed = 0;
  int count = decodeKeyBytes(queue.pendingBytes, queue.pendingLength, complete, keys,
                             int(queueRoom()), &consumed);
  for (int i = 0; i < count; ++i) {
    // Ctrl-Z is the terminal's suspend key, as in any program run from a shell.
    if (keys[i] != keyCtrlZ || !session::suspendForCtrlZ()) keyqueue::push(keys[i]);
  }
  if (consumed > 0) {
    std::memmove(queue.pendingBytes, queue.pendingBytes + consumed,
                 size_t(queue.pendingLength - consumed));
    queue.pendingLength -= consumed;
    queue.pendingSince = now;
  }
  if (queue.pendingLength == 0) queue.pendingSince = 0;
}

[[noreturn]] void terminalLost() {
  session::dropTerminal();
  endProgram(exitHangUp);
}

[[noreturn]] void noKeyboard() {
  display::flush();
  const char* name = programName();
  static const char message[] = ": no keyboard: not running in a terminal\n";
  display::writeAll(2, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
  display::writeAll(2, reinterpret_cast<const uint8_t*>(message), sizeof message - 1);
  endProgram(exitRefused);
}

// Blocks until the key queue holds a key.
void waitForKey() {
  for (;;) {
    session::serviceSignals();
    if (!queueEmpty()) return;
    const int terminal = session::handles().terminal;
    if (terminal < 0) noKeyboard();
    keyqueue::readAvailable();
    if (!queueEmpty()) return;
    display::flush();
    session::present();
    int64_t timeout = -1;
    if (queue.pendingLength > 0) {
      uint64_t age = session::nowNs() - queue.pendingSince;
      timeout = age >= escapeWaitNs ? 0 : int64_t(escapeWaitNs - age);
    }
    const int wake = session::beginKeyWait();
    const unsigned events = session::waitReadable(terminal, timeout, wake);
    session::endKeyWait();
    if ((events & host::hungUp) != 0) {
      // Hung up: reads now return nothing at once (raw mode cannot tell that from no key), so
      // take what was typed before, and end when that is all.
      keyqueue::readAvailable();
      if (queue.pendingLength > 0) decodePending(true, session::nowNs());
      if (queueEmpty()) terminalLost();
    }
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
  const int terminal = session::handles().terminal;
  if (terminal < 0) return;
  uint64_t now = 0;
  while (queue.pendingLength < int(sizeof queue.pendingBytes) && queueRoom() > 0) {
    const long n = host::readHandle(terminal, queue.pendingBytes + queue.pendingLength,
                                    sizeof queue.pendingBytes - size_t(queue.pendingLength));
    if (n > 0) {
      if (queue.pendingLength == 0) queue.pendingSince = 0;
      queue.pendingLength += int(n);
      now = session::nowNs();
      if (queue.pendingSince == 0) queue.pendingSince = now;
      decodePending(false, now);
      continue;
    }
    if (n < 0 && n != -EAGAIN && n != -EWOULDBLOCK) terminalLost();
    break;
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

// keyWaiting's look at the device, signals and output, taken when the budget runs out or
// something needs a look. Pending output is written here too, so a program that prints while it
// polls (a G run with PUT) shows its output within about a millisecond, in batches. Every way
// out leaves the countdown at 1 or more, so it cannot wrap.
bool detail::keyWaitingLook() {
  bool budgetSpent = queue.budgetArmed;
  queue.budgetArmed = false;
  session::handles();
  const uint64_t now = session::nowNs();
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
  queue.lastLook = now;
  if (now - queue.lastPresent >= lookIntervalNs) {
    queue.lastPresent = now;
    session::present();
  }
  if (session::giveTurnIfDue(now)) {
    // The pace is measured without the time the host had; a key typed meanwhile is taken.
    queue.lastLook = session::nowNs();
    keyqueue::readAvailable();
    if (!queueEmpty()) {
      lookSoon();
      return true;
    }
  }
  detail::keyPollCountdown.store(queue.pollBudget, std::memory_order_relaxed);
  queue.budgetArmed = true;
  return false;
}

uint16_t readConsoleKey() {
  const session::Handles& h = session::handles();
  queue.pendingScan = -1;
  session::serviceSignals();
  breaks::checkAtInput();
  if (h.terminal < 0) {
    // No terminal to read keys from: the bytes of standard input, its end as Ctrl-D.
    ByteRead r = readStandardInputByte();
    return r.kind == ByteRead::Byte ? r.byte : keyCtrlD;
  }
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
  session::handles();
  if (queueEmpty()) waitForKey();
  return popKey();
}

uint8_t keyqueue::readKeyByte() {
  if (queue.pendingScan >= 0) {
    uint8_t scan = uint8_t(queue.pendingScan);
    queue.pendingScan = -1;
    return scan;
  }
  session::handles();
  if (queueEmpty()) waitForKey();
  const uint16_t key = popKey();
  const uint8_t c = uint8_t(key & 0xFF);
  if (c == 0) queue.pendingScan = key >> 8;
  return c;
}

}  // namespace platform
