// GATELAB, the boolean function lab.
#include "gatelab/gatelab.h"
#include "platform/program.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
  platform::requireScreenTerminal(argv[0]);
  platform::startProgram(argc, argv);
  runGatelab();
}
