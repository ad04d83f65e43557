// Random Vexa machines for the engine's tests: plain memory of random bytes and code regions
// near 0000, in FFC0-FFFF (the LED and switch words, the wrap) and elsewhere, whose jumps and
// registers point into the regions.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "vexdb/isa.h"
#include "vexdb/machine.h"

namespace vexdb::enginetest {

inline uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

inline // A random machine: plain memory of random bytes, code regions of instructions that mostly go
// on (few HALTs and refusals), whose jumps and registers point into the regions.
Machine randomMachine(std::mt19937_64& rng) {
  Machine m;
  for (auto& byte : m.memory) byte = static_cast<uint8_t>(rng());
  std::vector<uint16_t> starts = {static_cast<uint16_t>(rng() % 0x40), 0xFFC0,
                                  static_cast<uint16_t>(0x100 + rng() % 0xFE00)};
  auto anywhereInCode = [&] {
    const uint16_t start = starts[rng() % starts.size()];
    return static_cast<uint16_t>(start + rng() % 0x40);
  };
  for (uint16_t start : starts) {
    uint16_t at = start;
    for (int n = 0; n < 28; ++n) {
      uint8_t byte;
      const unsigned pick = rng() % 100;
      if (pick < 50) {  // load, store, add, sub in any mode (a store never immediate)
        byte = static_cast<uint8_t>(rng() % 0x80);
        if (opcodeOf(byte) == opStore && modeOf(byte) == modeImmediate) byte ^= 1;
      } else if (pick < 72) {  // a compare of two registers
        byte = encodeInstruction(static_cast<uint8_t>(opIfeq + rng() % 3),
                                 static_cast<uint8_t>(rng() % 4), static_cast<uint8_t>(rng() % 4));
      } else if (pick < 88) {
        byte = encodeInstruction(opSpecial, spGoto, modeImmediate);
      } else if (pick < 92) {
        byte = encodeInstruction(opSpecial, spGoto, static_cast<uint8_t>(rng() % 7));
      } else if (pick < 96) {
        byte = encodeInstruction(opSpecial, static_cast<uint8_t>(spGet + rng() % 2),
                                 static_cast<uint8_t>(rng() % 8));
      } else {
        byte = static_cast<uint8_t>(rng());  // anything, refusals and HALTs among them
      }
      pokeByte(m, at, byte);
      if (hasConstant(byte)) {
        const bool jumps = isCompare(opcodeOf(byte)) || kindOf(byte) == kindGoto;
        const uint16_t constant =
            jumps || rng() % 3 == 0 ? anywhereInCode() : static_cast<uint16_t>(rng());
        pokeWord(m, static_cast<uint16_t>(at + 1), constant);
      }
      at = static_cast<uint16_t>(at + instructionLength(byte));
    }
  }
  for (uint16_t& r : m.reg) r = rng() % 2 ? anywhereInCode() : static_cast<uint16_t>(rng());
  const uint16_t waits[] = {0, 0, 1, 2, 7, 0xFFFF};
  m.waitStates = waits[rng() % 6];
  m.globalCycles = static_cast<uint16_t>(rng());
  m.ip = anywhereInCode();
  return m;
}

}  // namespace vexdb::enginetest
