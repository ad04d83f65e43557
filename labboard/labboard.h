// LABBOARD: the panel of the virtual lab board, and its script forms.
//
// main() parses the command line (options.h), then calls runScript() for a list of actions or
// runPanel() for the live panel. Both work on the shared state of a virtual board
// (platform/virtualboard.h) and never touch a real parallel port. The pieces below them are
// pure functions on a board state, so tests can run them on a state in memory.
#pragma once
#include <cstdint>
#include <string>

#include "labboard/options.h"
#include "platform/virtualboard.h"

namespace labboard {

// A consistent copy of what the panel and the status line show.
struct BoardView {
  uint8_t data;
  uint8_t status;
  uint8_t control;
  bool plugged;  // LPT1's board always counts as plugged
  bool pluggedByOption;  // --plug (or LPT1's own board): it stays when the panel ends
  unsigned userCount;  // the programs that have the port open
  platform::BoardUserCopy users[platform::boardUserSlots];
};
BoardView viewBoard(unsigned port, const platform::VirtualBoardState& board);

// The one-line state: "LPT1 leds=05 switches=5 closed=AC data=05 status=D7 control=00
// plugged=yes owner=vexdb/4711" (owner=- when nobody has the port open, several owners joined
// by commas, closed=- for none).
std::string statusLine(unsigned port, const BoardView& view);

// What the panel's last line says when it ends: for LPT2/LPT3 while programs have the port open
// (and no --plug holds the board), that the board stays plugged in until they end; "" otherwise.
std::string endingNotice(unsigned port, const BoardView& view);

// Carries out one action other than PrintStatus.
void applyAction(platform::VirtualBoardState& board, const Action& action);

// Draws the panel into a screen's cells (character, attribute; 80 x 25).
void drawPanel(uint8_t* cells, unsigned port, const BoardView& view, bool colour);

// Flips switch s (0-3 = A-D) of the board.
void flipSwitch(platform::VirtualBoardState& board, unsigned s);

// The script form: runs the actions, printing status lines on standard output and errors on
// standard error. Returns the exit status (0, 1 board unusable, 2 wrong command line); main has
// the status lines flushed and checked at exit, so output that was lost ends it with 1.
int runScript(const LabboardCommand& command);

// The live panel until Q, Esc or Ctrl-C; ends the program itself.
[[noreturn]] void runPanel(unsigned port);

}  // namespace labboard
