// The simulated Vexa machine: four registers, IP, 64 KiB of memory, the wait states and the
// counters, and the LED and switch words at the top of memory.
//
// Create one Machine (the constructor gives the start-up state: every byte E0, the word at
// FFFE 0000). Shell commands, the assembler and the unassembler use the plain accesses here
// (peek/poke: no cycles); only the engine charges cycles, with the cost table of isa.h.
// ledByte and storeSwitches turn the LED words into the LED byte and a switch nibble into the
// switch words; what reaches a board is vexdb/consoleio.h's.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "vexdb/isa.h"

namespace vexdb {

// Registers by number, as in the reg and adrsmode fields.
enum Register : uint8_t { regAx, regBx, regCx, regDx };

constexpr uint16_t ledWordsAddress = 0xFFE0;     // FFE0 + 2n: bit 0 is LED n (n = 0-7)
constexpr uint16_t switchWordsAddress = 0xFFF8;  // FFF8 + 2s: 0001 while switch s is closed

struct Machine;
// Start-up state: registers and counters 0, every byte E0 (HALT), the word at FFFE 0000.
void resetMachine(Machine& machine);

struct Machine {
  uint16_t reg[4];  // AX BX CX DX, indexed by Register
  uint16_t ip;
  uint16_t waitStates;
  uint16_t globalCycles;       // wraps; cleared by Z
  uint16_t instructionCycles;  // cycles of the instruction being executed
  uint16_t instructionCount;   // instructions of the current G run
  bool haltFlag;               // set by HALT and refusals; cleared when G starts
  bool inputEnded;             // GET met the end of input: the G run stops, the shell ends
  uint16_t constant;           // the constant of the instruction being executed
  // Aligned so that the board words at the top are whole 8-byte pieces of one cache line.
  alignas(64) uint8_t memory[65536];

  Machine() { resetMachine(*this); }
};

// Plain accesses, no cycles. Words are low byte first and wrap at FFFF.
inline uint8_t peekByte(const Machine& m, uint16_t address) { return m.memory[address]; }
inline void pokeByte(Machine& m, uint16_t address, uint8_t value) { m.memory[address] = value; }
inline uint16_t peekWord(const Machine& m, uint16_t address) {
  return static_cast<uint16_t>(m.memory[address] | m.memory[static_cast<uint16_t>(address + 1)] << 8);
}
inline void pokeWord(Machine& m, uint16_t address, uint16_t value) {
  m.memory[address] = static_cast<uint8_t>(value);
  m.memory[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}
// The LED byte: bit n = bit 0 of the word at FFE0 + 2n.
inline uint8_t ledByte(const Machine& m) {
  if constexpr (std::endian::native == std::endian::little) {
    // Bit 0 of the low bytes of four words sits at bits 0, 16, 32 and 48 of an 8-byte piece;
    // the multiplication gathers them into bits 45-48 without carries.
    uint64_t low, high;
    std::memcpy(&low, &m.memory[ledWordsAddress], 8);
    std::memcpy(&high, &m.memory[ledWordsAddress + 8], 8);
    constexpr uint64_t bits = 0x0001000100010001, gather = 0x0000200040008001;
    const uint64_t a = ((low & bits) * gather) >> 45 & 0xF;
    const uint64_t b = ((high & bits) * gather) >> 45 & 0xF;
    return static_cast<uint8_t>(a | b << 4);
  } else {
    unsigned byte = 0;
    for (unsigned n = 0; n < 8; ++n) byte |= (m.memory[ledWordsAddress + 2 * n] & 1u) << n;
    return static_cast<uint8_t>(byte);
  }
}

// The eight bytes FFF8-FFFF for each switch nibble, so that sampling is one 8-byte copy.
extern const uint8_t switchWordImages[16][8];

// Switch nibble (bit s = switch s, 1 = closed) into the switch words, 0000 or 0001 each.
inline void storeSwitches(Machine& m, uint8_t nibble) {
  std::memcpy(&m.memory[switchWordsAddress], switchWordImages[nibble & 0xF], 8);
}

}  // namespace vexdb
