// GATELAB's main sequence, introduction and variable screen.
#include "gatelab/gatelab.h"

#include <cstring>

#include "board/board.h"
#include "gatelab/dialogue.h"
#include "gatelab/ending.h"
#include "gatelab/expression.h"
#include "gatelab/keys.h"
#include "gatelab/simulation.h"
#include "gatelab/textscreen.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "platform/program.h"

namespace gatelab {

namespace {

// Takes the program from board and display set-up through the introduction, function entry and
// initial values to the simulation. The variable screen edits the shared current cells in place,
// and runGatelab then copies them to the next cells so that both start equal. The order of set-up
// matters: the board is open before the delay calibration reads its port, and the display is
// detected before the first clearScreen uses its attributes. Input that ends early leaves through
// endAtInputEnd.
void showIntroduction() {
  clearScreen();
  putTextAt(1, 22, "Boolean Function Evaluation Program");
  drawBox(0, 3, 14, 62);
  putTextAt(5, 16,
            "This program lets you enter several boolean\r"
            "equations.  It will then evaluate those\r"
            "equations and display the results.  This\r"
            "program assumes that you have assembled and\r"
            "installed the hardware module associated \r"
            "with Lab Two (from the Tessaly) prior to running this program.\r"
            "If you have not done so, you should quit\r"
            "this program and do so now.\r"
            "\r"
            "You can quit this program at any time by\r"
            "pressing control-C or by hitting ctrl-Break.\r"
            "\r"
            "Press any key to continue:");
  if (!lib::getKey().delivered) endAtInputEnd();
}

void drawLetterRow(const uint8_t* current) {
  // A to D get one attribute whatever their cells hold; E to Z show their value by highlight.
  for (int i = 0; i < 4; ++i) {
    putCharAttr(18, static_cast<uint8_t>(14 + 2 * i), static_cast<uint8_t>('A' + i),
                screenSettings.letterAttribute);
  }
  for (int i = 4; i < 26; ++i) {
    putCharAttr(18, static_cast<uint8_t>(14 + 2 * i), static_cast<uint8_t>('A' + i),
                current[1 + i] ? screenSettings.highlightAttribute
                               : screenSettings.normalAttribute);
  }
}

}  // namespace

void runVariableScreen() {
  uint8_t* current = labCells().current;
  clearScreen();
  putTextAt(2, 31, "Initialize Variables");
  drawBox(1, 3, 29, 52);
  putTextAt(4, 20,
            "All variables default to zero.  If you\r"
            "want to change any particular variable,\r"
            "simply press the alphabetic key that\r"
            "corresponds to that variable.  Doing so\r"
            "will invert the value of that variable.\r"
            "\r"
            "Note: since this program reads A, B, C,\r"
            "and D's values from the switches, it\r"
            "will ignore their initial values.  Keep\r"
            "in mind, values written to W, X, Y, and\r"
            "Z affect the LEDs.");
  putCharAttr(21, 25, 'A', screenSettings.zeroAttribute);
  putTextAt(21, 26, " = initial value is zero.");
  putCharAttr(22, 25, 'A', screenSettings.oneAttribute);
  putTextAt(22, 26, " = initial value is one.");
  putTextAt(23, 25, "Press ENTER after setting initial values");
  drawBox(17, 19, 8, 71);
  for (;;) {
    drawLetterRow(current);
    parkCursor();
    // The low byte is the character code. A code that is no letter, Ctrl-C or ENTER changes
    // nothing, and the row is just drawn again.
    const uint8_t c = foldKey(static_cast<uint8_t>(takeKey() & 0xFF));
    if (c >= 'A' && c <= 'Z') {
      // Cell 0 belongs to the clock, so letters start at 1: 'C' gives 67 - 65 + 1 = 3. The XOR
      // turns 0 into 1 and back.
      current[c - 'A' + 1] ^= 1;
    } else if (c == keyBreak) {
      clearScreen();
      platform::endProgram(platform::exitBreak);
    } else if (c == keyEnter) {
      return;
    }
  }
}

void runGatelab() {
  lib::heapInit();
  const uint8_t port = boardio::selectPort(
      "\aUsage: GATELAB lpt1:\r\n       GATELAB lpt2:\r\n    or GATELAB lpt3:\r\n");
  const uint16_t base = boardio::findBaseAddress(port);
  boardio::openBoard(base, true);
  buildSets();
  calibrateDelay(base);
  detectDisplay();
  showIntroduction();
  if (!runDialogue()) endAtInputEnd();
  ValueCells& cells = labCells();
  // The truth-table computation writes these same cells, so what it left must go before the screen
  // can promise that variables default to zero.
  std::memset(cells.current, 0, sizeof cells.current);
  runVariableScreen();
  // propagate copies all of next over current after each sweep. Without this copy, a letter that
  // no function defines would lose its initial value in the first sweep.
  std::memcpy(cells.next, cells.current, sizeof cells.next);
  runSimulation();
  endNormally();
}

}  // namespace gatelab
