// MAZERUN: digs a random maze from a typed seed and solves it on the text screen.
#include "mazerun/maze.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  platform::endProgram(runMazerun());
}
