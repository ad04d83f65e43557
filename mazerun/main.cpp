// MAZERUN: digs a random maze from a typed seed and solves it on the text screen.
#include "mazerun/maze.h"
#include "platform/about.h"
#include "platform/program.h"
#include "platform/screen.h"

namespace {

const char* const helpText =
    "Usage: mazerun\n"
    "Asks for a seed (a decimal number), lets a swarm of cooperating diggers carve a\n"
    "maze into the whole text screen, waits for a key, solves the maze and marks the\n"
    "path from the entrance to the exit, and ends at the next key. The same seed\n"
    "always gives the same maze. Any other argument is ignored.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 a failure, 130 Ctrl-C. See mazerun(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Goes first because --help and --version exit inside this call, so neither depends on the
  // terminal check or start-up below. The scan stops at "--": "mazerun -- --help" goes on to the
  // maze.
  platform::answerAboutOptions(argc, argv, "mazerun", helpText);
  platform::requireScreenTerminal(argv[0]);
  platform::startProgram(argc, argv);
  // The argument is evaluated first, so the maze has run to its end and yielded 0 or 1 before
  // endProgram is entered.
  platform::endProgram(mazerun::runMazerun());
}
