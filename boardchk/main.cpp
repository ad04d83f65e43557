// BOARDCHK: the lab board tester.
#include "board/board.h"
#include "boardchk/boardchk.h"
#include "lib/heap.h"
#include "lib/output.h"
#include "platform/about.h"
#include "platform/program.h"

namespace {

const char* const helpText =
    "Usage: boardchk [PORT]\n"
    "Tests a freshly built lab board: lights each of its eight LEDs in turn and asks\n"
    "whether the right one is lit, then asks for each of the four switches to be\n"
    "closed in turn and reads the board back.\n"
    "\n"
    "PORT is the printer port of the lab board: lpt1: (the default), lpt2: or lpt3:,\n"
    "in any case, the colon optional. Without a real parallel port a virtual lab\n"
    "board stands in; labboard(1) shows it and flips its switches.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the test is complete, 1 a refused port, no adapter or input that\n"
    "ended before the test was complete, 130 Ctrl-C. See boardchk(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Comes before the port is chosen, so asking for help or the version needs no board.
  platform::answerAboutOptions(argc, argv, "boardchk", helpText);
  platform::startProgram(argc, argv);
  // The heap must be ready before selectPort, which takes a copy of the argument from the library
  // and frees it again.
  lib::heapInit();
  uint8_t port = boardio::selectPort(
      "\aUsage: BOARDCHK lpt1:\r\n       BOARDCHK lpt2:\r\n    or BOARDCHK lpt3:\r\n");
  // findBaseAddress ends the program when the port has no adapter, so openBoard never receives a
  // base of 0. Passing false leaves the control register unwritten.
  boardio::openBoard(boardio::findBaseAddress(port), false);
  // A true result ends the program here; the message below is reached only when a step found no
  // more input.
  if (boardchk::runBoardChk()) platform::endProgram(platform::exitNormal);
  // Input ended before the student confirmed every step: the board was not fully tested.
  lib::printMessage("\r\nInput ended before the test was complete.\r\n");
  platform::endProgram(platform::exitRefused);
}
