// Propagation, the display on the in-memory screen and the lab board, the poll and the clock
// pulse, and the variable screen.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "gatelab/dialogue.h"
#include "gatelab/gatelab.h"
#include "gatelab/keys.h"
#include "gatelab/simulation.h"
#include "gatelab/textscreen.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "platform/render.h"
#include "platform/host/memory/memoryhost.h"
#include "platform/screen.h"
#include "platform/tick.h"
#include "tests/gatelab/support.h"

namespace gatelab {

namespace {

// ---- scripted keys and input ----

std::deque<uint16_t> keys;
std::vector<std::string> snapshots;  // what the screen showed when each key was taken
std::string (*snapshot)() = nullptr;

bool scriptedWaiting() { return !keys.empty(); }
uint16_t scriptedRead() {
  if (snapshot != nullptr) snapshots.push_back(snapshot());
  if (keys.empty()) return 27;  // a script that runs out stops the simulation
  uint16_t key = keys.front();
  keys.pop_front();
  return key;
}
void noPause() {}

std::deque<uint8_t> typed;
lib::InputResult scriptedInput() {
  lib::InputResult r;
  if (typed.empty()) return r;
  r.ch = typed.front();
  r.delivered = true;
  typed.pop_front();
  return r;
}

uint8_t cell(char letter) { return labCells().current[letter == '#' ? 0 : letter - 'A' + 1]; }
void setCell(char letter, uint8_t value) {
  uint8_t index = static_cast<uint8_t>(letter == '#' ? 0 : letter - 'A' + 1);
  labCells().current[index] = value;
  labCells().next[index] = value;
}

// The letter row as a string: the letter where its cell shows 1, '.' where it shows 0.
std::string letterRow() {
  std::string s;
  for (int i = 0; i < 27; ++i) {
    const int column = i == 0 ? 13 : 13 + 2 * i;
    s.push_back(screenAttr(2, column) == 0x5F ? static_cast<char>(screenChar(2, column)) : '.');
  }
  return s;
}

std::string ledRow() { return screenText(5, 4, 16); }

class Simulation : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLab();
    platform::screenResetForTest();
    outputToScreen();
    useFastClock();
    setLoopCount(10);
    keys.clear();
    typed.clear();
    snapshots.clear();
    snapshot = nullptr;
    setKeySource({scriptedWaiting, scriptedRead, noPause});
    openTestBoard();
    lib::setInputRoutine({scriptedInput});
  }
  void settle() { propagate(labCells(), firstFunction()); }
  // One ENTER as the simulation loop gives it: the poll inverts the clock, the pulse runs, the
  // loop propagates again with the clock low.
  void pressEnter() {
    keys = {13};
    ASSERT_EQ(poll(InputMode::Simulation), PollResult::Clock);
    clockPulse();
    settle();
  }
};

TEST_F(Simulation, ChainSettlesInOnePropagationInAnyEntryOrder) {
  const std::vector<std::vector<std::string>> orders = {
      {"X = W", "Y = X", "Z = Y", "W = A"},
      {"W = A", "X = W", "Y = X", "Z = Y"},
      {"Z = Y", "Y = X", "X = W", "W = A"},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    resetLab();
    for (const std::string& line : order) ASSERT_TRUE(defineFunction(line));
    std::memset(&labCells(), 0, sizeof(ValueCells));
    setCell('A', 1);
    settle();
    for (char c : {'W', 'X', 'Y', 'Z'}) EXPECT_EQ(cell(c), 1) << c;
    setCell('A', 0);
    settle();
    for (char c : {'W', 'X', 'Y', 'Z'}) EXPECT_EQ(cell(c), 0) << c;
  }
}

TEST_F(Simulation, FlipFlopTakesAAtEachEnter) {
  ASSERT_TRUE(defineFunction("E = #'A + #E"));
  ASSERT_TRUE(defineFunction("F = #E + #'F"));
  std::memset(&labCells(), 0, sizeof(ValueCells));
  settle();
  for (uint8_t a : {1, 1, 0, 1, 0, 0}) {
    SCOPED_TRACE(static_cast<int>(a));
    setCell('A', a);
    pressEnter();
    EXPECT_EQ(cell('F'), a);
    EXPECT_EQ(cell('#'), 0);
    // A changes afterwards: neither E nor F follows until the next ENTER.
    keys = {'a', 27};
    ASSERT_EQ(poll(InputMode::Simulation), PollResult::Stop);
    EXPECT_EQ(cell('A'), a ^ 1);
    EXPECT_EQ(cell('F'), a);
  }
}

