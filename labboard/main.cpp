// LABBOARD: the panel of the virtual lab board, and its script forms.
#include <cstdio>

#include "labboard/labboard.h"
#include "labboard/options.h"
#include "platform/about.h"
#include "platform/program.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "labboard", labboard::usageText);
  platform::nameProgram(argc > 0 ? argv[0] : nullptr);
  labboard::LabboardCommand command;
  if (!labboard::parseLabboardCommand(argc, argv, command)) {
    std::fprintf(stderr, "labboard: %s\nTry 'labboard --help' for more information.\n",
                 command.error.c_str());
    return 2;
  }
  if (command.help) platform::showHelp("labboard", labboard::usageText);
  // The script forms print plain lines and leave the terminal as it is; only the panel takes
  // the terminal over.
  if (!command.actions.empty()) {
    platform::checkStandardOutputAtExit("labboard");
    return labboard::runScript(command);
  }
  platform::requireScreenTerminal(argv[0]);
  platform::startProgram(argc, argv);
  labboard::runPanel(command.port);
}
