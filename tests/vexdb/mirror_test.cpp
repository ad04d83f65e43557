// The switch and LED words meet the board at the start and end of every instruction, on LPT1's
// virtual board: one traced or untraced step at a time, and within a G run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/ports.h"
#include "platform/virtualboard.h"
#include "vexdb/engine.h"
#include "vexdb/machine.h"

namespace {

class Mirror : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/vexdb-mirror-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    setenv("XDG_RUNTIME_DIR", name, 1);
    heapInit();  // GET reads its line into a heap block
    openBoard(platform::printerPortBase(1), true);
    board = platform::openVirtualBoard(1, false);
    ASSERT_NE(board, nullptr);
  }
  static void TearDownTestSuite() {
    platform::closeVirtualBoard(board);
    std::filesystem::remove_all(folder);
  }
  static void load(Machine& m, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) pokeByte(m, static_cast<uint16_t>(0x100 + i), bytes[i]);
    m.ip = 0x100;
  }
  static inline std::string folder;
  static inline platform::VirtualBoardState* board = nullptr;
};

TEST_F(Mirror, SwitchesSampledBeforeAndLedsDrivenAfterEveryStep) {
  Machine m;
  load(m, {0x06, 0xFA, 0xFF,    // load ax, [FFFA]   switch B
           0x26, 0xE0, 0xFF});  // store ax, [FFE0]  LED 0
  struct Case {
    uint8_t closed;
    uint16_t ax;
    uint8_t leds;
  };
  const Case cases[] = {{0x2, 1, 0x01}, {0xD, 0, 0x00}, {0xF, 1, 0x01}};
  for (const Case& c : cases) {
    platform::setVirtualSwitches(board, c.closed);
    m.ip = 0x100;
    step(m, false);
    EXPECT_EQ(m.reg[regAx], c.ax) << "switches " << int(c.closed);
    step(m, true);
    EXPECT_EQ(board->data.load(), c.leds) << "switches " << int(c.closed);
  }

  // A plain write of an LED word reaches the board only when the LEDs are driven next.
  pokeWord(m, 0xFFEE, 0x0001);
  EXPECT_EQ(board->data.load(), 0x01);
  driveLeds(m);
  EXPECT_EQ(board->data.load(), 0x81);
}

std::string discarded;
void discard(uint8_t c) { discarded.push_back(static_cast<char>(c)); }
const char* typed = "";
InputResult typedInput() {
  if (*typed == 0) return {};
  return {static_cast<uint8_t>(*typed++), true, false, 0};
}

TEST_F(Mirror, WordsWrittenDuringARunAreSampledAndShownAgain) {
  setOutputRoutine(discard);
  setInputRoutine(typedInput);
  platform::setVirtualSwitches(board, 0x0);
  Machine m;
  // Switch words written by the program itself and plain writes before the run (as E makes them)
  // are overwritten at the next sampling; LED words written by STORE (also as the high byte of a
  // word at FFDF) and by GET show at the end of that instruction, here seen at the HALT.
  pokeWord(m, 0xFFFC, 0x5555);
  pokeWord(m, 0xFFE6, 0x0001);
  load(m, {0x07, 0x34, 0x12,    // load ax, 1234
           0x26, 0xFA, 0xFF,    // store ax, [FFFA]   a switch word
           0x0E, 0xFA, 0xFF,    // load bx, [FFFA]    sampled again: 0000
           0x16, 0xFC, 0xFF,    // load cx, [FFFC]    0000, not 5555
           0x07, 0x00, 0x01,    // load ax, 0100
           0x26, 0xDF, 0xFF,    // store ax, [FFDF]   FFE0 = 01: LED 0
           0xF6, 0xE4, 0xFF,    // get [FFE4]         0001: LED 2
           0xE0});
  typed = "1\r";
  m.haltFlag = false;
  m.instructionCount = 0;
  runProgram(m);
  EXPECT_EQ(m.instructionCount, 8);
  EXPECT_EQ(m.reg[regBx], 0x0000);
  EXPECT_EQ(m.reg[regCx], 0x0000);
  EXPECT_EQ(board->data.load(), 0x0D);  // LEDs 0, 2 and 3
  setOutputRoutine(dosOutput);
  setInputRoutine(standardInput);
}

}  // namespace
