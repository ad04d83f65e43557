// DELAYCAL: calibrates a busy loop against the timer tick and runs a five-second delay with it.
#include "delaycal/delaycal.h"
#include "platform/about.h"
#include "platform/program.h"

namespace {

// The 91 ticks come from 5 seconds times 18.2. One delay tick runs at most 65536 passes, so where
// a real tick holds 655360, the whole delay lasts about half a second.
const char* const helpText =
    "Usage: delaycal\n"
    "Calibrates a busy loop against the timer tick (18.2 ticks a second), shows the\n"
    "count of passes in one tick as TimedValue, waits for a key, and runs the loop\n"
    "for 91 ticks' worth of passes: five seconds on the machine the course was\n"
    "written for. The count is a 16-bit word, so on a modern PC it wraps (0 means\n"
    "65536 passes) and the delay is over much sooner. Any other argument is ignored.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 a failure, 130 Ctrl-C. See delaycal(1).\n";

}  // namespace

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "delaycal", helpText);
  platform::startProgram(argc, argv);
  // Returns no result, and the end of input at the key wait merely starts the delay, so reaching
  // the next line counts as a normal end.
  delaycal::runDelayCal();
  platform::endProgram(platform::exitNormal);
}
