// The logic simulation and its displays.
#include "gatelab/simulation.h"

#include <cstring>

#include "board/board.h"
#include "gatelab/ending.h"
#include "gatelab/keys.h"
#include "gatelab/textscreen.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/tick.h"

namespace gatelab {

namespace {

// The module's state: the lab's value cells and the delay loop's calibration.
struct Simulation {
  // Runs the entered functions as a clocked circuit, with the clock in cell 0 and A to Z in cells
  // 1 to 26. The main loop propagates, draws, polls for a key and pulses the clock until ESC.
  // Propagation reads the current cells, writes the next cells and copies them back, so an input
  // has to be set in both. calibrateDelay must run before the first pulse, because delayStep takes
  // its count and port from this shared state.
  ValueCells cells;
  uint16_t iterationsPerTick = 0;
  uint16_t delayPort = 0;
};
Simulation simulation;

uint8_t cellOfLetter(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

// A value put only in current would last one sweep: the copy at the end of the sweep would bring
// the old one back from next.
void setBoth(uint8_t cell, uint8_t value) {
  simulation.cells.current[cell] = value;
  simulation.cells.next[cell] = value;
}

void invertBoth(uint8_t cell) {
  setBoth(cell, static_cast<uint8_t>(simulation.cells.current[cell] ^ 1));
}

struct Segment {
  char cell;
  uint8_t row;
  uint8_t column;
  bool vertical;  // two rows of "|" instead of one "---"
};

// Top, upper left, upper right, middle, lower left, lower right, bottom.
constexpr Segment segments[] = {
    {'E', 5, 54, false}, {'F', 6, 53, true},  {'G', 6, 57, true},  {'H', 8, 54, false},
    {'I', 9, 53, true},  {'J', 9, 57, true},  {'K', 11, 54, false},
};

void drawSegment(const Segment& s, bool lit) {
  if (s.vertical) {
    putTextAt(s.row, s.column, lit ? "|" : " ");
    putTextAt(static_cast<uint8_t>(s.row + 1), s.column, lit ? "|" : " ");
  } else {
    putTextAt(s.row, s.column, lit ? "---" : "   ");
  }
}

// One loop iteration's port reads; the values only pace the loop.
void readPortFourTimes(uint16_t port) {
  for (int i = 0; i < 4; ++i) static_cast<void>(platform::portIn(port));
}

// Returns just after a tick begins, so that what follows starts on a boundary and not partway
// through a tick.
void waitTickChange() { platform::waitForTickChange(platform::tickCount()); }

void drawFunctionList() {
  putTextAt(9, 0, "Functions:");
  putTextAt(10, 0, "----------");
  setCursor(12, 0);
  for (const FunctionRecord* r = firstFunction(); r != nullptr; r = r->next) {
    lib::putText(r->text);
    lib::putNewline();
    uint8_t row = 0;
    uint8_t column = 0;
    platform::videoGetCursor(row, column);
    // The list is cut once the cursor reaches row 21, since the key hints go on rows 22 and 23.
    // Reading the row back takes in whatever rows a text used.
    if (row >= 21) break;
  }
}

InputMode askMode() {
  for (;;) {
    putTextAt(5, 5, "Do you want to use the experimental hardware or simulate it? (H/S): ");
    lib::InputResult key = lib::getKey();  // a cursor or function key is one wrong key
    if (!key.delivered) endAtInputEnd();
    uint8_t c = foldKey(key.ch);
    if (c == 'H') return InputMode::Hardware;
    if (c == 'S') return InputMode::Simulation;
    // Sounds the bell; the loop then asks again in the same place.
    lib::putChar(0x07);
  }
}

}  // namespace

ValueCells& labCells() { return simulation.cells; }

void propagate(ValueCells& v, const FunctionRecord* first) {
  // A value moves one function further per sweep, so a chain of three functions needs three sweeps
  // to settle. Feedback need not settle: X = X' flips each sweep and, after 32, is back where it
  // began.
  for (int sweep = 0; sweep < 32; ++sweep) {
    for (const FunctionRecord* r = first; r != nullptr; r = r->next) {
      // The clock weighs 16 and cells[3] down to cells[0] weigh 8, 4, 2 and 1. With the clock,
      // cells[2] and cells[0] at 1, the index is 16 + 4 + 1 = 21. The masks keep it within 0 to
      // 31.
      unsigned index = (v.current[0] & 1u) * 16 + (v.current[r->cells[3] % cellCount] & 1u) * 8 +
                       (v.current[r->cells[2] % cellCount] & 1u) * 4 +
                       (v.current[r->cells[1] % cellCount] & 1u) * 2 +
                       (v.current[r->cells[0] % cellCount] & 1u);
      v.next[r->name % cellCount] = r->truth[index];
    }
    // Copying only after the whole list has been evaluated makes the result independent of the
    // order of the functions.
    std::memcpy(v.current, v.next, sizeof v.current);
  }
}

// With only A and W at 1, bits 4 and 3 are set and the byte is 0x10 + 0x08 = 0x18.
uint8_t ledByte(const uint8_t* current) {
  static constexpr char order[8] = {'Z', 'Y', 'X', 'W', 'A', 'B', 'C', 'D'};  // bit 0 up
  uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (current[cellOfLetter(order[bit])] & 1) byte = static_cast<uint8_t>(byte | (1u << bit));
  }
  return byte;
}

void drawDisplay(const uint8_t* current) {
  drawBox(1, 3, 8, 71);
  const auto valueAttribute = [](uint8_t value) {
    return value ? screenSettings.oneAttribute : screenSettings.zeroAttribute;
  };
  putCharAttr(2, 13, '#', valueAttribute(current[0]));
  for (int i = 0; i < 26; ++i) {
    putCharAttr(2, static_cast<uint8_t>(15 + 2 * i), static_cast<uint8_t>('A' + i),
                valueAttribute(current[1 + i]));
  }
  putTextAt(4, 40, "Seven Segment Display Simulation:");
  for (const Segment& s : segments) drawSegment(s, current[cellOfLetter(s.cell)] != 0);
  putTextAt(4, 4, "LED Simulation:");
  setCursor(5, 4);
  for (const char* led = "WXYZ"; *led != '\0'; ++led) {
    lib::putText(current[cellOfLetter(*led)] ? "(*) " : "( ) ");
  }
  boardio::writeLeds(ledByte(current));
  parkCursor();
}

uint16_t calibrateDelay(uint16_t port) {
  simulation.delayPort = port;
  // Starting on a boundary makes the count cover a whole tick instead of the rest of one.
  waitTickChange();
  const uint16_t start = platform::tickCount();
  uint16_t count = 0;
  do {
    readPortFourTimes(port);
    // The count wraps at 65536: a tick of 70000 iterations is stored as 4464.
    ++count;
  } while (platform::tickCount() == start);
  simulation.iterationsPerTick = count;
  return count;
}

uint16_t loopCount() { return simulation.iterationsPerTick; }
void setLoopCount(uint16_t count) { simulation.iterationsPerTick = count; }

// Four rounds of a tick boundary and a calibrated run. Where a tick holds more iterations than
// 16 bits count, the runs are short and the four boundaries alone make the step last about four
// ticks.
void delayStep() {
  for (int round = 0; round < 4; ++round) {
    waitTickChange();
    // A count of 0 runs no iterations and leaves just the wait for the boundary.
    for (uint16_t i = 0; i != simulation.iterationsPerTick; ++i)
      readPortFourTimes(simulation.delayPort);
  }
}

PollResult poll(InputMode mode) {
  for (;;) {
    if (mode == InputMode::Hardware) {
      const uint8_t nibble = boardio::readSwitches();
      // Bit 0 is A and bit 3 is D, so a nibble of 5 sets A and C to 1 and B and D to 0. The screen
      // shows the change only when a key causes a redraw.
      for (uint8_t s = 0; s < 4; ++s) setBoth(static_cast<uint8_t>(1 + s), (nibble >> s) & 1);
    }
    if (!keyIsWaiting()) {
      pauseWithoutKey();
      continue;
    }
    const uint8_t c = foldKey(static_cast<uint8_t>(takeKey() & 0xFF));
    if (c >= 'A' && c <= 'D') {
      // In hardware mode the next pass writes the switch value over this one.
      invertBoth(cellOfLetter(static_cast<char>(c)));
    } else if (c == keyEnter) {
      // clockPulse begins by clearing cell 0, so the inverted clock is shown but no function is
      // evaluated with it.
      invertBoth(0);
      drawDisplay(simulation.cells.current);
      return PollResult::Clock;
    } else if (c == keyEscape) {
      return PollResult::Stop;
    } else if (c == keyBreak) {
      // Ctrl-C quits at any time, as the break would at the display's next console output.
      platform::endProgram(platform::exitBreak);
    }
    // No propagation happens here, so function outputs keep their old values until the next pulse.
    drawDisplay(simulation.cells.current);
  }
}

void clockPulse() {
  // The circuit settles with the clock low first, and that result is the state from which the high
  // phase starts.
  setBoth(0, 0);
  propagate(simulation.cells, firstFunction());
  drawDisplay(simulation.cells.current);
  // The pulse moves left from column 3 to column 1, a step per delay, with blanks and line pieces
  // covering its trail. These columns lie left of the display's box, which starts at column 8.
  putTextAt(1, 3, "\xDA");
  putTextAt(2, 3, "\xD9");
  setBoth(0, 1);
  propagate(simulation.cells, firstFunction());
  drawDisplay(simulation.cells.current);
  delayStep();
  putTextAt(1, 2, "\xDA\xBF");
  putTextAt(2, 2, "\xD9\xC0");
  delayStep();
  putTextAt(1, 1, "\xDA\xBF ");
  putTextAt(2, 1, "\xD9\xC0\xC4");
  delayStep();
  putTextAt(1, 1, "\xBF ");
  putTextAt(2, 1, "\xC0\xC4");
  delayStep();
  putTextAt(1, 1, "  ");
  putTextAt(2, 1, "\xC4\xC4");
  // The low clock takes effect on the functions at the propagation that opens the next round of
  // runSimulation.
  setBoth(0, 0);
}

void runSimulation() {
  clearScreen();
  putTextAt(2, 20, "Logic Simulation");
  drawBox(1, 3, 16, 40);
  const InputMode mode = askMode();
  clearScreen();
  drawFunctionList();
  putTextAt(22, 2, "Pressing ENTER toggles the clock signal.");
  putTextAt(23, 2, "Pressing ESC terminates simulation.");
  for (;;) {
    propagate(simulation.cells, firstFunction());
    drawDisplay(simulation.cells.current);
    const PollResult result = poll(mode);
    // Lays the flat line again, so that each pulse starts from a clean trace.
    putTextAt(2, 1, "\xC4\xC4\xC4");
    if (result == PollResult::Stop) return;
    clockPulse();
  }
}

}  // namespace gatelab
