// The function dialogue.
#include "gatelab/dialogue.h"

#include "gatelab/ending.h"
#include "gatelab/expression.h"
#include "gatelab/functions.h"
#include "gatelab/keys.h"
#include "gatelab/simulation.h"
#include "gatelab/textscreen.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"

namespace gatelab {

namespace {

char lineBuffer[lib::lineBufferSize];

// One key press, or false at the end of the input; a cursor or function key counts as one key
// (its scan code in *scan).
bool waitForKey(uint8_t& key, uint8_t* scan = nullptr) {
  const lib::InputResult r = lib::getKey(scan);
  key = r.ch;
  return r.delivered;
}

void showFunctions() {
  clearScreen();
  lib::printMessage("Current Functions:\r\n\n");
  int number = 1;
  for (const FunctionRecord* r = firstFunction(); r != nullptr; r = r->next, ++number) {
    lib::putDecField(static_cast<int16_t>(number), 2);
    lib::printMessage(") ");
    lib::putText(r->text);
    lib::printMessage("\r\n");
  }
  lib::printMessage("\r\n");
  for (int i = 0; i < 51; ++i) lib::putChar(0xC4);
  lib::printMessage("\r\n\n");
}

// The question after each function; false when the input ended before it was answered.
bool offerTruthTable(const FunctionRecord& record) {
  for (;;) {
    lib::printMessage("\r\nDo you wish to see a truth table for this function? (Y/N): ");
    uint8_t scan = 0;
    uint8_t key = 0;
    if (!waitForKey(key, &scan)) return false;
    const uint8_t answer = foldKey(key);
    // A cursor or function key: a wrong key, and the question again.
    if (scan != 0) lib::putChar(7);
    if (answer == 'N') return true;
    if (answer == 'Y') {
      printTruthTable(record);
      lib::printMessage("\r\nPress any key to continue:");
      if (!waitForKey(key)) return false;
      lib::printMessage("\r\n");
      return true;
    }
  }
}

enum class Step : uint8_t { Again, Over, InputEnded };

// Steps 4 to 10 for one function.
Step enterFunction() {
  for (;;) {
    lib::printMessage("Enter new function (blank line quits):\r\n");
    uint16_t code = 0;
    if (!lib::readLineInto(lineBuffer, &code)) return Step::InputEnded;
    lib::textUpcase(lineBuffer);
    if (lib::textLength(lineBuffer) == 0) {
      if (firstFunction() != nullptr) return Step::Over;
      putTextAt(22, 2, "\aYou must enter at least one logic function!");
      putTextAt(23, 2, "Press any key to continue.");
      uint8_t key = 0;
      return waitForKey(key) ? Step::Again : Step::InputEnded;
    }
    if (checkLine(lineBuffer) != CheckResult::Accepted) continue;
    FunctionRecord& work = workRecord();
    fillWorkRecord();
    computeTruthTable(work, lineBuffer, labCells().current);
    if (!offerTruthTable(work)) return Step::InputEnded;
    if (!storeFunction(work, lineBuffer)) {
      endWithMessage("There is no room left to store the function.\r\n");
    }
    return Step::Again;
  }
}

}  // namespace

bool runDialogue() {
  Step step;
  do {
    showFunctions();
    step = enterFunction();
  } while (step == Step::Again);
  return step == Step::Over;
}

}  // namespace gatelab
