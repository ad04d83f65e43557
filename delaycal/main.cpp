// DELAYCAL: calibrates a busy loop against the timer tick and runs a five-second delay with it.
#include "delaycal/delaycal.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  delaycal::runDelayCal();
  platform::endProgram(platform::exitNormal);
}
