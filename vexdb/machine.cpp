// The Machine's start-up state and its mirror of the lab board.
#include "vexdb/machine.h"

#include <cstring>

#include "board/board.h"

void resetMachine(Machine& m) {
  for (uint16_t& r : m.reg) r = 0;
  m.ip = 0;
  m.waitStates = 0;
  m.globalCycles = 0;
  m.instructionCycles = 0;
  m.instructionCount = 0;
  m.haltFlag = false;
  m.inputEnded = false;
  m.constant = 0;
  std::memset(m.memory, 0xE0, sizeof m.memory);
  pokeWord(m, 0xFFFE, 0x0000);
}

uint8_t ledByte(const Machine& m) {
  unsigned byte = 0;
  for (unsigned n = 0; n < 8; ++n)
    byte |= (m.memory[static_cast<uint16_t>(ledWordsAddress + 2 * n)] & 1u) << n;
  return static_cast<uint8_t>(byte);
}

void storeSwitches(Machine& m, uint8_t nibble) {
  for (unsigned s = 0; s < 4; ++s)
    pokeWord(m, static_cast<uint16_t>(switchWordsAddress + 2 * s), (nibble >> s) & 1);
}

void sampleSwitches(Machine& m) { storeSwitches(m, readSwitches()); }

void driveLeds(const Machine& m) { writeLeds(ledByte(m)); }
