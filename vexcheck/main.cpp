// VEXCHECK: checks students' submissions against an exercise's cases.
#include <cstdio>

#include "lib/heap.h"
#include "platform/about.h"
#include "vexcheck/check.h"

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "vexcheck", vexcheckHelp);
  platform::checkStandardOutputAtExit("vexcheck");
  CheckOptions options;
  std::string error;
  if (!parseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "vexcheck: %s\nTry 'vexcheck --help' for more information.\n",
                 error.c_str());
    return exitUsage;
  }
  heapInit();
  return runCheck(options);
}
