// The printer ports: the BIOS printer-port table and byte input and output at port addresses.
// Behind a table entry stands either a real parallel port (the host's: ppdev on Linux) or a
// virtual lab board (three bytes of a board's state, virtualboard.h). See the README for the
// table rule.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// The names of the ports, "LPT1" to "LPT3", for port 1-3.
const char* portName(unsigned port);
// Port number 1-3 for "LPT1", "LPT1:", ... "LPT3:" (upper case), 0 for anything else.
unsigned portFromName(const char* text);

// The status register's switch lines: bits 3-6 are switches A-D, 0 = closed (the board pulls a
// closed switch's line low). The switch nibble has bit s = switch s, 1 = closed.
constexpr uint8_t switchLinesMask = 0x78;
constexpr uint8_t switchNibble(uint8_t status) {
  return static_cast<uint8_t>(((status ^ switchLinesMask) >> 3) & 0x0F);
}
constexpr uint8_t switchLines(uint8_t nibble) {
  return static_cast<uint8_t>((~nibble & 0x0F) << 3);
}
// The closed switches written as letters A-D (any case, any order; "-" for none), as the
// programs take them from their users, into a switch nibble. False for anything else.
bool switchesFromLetters(const char* letters, uint8_t& nibble);

// The BIOS data area's printer-port table entry of port 1-3 (0040:0008 + 2 * (port - 1)):
// the base address, or 0 when the port has no adapter.
uint16_t printerPortBase(unsigned port);
// The base addresses the PC BIOS usually gives LPT1-LPT3: the table entries of ports that have
// an adapter.
constexpr uint16_t usualPortBase[3] = {0x378, 0x278, 0x3BC};

// After printerPortBase gave 0: true when a plugged-in virtual board would give port 1-3 its
// adapter (no parallel port device of that number, no board that failed), so a program can
// point its user to the board's panel. False wherever the user cannot plug one in.
bool portAwaitsVirtualBoard(unsigned port);

// Byte input and output at I/O addresses. Addresses of a table entry's port (base, base + 1,
// base + 2) reach its backend; other addresses read 0xFF and ignore writes.
uint8_t portIn(uint16_t address);
void portOut(uint16_t address, uint8_t value);

// For loops that touch a port at every step: the mapped byte of the virtual board register at
// the address and the board's change counter, or two nullptrs for a real port (or none).
// Reading the byte is portIn. Writing is storing a different value into the byte and then
// incrementing the counter (release order), which is what portOut does for watchers.
struct PortMapping {
  std::atomic<uint8_t>* byte;
  std::atomic<uint32_t>* changes;
};
PortMapping portMapping(uint16_t address);

}  // namespace platform
