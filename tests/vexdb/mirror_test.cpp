// The switch and LED words meet the board at the start and end of every instruction, on LPT1's
// virtual board: one traced or untraced step at a time, and within a G run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/ports.h"
#include "platform/virtualboard.h"
#include "vexdb/consoleio.h"
#include "vexdb/engine.h"
#include "vexdb/machine.h"

namespace vexdb {

namespace {

class Mirror : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/vexdb-mirror-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    setenv("XDG_RUNTIME_DIR", name, 1);
    lib::heapInit();  // GET reads its line into a heap block
    boardio::openBoard(platform::printerPortBase(1), true);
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
    step(m, consoleIo(), false);
    EXPECT_EQ(m.reg[regAx], c.ax) << "switches " << int(c.closed);
    step(m, consoleIo(), true);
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
lib::InputResult typedInput() {
  if (*typed == 0) return {};
  return {static_cast<uint8_t>(*typed++), true, false, 0};
}

TEST_F(Mirror, WordsWrittenDuringARunAreSampledAndShownAgain) {
  lib::setOutputRoutine({discard});
  lib::setInputRoutine({typedInput});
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
  runOnConsole(m, 0);
  EXPECT_EQ(m.instructionCount, 8);
  EXPECT_EQ(m.reg[regBx], 0x0000);
  EXPECT_EQ(m.reg[regCx], 0x0000);
  EXPECT_EQ(board->data.load(), 0x0D);  // LEDs 0, 2 and 3
  lib::setOutputRoutine(lib::dosOutput);
  lib::setInputRoutine(lib::standardInput);
}

// What the board showed when a PUT line began and when GET read, and at the end.
struct Sighting {
  uint8_t leds;
  uint32_t changes;
};
std::vector<Sighting> sightings;
platform::VirtualBoardState* watched = nullptr;
void see() { sightings.push_back({watched->data.load(), watched->changes.load()}); }
void seeAtPut(uint8_t c) {
  if (c == 'O') see();  // "Output: ..."
}
lib::InputResult seeAtGet() {
  see();
  return {'\r', true, false, 0};  // an empty line: 0000
}

TEST_F(Mirror, WatchersHearOfLedChangesBeforePutAndGetAndAtTheEnd) {
  watched = board;
  lib::setOutputRoutine({seeAtPut});
  lib::setInputRoutine({seeAtGet});
  Machine m;
  load(m, {0x07, 0x01, 0x00,    // load ax, 1
           0x26, 0xE0, 0xFF,    // store ax, [FFE0]   LED 0
           0x26, 0xE2, 0xFF,    // store ax, [FFE2]   LED 1
           0xF8,                // put ax             the board shows 03, its watchers know
           0x07, 0x00, 0x00,    // load ax, 0
           0x26, 0xE0, 0xFF,    // store ax, [FFE0]
           0x26, 0xE1, 0xFF,    // store ax, [FFE1]   LED 1 off too
           0xF6, 0xE4, 0xFF,    // get [FFE4]         00 shown and told; GET's 0000 changes nothing
           0x07, 0x01, 0x00,    // load ax, 1
           0x26, 0xE6, 0xFF,    // store ax, [FFE6]   LED 3
           0xE0});
  pokeWord(m, 0xFFE6, 0x0000);
  driveLeds(m);
  sightings.clear();
  see();
  m.haltFlag = false;
  m.instructionCount = 0;
  runOnConsole(m, 0);
  see();
  ASSERT_EQ(sightings.size(), 4u);
  const uint8_t shown[] = {0x00, 0x03, 0x00, 0x08};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sightings[i].leds, shown[i]) << "sighting " << i;
    if (i > 0) {
      EXPECT_GT(sightings[i].changes, sightings[i - 1].changes) << "sighting " << i;
    }
  }

