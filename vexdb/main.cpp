// VEXDB: the Vexa simulator and debugger.
#include "board/board.h"
#include "lib/heap.h"
#include "lib/lineedit.h"
#include "platform/program.h"
#include "vexdb/shell.h"

namespace {
Shell shell;  // the Machine and the shell's state for the whole run
}

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  heapInit();
  keepLineHistory("vexdb_history");  // the lines typed at the terminal, across runs
  uint8_t port = selectPort("\aUsage: VEXDB lpt1:\r\n       VEXDB lpt2:\r\n    or VEXDB lpt3:\r\n");
  openBoard(findBaseAddress(port), true);
  printBanner();
  printHelp();
  platform::endProgram(runShell(shell));
}
