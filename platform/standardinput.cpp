// Standard input (DOS handle 0) as a file, a pipe or a device.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyqueue.h"
#include "platform/session.h"

namespace platform {
namespace {

struct StandardInput {
  bool terminalUsable = true;  // false once the terminal hung up while standard input was awaited
};
StandardInput input;

// While a pipe keeps standard input waiting, the terminal is still the keyboard: a Ctrl-C typed
// there is the break (with ISIG off nothing else would stop the program). Other keys stay
// queued. Returns true when standard input is readable.
bool waitForStandardInput() {
  const int terminal = session::handles().terminal;
  const bool watchKeys = terminal >= 0 && input.terminalUsable && keyqueue::canTakeBytes();
  short keys = 0;
  const bool readable = session::waitReadable(0, -1, watchKeys ? terminal : -1, &keys) != 0;
  if ((keys & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    input.terminalUsable = false;
  } else if ((keys & POLLIN) != 0) {
    breaks::checkTypedCtrlC();
  }
  return readable;
}

}  // namespace

bool standardInputIsDevice() { return session::handles().stdinDevice; }

ByteRead readStandardInputByte() {
  const bool regular = session::handles().stdinRegular;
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
    uint8_t byte = 0;
    ssize_t n = read(0, &byte, 1);
    if (n == 1) return {ByteRead::Byte, byte, 0};
    if (n == 0) return {ByteRead::End, 0, 0};
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return {ByteRead::Failure, 0, uint16_t(errno)};
  }
}

}  // namespace platform
