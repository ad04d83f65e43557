// GATELAB, the boolean function lab.
#include "gatelab/gatelab.h"
#include "platform/about.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace {

// Holds the help text and starts the program. Control passes from the option check to the terminal
// check, then to the platform start-up and the main sequence. The exit status is set where the
// program ends, not by a return from main.
const char* const helpText =
    "Usage: gatelab [PORT]\n"
    "The boolean function lab: define up to 22 functions of the inputs A to D, of\n"
    "each other and of the clock #, see their truth tables and canonical forms, and\n"
    "simulate the circuit on an 80 x 25 text screen, on a simulated seven-segment\n"
    "display and on the lab board's LEDs.\n"
    "\n"
    "PORT is the printer port of the lab board: lpt1: (the default), lpt2: or lpt3:,\n"
    "in any case, the colon optional. Without a real parallel port a virtual lab\n"
    "board stands in; labboard(1) shows it.\n"
    "\n"
    "Functions are typed one per line, for example  W = AB' + C  (juxtaposition is\n"
    "AND, + is OR, ' is NOT, parentheses group); an empty line ends the list.\n"
    "In the simulation ENTER gives a clock pulse and ESC ends it; Ctrl-C quits.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 a refused port, no adapter, input that ended too\n"
    "early or no terminal for the screen and its keys, 130 Ctrl-C. See gatelab(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Options come first, so that asking for the help or the version does not depend on having a
  // screen terminal.
  platform::answerAboutOptions(argc, argv, "gatelab", helpText);
  platform::requireScreenTerminal(argv[0]);
  platform::startProgram(argc, argv);
  // This call is declared noreturn, so nothing placed after it would run.
  gatelab::runGatelab();
}