  // Stores into the LED words that leave the LED byte as it is tell the watchers nothing.
  load(m, {0x07, 0x01, 0x00,    // load ax, 1
           0x26, 0xE6, 0xFF,    // store ax, [FFE6]   LED 3 stays on
           0x26, 0xE7, 0xFF,    // store ax, [FFE7]   the high byte of its word; LED 4 stays off
           0xE0});
  sightings.clear();
  see();
  m.haltFlag = false;
  runOnConsole(m, 0);
  see();
  EXPECT_EQ(sightings[1].leds, 0x08);
  EXPECT_EQ(sightings[1].changes, sightings[0].changes);
  lib::setOutputRoutine(lib::dosOutput);
  lib::setInputRoutine(lib::standardInput);
}

// Code in the switch words, run by T and by G while the switches change at every GET: both
// must see the code as the switches make it before every instruction.
std::vector<uint8_t> switchSchedule;
size_t switchesSet = 0;
std::string printed;
void keepPrinted(uint8_t c) { printed.push_back(static_cast<char>(c)); }
lib::InputResult switchAtGet() {
  if (switchesSet < switchSchedule.size())
    platform::setVirtualSwitches(watched, switchSchedule[switchesSet++]);
  return {'\r', true, false, 0};
}
std::vector<std::string> outputsOf(const std::string& text) {
  std::vector<std::string> values;
  for (size_t at = text.find("Output: "); at != std::string::npos; at = text.find("Output: ", at + 1))
    values.push_back(text.substr(at + 8, 4));
  return values;
}

TEST_F(Mirror, CodeInTheSwitchWordsChangesWithTheSwitches) {
  watched = board;
  lib::setOutputRoutine({keepPrinted});
  lib::setInputRoutine({switchAtGet});
  // 0100 get [2000] (the switches change); goto FFF7; FFF7 load bx, <FFF8>: switch 0's word
  // as the constant; FFFA, FFFC, FFFE: switch 1, 2, 3 as code, 01 (load ax, bx) when closed,
  // 00 (load ax, ax) when open, each followed by a 00; 0000 put ax; sub cx, 1;
  // ifeq cx, dx, 0300; goto 0100
  switchSchedule = {0x0, 0x3, 0x0, 0x4, 0x9, 0xF, 0x2};
  const std::vector<std::string> wanted = {"1234", "0001", "0001", "0000", "0001", "0001", "0000"};
  Machine traced, run;
  for (Machine* m : {&traced, &run}) {
    load(*m, {0xF6, 0x00, 0x20, 0xEF, 0xF7, 0xFF});
    pokeByte(*m, 0xFFF7, 0x0F);
    const uint8_t tail[] = {0xF8, 0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0xEF, 0x00, 0x01};
    for (size_t i = 0; i < sizeof tail; ++i) pokeByte(*m, static_cast<uint16_t>(i), tail[i]);
    pokeByte(*m, 0x0300, 0xE0);
    m->reg[regAx] = 0x1234;
    m->reg[regCx] = static_cast<uint16_t>(switchSchedule.size());
    m->waitStates = 1;
  }
  platform::setVirtualSwitches(board, 0xF);
  switchesSet = 0;
  printed.clear();
  for (unsigned n = 0; n < 1000 && !traced.haltFlag; ++n) step(traced, consoleIo(), true);
  EXPECT_EQ(outputsOf(printed), wanted) << "T";

  platform::setVirtualSwitches(board, 0xF);
  switchesSet = 0;
  printed.clear();
  run.haltFlag = false;
  runOnConsole(run, 0);
  EXPECT_EQ(outputsOf(printed), wanted) << "G";
  EXPECT_EQ(run.ip, 0x0300);
  EXPECT_EQ(run.ip, traced.ip);
  EXPECT_EQ(run.globalCycles, traced.globalCycles);
  EXPECT_EQ(0, std::memcmp(run.reg, traced.reg, sizeof run.reg));
  EXPECT_EQ(0, std::memcmp(run.memory, traced.memory, sizeof run.memory));
  lib::setOutputRoutine(lib::dosOutput);
  lib::setInputRoutine(lib::standardInput);
}

}  // namespace

}  // namespace vexdb