TEST_F(Simulation, SelfFeedbackEndsWhereItStarted) {
  struct Case {
    const char* line;
    uint8_t start;
  };
  const Case cases[] = {{"E = E'# + E#'", 0}, {"E = E'# + E#'", 1}, {"W = W'", 0}, {"W = W'", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " from " + std::to_string(c.start));
    resetLab();
    ASSERT_TRUE(defineFunction(c.line));
    const char name = c.line[0];
    std::memset(&labCells(), 0, sizeof(ValueCells));
    setCell(name, c.start);
    settle();
    EXPECT_EQ(cell(name), c.start);
    pressEnter();
    EXPECT_EQ(cell(name), c.start);
  }
}

TEST_F(Simulation, OtherCellsKeepTheirValues) {
  ASSERT_TRUE(defineFunction("W = A"));
  std::memset(&labCells(), 0, sizeof(ValueCells));
  setCell('Q', 1);
  labCells().current[27] = labCells().next[27] = 1;
  settle();
  EXPECT_EQ(cell('Q'), 1);
  EXPECT_EQ(labCells().current[27], 1);
  EXPECT_EQ(cell('W'), 0);
}

TEST_F(Simulation, DisplayCellsAndAttributes) {
  uint8_t current[cellCount] = {};
  current[1] = 1;   // A
  current[5] = 1;   // E: the top bar only
  current[23] = 1;  // W
  current[26] = 1;  // Z
  drawDisplay(current);
  EXPECT_EQ(letterRow(), ".A...E.................W..Z");
  EXPECT_EQ(screenChar(2, 13), '#');
  EXPECT_EQ(screenChar(2, 65), 'Z');
  EXPECT_EQ(screenAttr(2, 17), 0x1F);
  EXPECT_EQ(screenChar(1, 8), 0xDA);
  EXPECT_EQ(screenChar(1, 71), 0xBF);
  EXPECT_EQ(screenChar(3, 8), 0xC0);
  EXPECT_EQ(screenChar(2, 71), 0xB3);
  EXPECT_EQ(screenText(4, 40, 33), "Seven Segment Display Simulation:");
  EXPECT_EQ(screenText(4, 4, 15), "LED Simulation:");
  EXPECT_EQ(ledRow(), "(*) ( ) ( ) (*) ");
  const char* digit[] = {"---", "     ", "     ", "   ", "     ", "     ", "   "};
  EXPECT_EQ(screenText(5, 54, 3), digit[0]);
  for (int row = 6; row <= 11; ++row) EXPECT_EQ(screenText(row, 53, 5), "     ") << row;
  uint8_t row = 0, column = 0;
  platform::videoGetCursor(row, column);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 0);

  // All seven segments lit, then dark again over the lit picture.
  for (int c = 5; c <= 11; ++c) current[c] = 1;
  drawDisplay(current);
  const char* eight[] = {" --- ", "|   |", "|   |", " --- ", "|   |", "|   |", " --- "};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(screenText(5 + r, 53, 5), eight[r]) << r;
  std::memset(current, 0, sizeof current);
  drawDisplay(current);
  for (int r = 0; r < 7; ++r) EXPECT_EQ(screenText(5 + r, 53, 5), "     ") << r;
  EXPECT_EQ(ledRow(), "( ) ( ) ( ) ( ) ");
}

TEST_F(Simulation, LedByteReachesTheBoard) {
  struct Case {
    const char* ones;
    uint8_t byte;
  };
  const Case cases[] = {{"ADW", 0x98}, {"", 0x00}, {"Z", 0x01}, {"BCXY", 0x66}, {"EFGH", 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ones);
    uint8_t current[cellCount] = {};
    for (const char* p = c.ones; *p != '\0'; ++p) current[*p - 'A' + 1] = 1;
    EXPECT_EQ(ledByte(current), c.byte);
    drawDisplay(current);
    EXPECT_EQ(boardLeds(), c.byte);
  }
}

TEST_F(Simulation, InputKeyRedrawsWithoutPropagating) {
  ASSERT_TRUE(defineFunction("W = A'"));
  std::memset(&labCells(), 0, sizeof(ValueCells));
  settle();
  drawDisplay(labCells().current);
  EXPECT_EQ(ledRow(), "(*) ( ) ( ) ( ) ");
  keys = {'a', 27};
  ASSERT_EQ(poll(InputMode::Simulation), PollResult::Stop);
  EXPECT_EQ(letterRow(), ".A.....................W...");
  EXPECT_EQ(ledRow(), "(*) ( ) ( ) ( ) ");
  EXPECT_EQ(boardLeds(), 0x18);
  pressEnter();
  drawDisplay(labCells().current);
  EXPECT_EQ(letterRow(), ".A.........................");
  EXPECT_EQ(boardLeds(), 0x10);
}

