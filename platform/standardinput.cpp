// Standard input (DOS handle 0) as a file, a pipe or a device, or, where the host has no byte
// stream for it, as the keyboard's keys.
#include <cerrno>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/keyqueue.h"
#include "platform/session.h"

namespace platform {
namespace {

// Bytes of a file or pipe are read a block at a time and handed out one by one; every reader of
// standard input takes them from here, so none is lost to another. A terminal is read a byte at a
// time: the key queue reads the same terminal.
constexpr size_t blockBytes = 64 * 1024;
// While a pipe's bytes are handed out from the block, the terminal is looked at for a typed
// Ctrl-C every so many bytes, at most once a millisecond.
constexpr unsigned bytesBetweenLooks = 64;
constexpr uint64_t lookIntervalNs = 1'000'000;

struct StandardInput {
  bool terminalUsable = true;  // false once the terminal hung up while standard input was awaited
  uint8_t block[blockBytes];
  size_t next = 0;  // the next byte of block to hand out
  size_t end = 0;   // the end of what the last read delivered
  bool fromPipe = false;       // the block came from a pipe or a device, not a file
  unsigned untilLook = 0;      // bytes to hand out before the clock is read again
  uint64_t lastLook = 0;       // when the terminal was last looked at
};
StandardInput input;

void terminalEvents(unsigned events) {
  if ((events & host::hungUp) != 0) {
    input.terminalUsable = false;
  } else if ((events & host::readable) != 0) {
    breaks::checkTypedCtrlC();
  }
}

// As waitForStandardInput does at every read: a Ctrl-C typed at the terminal is the break even
// while the program lives on bytes it has read ahead from a pipe.
void lookAtTerminal() {
  input.untilLook = bytesBetweenLooks;
  const int terminal = session::handles().terminal;
  if (terminal < 0 || !input.terminalUsable || !keyqueue::canTakeBytes()) return;
  const uint64_t now = session::nowNs();
  if (now - input.lastLook < lookIntervalNs) return;
  input.lastLook = now;
  host::Wait wait{terminal, host::readable, 0};
  if (host::waitFor(&wait, 1, 0, nullptr)) terminalEvents(wait.events);
}

// While a pipe keeps standard input waiting, the terminal is still the keyboard: a Ctrl-C typed
// there is the break (with ISIG off nothing else would stop the program). Other keys stay
// queued. Returns true when standard input is readable.
bool waitForStandardInput() {
  const int terminal = session::handles().terminal;
  const bool watchKeys = terminal >= 0 && input.terminalUsable && keyqueue::canTakeBytes();
  unsigned keys = 0;
  const bool readable = session::waitReadable(0, -1, watchKeys ? terminal : -1, &keys) != 0;
  input.lastLook = session::nowNs();
  terminalEvents(keys);
  return readable;
}

}  // namespace

bool standardInputIsDevice() { return session::handles().stdinDevice; }

ByteRead readStandardInputByte() {
  const session::Handles& h = session::handles();
  if (h.stdinKeyboard) {
    display::flush();
    session::present();
    session::serviceSignals();
    breaks::checkAtInput();
    return {ByteRead::Byte, keyqueue::readKeyByte(), 0};
  }
  if (input.next < input.end) {
    // The same safe point as a read: a break that came with the input goes first.
    session::serviceSignals();
    breaks::checkAtInput();
    if (input.fromPipe && --input.untilLook == 0) lookAtTerminal();
    return {ByteRead::Byte, input.block[input.next++], 0};
  }
  const bool regular = h.stdinRegular;
  const size_t want = h.stdinDevice ? 1 : blockBytes;
  display::flush();
  if (!regular) session::present();
  bool readable = regular;
  for (;;) {
    session::serviceSignals();
    breaks::checkAtInput();
    // A pipe or a device may keep the reader waiting: wait where signals are seen, then look
    // at the signals once more (a break that came with the input goes first).
    if (!readable) {
      readable = waitForStandardInput();
      continue;
    }
    readable = regular;
    const long n = host::readHandle(host::standardInput, input.block, want);
    if (n > 0) {
      input.next = 1;
      input.end = size_t(n);
      input.fromPipe = !regular;
      input.untilLook = bytesBetweenLooks;
      return {ByteRead::Byte, input.block[0], 0};
    }
    if (n == 0) return {ByteRead::End, 0, 0};
    if (n == -EAGAIN || n == -EWOULDBLOCK) continue;
    return {ByteRead::Failure, 0, uint16_t(-n)};
  }
}

void session::giveBackStandardInput() {
  if (input.next >= input.end) return;
  // A file is left where the program stopped reading, as if it had read byte by byte (a shell
  // script may read on after it); a pipe cannot take its bytes back.
  const long unread = long(input.end - input.next);
  input.next = input.end;
  host::seekHandle(host::standardInput, -unread);
}

}  // namespace platform
