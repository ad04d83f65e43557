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

namespace {

// Alternates between listing the stored functions and taking one more definition, until a blank
// line comes with at least one function stored. A typed line stays in one shared buffer while it
// is upper-cased, checked, turned into the work record and its truth table, and finally copied
// into the list. The check must come before the fill, because fillWorkRecord takes over the name
// and operands that checkLine left behind.
char lineBuffer[lineBufferSize];

// One key press; a cursor or function key counts as one key (its scan code in *scan).
uint8_t waitForKey(uint8_t* scan = nullptr) {
  InputResult key = getKey(scan);
  if (!key.delivered) endAtInputEnd();
  return key.ch;
}

void showFunctions() {
  clearScreen();
  printMessage("Current Functions:\r\n\n");
  int number = 1;
  for (const FunctionRecord* r = firstFunction(); r != nullptr; r = r->next, ++number) {
    putDecField(static_cast<int16_t>(number), 2);
    printMessage(") ");
    putText(r->text);
    printMessage("\r\n");
  }
  printMessage("\r\n");
  for (int i = 0; i < 51; ++i) putChar(0xC4);
  printMessage("\r\n\n");
}

void offerTruthTable(const FunctionRecord& record) {
  for (;;) {
    printMessage("\r\nDo you wish to see a truth table for this function? (Y/N): ");
    uint8_t scan = 0;
    const uint8_t answer = foldKey(waitForKey(&scan));
    if (scan != 0) putChar(7);  // a cursor or function key: a wrong key, and the question again
    if (answer == 'N') return;
    if (answer == 'Y') {
      printTruthTable(record);
      printMessage("\r\nPress any key to continue:");
      waitForKey();
      printMessage("\r\n");
      return;
    }
  }
}

// Steps 4 to 10 for one function: false when the dialogue is over.
bool enterFunction() {
  for (;;) {
    printMessage("Enter new function (blank line quits):\r\n");
    uint16_t code = 0;
    if (!readLineInto(lineBuffer, &code)) endAtInputEnd();
    textUpcase(lineBuffer);
    if (textLength(lineBuffer) == 0) {
      // With nothing stored yet, a blank line only earns a message; returning true leads back to
      // the list screen and a new prompt.
      if (firstFunction() != nullptr) return false;
      putTextAt(22, 2, "\aYou must enter at least one logic function!");
      putTextAt(23, 2, "Press any key to continue.");
      waitForKey();
      return true;
    }
    // A refused line asks again without redrawing the screen, so the message checkLine printed is
    // not cleared away.
    if (checkLine(lineBuffer) != CheckResult::Accepted) continue;
    FunctionRecord& work = workRecord();
    fillWorkRecord();
    computeTruthTable(work, lineBuffer, labCells().current);
    offerTruthTable(work);
    // The list receives its own copies, which frees the work record and the line buffer for the
    // next definition.
    if (!storeFunction(work, lineBuffer)) {
      endWithMessage("There is no room left to store the function.\r\n");
    }
    return true;
  }
}

}  // namespace

void runDialogue() {
  do {
    showFunctions();
  } while (enterFunction());
}
