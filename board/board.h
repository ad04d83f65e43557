// The lab board on a printer port: choosing the port from the command line, finding its base
// address, and the LED and switch operations.
//
// At start: port = selectPort(usage); base = findBaseAddress(port); openBoard(base, flag). Both
// lookups print their message and end the program when they fail. Then writeLeds and
// readSwitches (or readSwitchLines, readStatus) reach the board; before openBoard they touch no
// port. A loop that may change the LEDs at every step gathers the changes for the board's
// watchers (gatherLedChanges, settleLedChanges).
//
// Bit layout (offsets from the base address):
//   data    (base)     bits 0-7: LED 0-7, 1 = lit
//   status  (base + 1) the switch lines of platform/ports.h; the other bits are unused
//   control (base + 2) written with 0 once at start by programs that pass writeControl
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/ports.h"

namespace boardio {

// Port number 1-3 for an argument text ("LPT1", "LPT1:", ... "LPT3:"), 0 for none.
uint8_t portFromArgument(const char* upcasedText);

// The port chosen by the command line (none: 1); prints usage and ends the program otherwise.
uint8_t selectPort(const char* usage);

// The base address of the port from the printer-port table; prints the missing-adapter message
// and ends the program when the entry is 0.
uint16_t findBaseAddress(uint8_t port);

void openBoard(uint16_t base, bool writeControl);

// VEXDB touches the board at every instruction, so the common cases are inline: with a virtual
// board behind the port, a switch read is a load of the mapped status byte and an LED write is a
// store of the mapped data byte (with the board's change counter bumped) when the byte changed.
// A real port is reached through the port functions; its data register is written only when
// the LED byte differs from the last one written.
namespace detail {
// The module's state, set by openBoard.
struct Board {
  std::atomic<uint8_t>* dataMemory = nullptr;  // nullptr unless a virtual board
  std::atomic<uint32_t>* dataChanges = nullptr;
  const std::atomic<uint8_t>* statusMemory = nullptr;
  uint16_t dataAddress = 0;
  uint16_t statusAddress = 0;
  bool opened = false;
  bool gathering = false;  // LED changes are counted at settleLedChanges
  bool owed = false;       // a change not counted yet
  int lastData = -1;  // what a real port's data register was last given; -1 before the first
};
extern Board board;
uint8_t readStatusPort();
void writeDataPort(uint8_t value);
inline uint8_t readStatus() {
  const std::atomic<uint8_t>* status = board.statusMemory;
  return status ? status->load(std::memory_order_relaxed) : readStatusPort();
}
}  // namespace detail

// Tells the virtual board's watchers of the LED changes not counted yet.
inline void settleLedChanges() {
  detail::Board& b = detail::board;
  if (b.owed) {
    b.owed = false;
    b.dataChanges->fetch_add(1, std::memory_order_release);
  }
}
// The LED byte to the board. A virtual board's data byte changes at once, and its change
// counter, which watchers wait on, is bumped with it; while changes are gathered (a loop that
// may change the LEDs at every step: VEXDB's G) it is bumped at the next settleLedChanges,
// once for all the changes since. Ending the gathering settles. (Always inline: VEXDB's G loop,
// one large function, calls it for every LED change.)
[[gnu::always_inline]] inline void writeLeds(uint8_t ledByte) {
  detail::Board& b = detail::board;
  if (std::atomic<uint8_t>* data = b.dataMemory) {
    if (data->load(std::memory_order_relaxed) == ledByte) return;
    data->store(ledByte, std::memory_order_relaxed);
    if (b.gathering)
      b.owed = true;
    else
      b.dataChanges->fetch_add(1, std::memory_order_release);
    return;
  }
  detail::writeDataPort(ledByte);
}
inline void gatherLedChanges(bool on) {
  detail::board.gathering = on;
  if (!on) settleLedChanges();
}
// Switch nibble: bit s = switch s, 1 = closed.
inline uint8_t readSwitches() { return platform::switchNibble(detail::readStatus()); }
// Raw switch lines, the status byte AND switchLinesMask.
inline uint8_t readSwitchLines() {
  return static_cast<uint8_t>(detail::readStatus() & platform::switchLinesMask);
}
// The status register as it is (switchNibble gives the nibble). mappedStatus() is the virtual
// board's status byte, stable while the board is open, or nullptr: a loop that reads the
// switches often reads them again only when that byte changed.
inline uint8_t readStatus() { return detail::readStatus(); }
inline const std::atomic<uint8_t>* mappedStatus() { return detail::board.statusMemory; }

}  // namespace boardio
