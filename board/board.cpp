// Lab board: port selection, base address and the LED and switch registers.
#include "board/board.h"

#include <cstdio>

#include "lib/heap.h"
#include "lib/args.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/ports.h"
#include "platform/program.h"

namespace boardio {

namespace {

// A student who chose LPT2 or LPT3 without a board learns how to get a virtual one. The DOS
// message on standard output stays byte for byte what DOS printed, so this goes to standard
// error.
void tellHowToPlug(uint8_t port) {
  const char* name = platform::portName(port);
  char lower[5] = {};
  for (int i = 0; i < 4; ++i) lower[i] = static_cast<char>(name[i] | 0x20);
  char line[80];
  std::snprintf(line, sizeof line, "%s has no board; start \"labboard %s\" for a virtual one", name,
                lower);
  platform::tellStandardError(line);
}

}  // namespace

namespace detail {

Board board;

// Before openBoard no port is touched: the switches read open.
uint8_t readStatusPort() { return board.opened ? platform::portIn(board.statusAddress) : 0xFF; }
// One write (an ioctl on a real port) per change of the LED byte, not one per call.
void writeDataPort(uint8_t value) {
  if (!board.opened || board.lastData == value) return;
  board.lastData = value;
  platform::portOut(board.dataAddress, value);
}

}  // namespace detail

uint8_t portFromArgument(const char* text) {
  return static_cast<uint8_t>(platform::portFromName(text));
}

uint8_t selectPort(const char* usage) {
  uint16_t count = lib::argCount();
  if (count == 0) return 1;
  uint8_t port = 0;
  if (count == 1) {
    char* copy = lib::argText(1);
    if (copy) {
      lib::textUpcase(copy);
      port = portFromArgument(copy);
      lib::heapFree(copy);
    }
  }
  if (port == 0) {
    lib::printMessage(usage);
    platform::endProgram(platform::exitRefused);
  }
  return port;
}

uint16_t findBaseAddress(uint8_t port) {
  uint16_t base = platform::printerPortBase(port);
  if (base == 0) {
    lib::printMessage(
        "There does not seem to be a parallel port adapter card installed for\r\n"
        "the print port you've specified.  Please check yourhardware and try again.\r\n");
    if (platform::portAwaitsVirtualBoard(port)) tellHowToPlug(port);
    platform::endProgram(platform::exitRefused);
  }
  return base;
}

void openBoard(uint16_t base, bool writeControl) {
  detail::Board& board = detail::board;
  board.dataAddress = base;
  board.statusAddress = static_cast<uint16_t>(base + 1);
  board.opened = true;
  board.lastData = -1;
  const platform::PortMapping data = platform::portMapping(board.dataAddress);
  board.dataMemory = data.byte;
  board.dataChanges = data.changes;
  board.statusMemory = platform::portMapping(board.statusAddress).byte;
  if (writeControl) platform::portOut(static_cast<uint16_t>(base + 2), 0);
}

}  // namespace boardio