TEST_F(Simulation, HardwareModeReadsTheSwitchesContinuously) {
  ASSERT_TRUE(defineFunction("W = A"));
  std::memset(&labCells(), 0, sizeof(ValueCells));
  setBoardSwitches(0x9);  // A and D closed
  keys = {'x', 'b', 27};  // a key that only redraws, an input key the switches overrule
  snapshot = [] { return std::string(1, static_cast<char>(boardLeds())); };
  ASSERT_EQ(poll(InputMode::Hardware), PollResult::Stop);
  EXPECT_EQ(cell('A'), 1);
  EXPECT_EQ(cell('B'), 0);
  EXPECT_EQ(cell('D'), 1);
  EXPECT_EQ(labCells().next[4], 1);
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(snapshots[1][0]), 0x90);  // after the redraw of 'x'
  EXPECT_EQ(static_cast<uint8_t>(snapshots[2][0]), 0xB0);  // 'b' inverted B until the next read
  setBoardSwitches(0);
}

TEST_F(Simulation, RunWithModeQuestionListPulseAndEscape) {
  for (char name = 'E'; name <= 'Z'; ++name) {
    ASSERT_TRUE(defineFunction(std::string(1, name) + " = A"));
  }
  std::memset(&labCells(), 0, sizeof(ValueCells));
  typed = {'x', '?', 's'};
  keys = {'a', 13, 27};
  runSimulation();
  // The question, asked again with a bell after each wrong key.
  size_t bells = 0;
  for (char c : captured()) bells += c == '\a';
  EXPECT_EQ(bells, 2u);
  // The function list from row 12 stops once the cursor reaches row 21.
  EXPECT_EQ(screenText(9, 0, 10), "Functions:");
  EXPECT_EQ(screenText(10, 0, 10), "----------");
  for (int row = 12; row <= 20; ++row) {
    EXPECT_EQ(screenText(row, 0, 6), std::string(1, static_cast<char>('E' + row - 12)) + " = A ")
        << row;
  }
  EXPECT_EQ(screenText(21, 0, 6), "      ");
  EXPECT_EQ(screenText(22, 2, 40), "Pressing ENTER toggles the clock signal.");
  EXPECT_EQ(screenText(23, 2, 35), "Pressing ESC terminates simulation.");
  // A was set and clocked in: every function is 1; the waveform is flat again.
  for (char c = 'E'; c <= 'Z'; ++c) EXPECT_EQ(cell(c), 1) << c;
  EXPECT_EQ(cell('#'), 0);
  EXPECT_EQ(screenText(1, 1, 3), "   ");
  EXPECT_EQ(screenText(2, 1, 3), "\xC4\xC4\xC4");
  EXPECT_EQ(boardLeds(), 0x1F);
}

std::vector<std::string> waveform;

// The fast clock that also records every new picture of the waveform corner.
uint64_t watchingClock() {
  static uint64_t now = 0;
  std::string picture = screenText(1, 1, 3) + "/" + screenText(2, 1, 3);
  if (waveform.empty() || waveform.back() != picture) waveform.push_back(picture);
  return now += 5'000'000;
}

TEST_F(Simulation, ClockPulseDrawsTheWaveformRightToLeft) {
  ASSERT_TRUE(defineFunction("E = #"));
  std::memset(&labCells(), 0, sizeof(ValueCells));
  putTextAt(2, 1, "\xC4\xC4\xC4");
  waveform.clear();
  platform::memoryhost::setClockFunction(watchingClock);
  clockPulse();
  watchingClock();
  useFastClock();
  const std::vector<std::string> expected = {
      "  \xDA/\xC4\xC4\xD9",      " \xDA\xBF/\xC4\xD9\xC0", "\xDA\xBF /\xD9\xC0\xC4",
      "\xBF  /\xC0\xC4\xC4",     "   /\xC4\xC4\xC4",
  };
  // The first delay step starts after the clock-high level is drawn.
  ASSERT_GE(waveform.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(waveform.begin() + (waveform.size() - expected.size()),
                                     waveform.end()),
            expected);
  EXPECT_EQ(cell('#'), 0);
  EXPECT_EQ(cell('E'), 1);  // evaluated with the clock high, not yet propagated low
}

TEST_F(Simulation, DelayStepLastsFourTicks) {
  for (uint16_t count : {uint16_t{0}, uint16_t{3}, uint16_t{60000}}) {
    SCOPED_TRACE(count);
    setLoopCount(count);
    const uint16_t before = platform::tickCount();
    delayStep();
    const uint16_t elapsed = static_cast<uint16_t>(platform::tickCount() - before);
    EXPECT_GE(elapsed, 4);  // four boundaries
    EXPECT_LE(elapsed, 8);  // at most one more tick per round for the runs
  }
}

// ---- variable screen ----

