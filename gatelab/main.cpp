// GATELAB, the boolean function lab.
#include "gatelab/gatelab.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  runGatelab();
}
