#include "tests/gatelab/support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "board/board.h"
#include "gatelab/expression.h"
#include "gatelab/simulation.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/screen.h"
#include "platform/tick.h"
#include "platform/virtualboard.h"

namespace {

std::string text;

void toString(uint8_t c) { text.push_back(static_cast<char>(c)); }
void toScreen(uint8_t c) {
  text.push_back(static_cast<char>(c));
  platform::videoTeletype(c);
}

char boardFolder[] = "/tmp/gatelab-test-XXXXXX";

pid_t boardOwner = 0;

// At the end of the test program; a death test's child, which ends through exit() too, leaves
// the folder to its parent.
void removeBoardFolder() {
  if (getpid() == boardOwner) std::filesystem::remove_all(boardFolder);
}

platform::VirtualBoardState* board() {
  static platform::VirtualBoardState* state = [] {
    if (mkdtemp(boardFolder) == nullptr) return static_cast<platform::VirtualBoardState*>(nullptr);
    boardOwner = getpid();
    std::atexit(removeBoardFolder);
    setenv("XDG_RUNTIME_DIR", boardFolder, 1);
    openBoard(findBaseAddress(1), true);
    return platform::openVirtualBoard(1, false);
  }();
  return state;
}

uint64_t fastClock() {
  static uint64_t now = 0;
  return now += 5'000'000;
}

}  // namespace

void captureOutput() {
  text.clear();
  setOutputRoutine({toString});
}

std::string& captured() { return text; }

void outputToScreen() {
  text.clear();
  setOutputRoutine({toScreen});
}

void openTestBoard() { board(); }
uint8_t boardLeds() { return board()->data.load(); }
void setBoardSwitches(uint8_t nibble) { platform::setVirtualSwitches(board(), nibble); }

void useFastClock() { platform::setClockSource(fastClock); }

void resetLab() {
  static bool heapReady = false;
  if (!heapReady) {
    heapInit();
    heapReady = true;
  }
  clearFunctions();
  buildSets();
  ValueCells& cells = labCells();
  std::memset(&cells, 0, sizeof cells);
}

bool defineFunction(const std::string& line, bool store) {
  static char buffer[lineBufferSize];
  std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
  textUpcase(buffer);
  OutputRoutine was = getOutputRoutine();
  std::string saved = text;
  captureOutput();
  const bool accepted = checkLine(buffer) == CheckResult::Accepted;
  text = saved;
  setOutputRoutine(was);
  if (!accepted) return false;
  fillWorkRecord();
  computeTruthTable(workRecord(), buffer, labCells().current);
  return !store || storeFunction(workRecord(), buffer);
}

uint8_t screenChar(int row, int column) {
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
