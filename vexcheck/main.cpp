// VEXCHECK: checks students' submissions against an exercise's cases.
#include <cstdio>
#include <cstdlib>

#include "lib/heap.h"
#include "platform/about.h"
#include "vexcheck/check.h"

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "vexcheck", vexcheck::vexcheckHelp);
  platform::checkStandardOutputAtExit("vexcheck");
  vexcheck::CheckOptions options;
  std::string error;
  if (!vexcheck::parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "vexcheck: %s\nTry 'vexcheck --help' for more information.\n",
                 error.c_str());
    return vexcheck::exitUsage;
  }
  lib::heapInit();
  // exit rather than return: in the browser a check that gave the page a turn (a long G run)
  // no longer returns into the runtime that called main, which would not learn the status.
  std::exit(vexcheck::runCheck(options));
}
