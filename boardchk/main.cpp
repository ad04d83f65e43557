// BOARDCHK: the lab board tester.
#include "board/board.h"
#include "boardchk/boardchk.h"
#include "lib/heap.h"
#include "lib/output.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  heapInit();
  uint8_t port = selectPort(
      "\aUsage: BOARDCHK lpt1:\r\n       BOARDCHK lpt2:\r\n    or BOARDCHK lpt3:\r\n");
  openBoard(findBaseAddress(port), false);
  if (boardchk::runBoardChk()) platform::endProgram(platform::exitNormal);
  // Input ended before the student confirmed every step: the board was not fully tested.
  printMessage("\r\nInput ended before the test was complete.\r\n");
  platform::endProgram(platform::exitRefused);
}
