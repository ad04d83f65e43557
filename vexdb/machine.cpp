// The Machine's start-up state and the switch-word images.
#include "vexdb/machine.h"

#include <cstring>

namespace vexdb {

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

// Word s (bytes 2s, 2s + 1) is 0001 when bit s of the nibble is set.
const uint8_t switchWordImages[16][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // 0000
    {1, 0, 0, 0, 0, 0, 0, 0},  // 0001
    {0, 0, 1, 0, 0, 0, 0, 0},  // 0010
    {1, 0, 1, 0, 0, 0, 0, 0},  // 0011
    {0, 0, 0, 0, 1, 0, 0, 0},  // 0100
    {1, 0, 0, 0, 1, 0, 0, 0},  // 0101
    {0, 0, 1, 0, 1, 0, 0, 0},  // 0110
    {1, 0, 1, 0, 1, 0, 0, 0},  // 0111
    {0, 0, 0, 0, 0, 0, 1, 0},  // 1000
    {1, 0, 0, 0, 0, 0, 1, 0},  // 1001
    {0, 0, 1, 0, 0, 0, 1, 0},  // 1010
    {1, 0, 1, 0, 0, 0, 1, 0},  // 1011
    {0, 0, 0, 0, 1, 0, 1, 0},  // 1100
    {1, 0, 0, 0, 1, 0, 1, 0},  // 1101
    {0, 0, 1, 0, 1, 0, 1, 0},  // 1110
    {1, 0, 1, 0, 1, 0, 1, 0},  // 1111
};

}  // namespace vexdb
