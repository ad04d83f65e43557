/*
 * Routes teletype output into one string, opens the board in this process and defines functions
 * from a line of text. The string is shared: each routing call empties it, so a test reads only
 * what came after its last one. The board and the heap are set up on first use and stay for the
 * whole process, while resetLab() clears functions and cells between tests.
 */
#include "tests/gatelab/support.h"

#include <cstring>

#include "board/board.h"
#include "gatelab/expression.h"
#include "gatelab/simulation.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/host/memory/memoryhost.h"
#include "platform/screen.h"
#include "platform/tick.h"
#include "platform/virtualboard.h"

namespace gatelab {

namespace {

std::string text;

void toString(uint8_t c) { text.push_back(static_cast<char>(c)); }
void toScreen(uint8_t c) {
  text.push_back(static_cast<char>(c));
  platform::videoTeletype(c);
}

// LPT1's board, in the memory host's process.
platform::VirtualBoardState* board() {
  // The static runs the lambda once, at the first call: the port is opened before its state is
  // fetched, and later calls return the same pointer.
  static platform::VirtualBoardState* state = [] {
    boardio::openBoard(boardio::findBaseAddress(1), true);
    return platform::openVirtualBoard(1, false);
  }();
  return state;
}

}  // namespace

void captureOutput() {
  text.clear();
  lib::setOutputRoutine({toString});
}

std::string& captured() { return text; }

void outputToScreen() {
  text.clear();
  lib::setOutputRoutine({toScreen});
}

void openTestBoard() { board(); }
uint8_t boardLeds() { return board()->data.load(); }
void setBoardSwitches(uint8_t nibble) { platform::setVirtualSwitches(board(), nibble); }

// Every reading of the clock moves on by 5 ms.
void useFastClock() { platform::memoryhost::setClock(platform::memoryhost::clock(), 5'000'000); }

void resetLab() {
  static bool heapReady = false;
  if (!heapReady) {
    lib::heapInit();
    heapReady = true;
  }
  clearFunctions();
  buildSets();
  ValueCells& cells = labCells();
  std::memset(&cells, 0, sizeof cells);
}

bool defineFunction(const std::string& line, bool store) {
  static char buffer[lib::lineBufferSize];
  // At most size - 1 bytes are copied into a zeroed static buffer, so its last byte stays 0 and
  // ends a line that was cut.
  std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
  lib::textUpcase(buffer);
  lib::OutputRoutine was = lib::getOutputRoutine();
  // captureOutput() empties the shared string, so the test's text is kept here and put back with
  // its routine, whether or not the line is accepted.
  std::string saved = text;
  captureOutput();
  const bool accepted = checkLine(buffer) == CheckResult::Accepted;
  text = saved;
  lib::setOutputRoutine(was);
  if (!accepted) return false;
  fillWorkRecord();
  computeTruthTable(workRecord(), buffer, labCells().current);
  return !store || storeFunction(workRecord(), buffer);
}

uint8_t screenChar(int row, int column) {
  // Each cell is two bytes, character first: in an 80-column row, cell (2,13) starts at (2 * 80 +
  // 13) * 2 = 346 and its attribute is at 347.
  return platform::screenMemory()[(row * platform::screenColumns + column) * 2];
}

uint8_t screenAttr(int row, int column) {
  return platform::screenMemory()[(row * platform::screenColumns + column) * 2 + 1];
}

std::string screenText(int row, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(screenChar(row, column + i)));
  return s;
}

}  // namespace gatelab