TEST_F(Simulation, VariableScreenInvertsLetters) {
  struct Case {
    std::deque<uint16_t> keys;
    const char* ones;  // the cells left at 1
  };
  const Case cases[] = {
      {{'e', 'e', 13}, ""},
      {{'e', 13}, "E"},
      {{'A', 'z', '1', 0x4800, 13}, "AZ"},
  };
  for (const Case& c : cases) {
    std::memset(&labCells(), 0, sizeof(ValueCells));
    keys = c.keys;
    runVariableScreen();
    std::string ones;
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (cell(l)) ones.push_back(l);
    }
    EXPECT_EQ(ones, c.ones);
    for (int i = 0; i < 26; ++i) {
      const uint8_t expected = i < 4 ? screenSettings.letterAttribute
                               : cell(static_cast<char>('A' + i)) ? screenSettings.highlightAttribute
                                                                  : screenSettings.normalAttribute;
      EXPECT_EQ(screenAttr(18, 14 + 2 * i), expected) << static_cast<char>('A' + i);
      EXPECT_EQ(screenChar(18, 14 + 2 * i), 'A' + i);
    }
  }
  EXPECT_EQ(screenText(2, 31, 20), "Initialize Variables");
  EXPECT_EQ(screenText(21, 25, 26), "A = initial value is zero.");
  EXPECT_EQ(screenAttr(21, 25), 0x1F);
  EXPECT_EQ(screenAttr(22, 25), 0x5F);
  EXPECT_EQ(screenText(23, 25, 40), "Press ENTER after setting initial values");
}

// The SGR a terminal gets for one cell in `attribute`.
std::string shownAs(uint8_t c, uint8_t attribute, platform::ColourKind colour) {
  uint8_t cells[platform::screenBytes] = {};
  platform::RenderState state{};
  platform::renderInvalidate(state);
  const platform::Frame frame{cells, 25, 0, colour, 25, 80, false};
  std::string out;
  platform::renderFrame(state, frame, out);
  cells[0] = c;
  cells[1] = attribute;
  out.clear();
  platform::renderFrame(state, frame, out);
  return out;
}

// A monochrome display shows intensity and reverse video only: the simulation's letter row and
// the legend show a variable's 1 in the highlight attribute, its 0 in the normal one, and a
// monochrome terminal draws the two differently, cell by cell.
TEST_F(Simulation, MonochromeShowsWhichVariablesAreOne) {
  platform::screenSetMonochromeForTest(true);
  detectDisplay();
  std::memset(&labCells(), 0, sizeof(ValueCells));
  keys = {'e', 'z', 13};
  runVariableScreen();
  EXPECT_EQ(screenAttr(18, 14), 0x07);  // A in the letter attribute
  EXPECT_EQ(screenAttr(18, 22), 0x70);  // E highlighted
  EXPECT_EQ(screenAttr(18, 24), 0x0F);  // F normal
  EXPECT_EQ(screenAttr(21, 25), 0x0F);  // the legend's zero
  EXPECT_EQ(screenAttr(22, 25), 0x70);  // the legend's one
  setCell('#', 1);
  setCell('B', 1);
  drawDisplay(labCells().current);
  const std::string one = shownAs('A', 0x70, platform::ColourKind::Monochrome);
  const std::string zero = shownAs('A', 0x0F, platform::ColourKind::Monochrome);
  EXPECT_NE(one, zero);
  for (int i = 0; i < 27; ++i) {
    const char letter = i == 0 ? '#' : static_cast<char>('A' + i - 1);
    const uint8_t column = static_cast<uint8_t>(i == 0 ? 13 : 13 + 2 * i);
    const bool isOne = letter == '#' || letter == 'B' || letter == 'E' || letter == 'Z';
    EXPECT_EQ(screenChar(2, column), letter);
    EXPECT_EQ(shownAs('A', screenAttr(2, column), platform::ColourKind::Monochrome),
              isOne ? one : zero)
        << letter;
  }
  platform::screenSetMonochromeForTest(false);
  detectDisplay();
}

TEST_F(Simulation, DialogueWithoutRoomForAFunctionEndsWithAMessage) {
  auto run = [] {
    while (lib::heapAlloc(16) != nullptr) {
    }
    typed = {'E', ' ', '=', ' ', 'A', '\r', 'n', '\r'};  // stored, the blank line would return
    runDialogue();
  };
  // The message goes to the screen; standard error stays empty.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^$");
}

TEST_F(Simulation, CtrlCInTheSimulationIsTheBreak) {
  auto run = [] {
    keys = {'a', 3};
    poll(InputMode::Simulation);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(130), "");
}

TEST_F(Simulation, VariableScreenCtrlCEndsAtOnce) {
  auto run = [] {
    keys = {'w', 3};
    runVariableScreen();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(130), "");
}

}  // namespace

}  // namespace gatelab
