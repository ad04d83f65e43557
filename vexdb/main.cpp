// VEXDB: the Vexa simulator and debugger.
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "lib/heap.h"
#include "lib/lineedit.h"
#include "platform/about.h"
#include "platform/program.h"
#include "vexdb/shell.h"

namespace {

// --help: the command list in the middle comes from the shell's table.
const char* const helpHead =
    "Usage: vexdb [PORT]\n"
    "Simulator and debugger of the Vexa teaching processor: enter a program as bytes\n"
    "or in assembly, list it, run it, or trace it one instruction at a time with\n"
    "every micro-step and the cycles it costs.\n"
    "\n"
    "PORT is the printer port of the lab board: lpt1: (the default), lpt2: or lpt3:,\n"
    "in any case, the colon optional. The words at FFE0-FFEE are the board's eight\n"
    "LEDs and FFF8-FFFE its four switches. Without a real parallel port a virtual\n"
    "lab board stands in; labboard(1) shows it.\n"
    "\n"
    "Commands at the Cmd> prompt (values are hexadecimal and optional; ? lists them):\n";
// commandList() ends its lines with LF, so the newline that opens this part leaves one blank line
// after the list.
const char* const helpTail =
    "\n"
    "  -x, --extended add the extended commands: breakpoints, watches, stepping back,\n"
    "                 T with a count, numbers in every base (or VEXDB_EXTENDED=1)\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 a refused port or no adapter, 130 Ctrl-C.\n"
    "The manual page vexdb(1) has every command and a worked session.\n";

vexdb::Shell shell;  // the Machine and the shell's state for the whole run

// Takes --extended and -x out of the arguments (before a --); the rest is the port.
bool takeExtendedOption(int& argc, char** argv) {
  // The arguments are compacted in place: kept starts at 1 to leave the program name alone and
  // never passes i, so no unread argument is overwritten. With "vexdb -x lpt2:", argc becomes 2
  // and argv[1] is lpt2:.
  bool extended = false;
  int kept = 1;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    // The -- itself is kept, and a -x after it stays as an ordinary argument.
    if (options && std::strcmp(argv[i], "--") == 0) options = false;
    if (options && (std::strcmp(argv[i], "--extended") == 0 || std::strcmp(argv[i], "-x") == 0))
      extended = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  // Restores the null pointer that must end argv, now at its shorter length.
  argv[argc] = nullptr;
  return extended;
}

bool extendedByEnvironment() {
  const char* value = std::getenv("VEXDB_EXTENDED");
  // Just the exact text 1 turns the mode on; unset, empty or 0 leaves it off.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments come first because || skips its right side once the left is true: with the order
  // reversed, a set variable would leave -x in argv.
  const bool extended = takeExtendedOption(argc, argv) || extendedByEnvironment();
  // Set before the help text is built, since commandList() and printHelp() choose their rows by
  // these modes.
  if (extended) shell.modes |= vexdb::extendedMode;
  const std::string help =
      helpHead + vexdb::commandList(vexdb::vexdbCommands(), shell.modes) + helpTail;
  platform::answerAboutOptions(argc, argv, "vexdb", help.c_str());
  platform::startProgram(argc, argv);
  lib::heapInit();
  lib::keepLineHistory("vexdb_history");  // the lines typed at the terminal, across runs
  uint8_t port =
      boardio::selectPort("\aUsage: VEXDB lpt1:\r\n       VEXDB lpt2:\r\n    or VEXDB lpt3:\r\n");
  boardio::openBoard(boardio::findBaseAddress(port), true);
  vexdb::printBanner();
  vexdb::printHelp(shell);
  // runShell() returns the exit status after Q or at the end of the input; it does not end the
  // program itself.
  platform::endProgram(vexdb::runShell(shell));
}
