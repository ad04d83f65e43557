// MAZERUN: digs a random maze from a typed seed and solves it on the text screen.
#include "mazerun/maze.h"
#include "platform/program.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
  platform::requireScreenTerminal(argv[0]);
  platform::startProgram(argc, argv);
  platform::endProgram(runMazerun());
}
