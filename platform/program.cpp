#include "platform/program.h"

#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {
std::string tail = "\r";
}

void startProgram(int argc, char** argv) {
  tail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  tail += '\r';
}

void endProgram(int status) {
  flushDisplay();
  std::exit(status);
}

bool addExitHook(ExitHook) { return true; }
bool addRestoreHook(RestoreHook) { return true; }
const char* commandTail() { return tail.c_str(); }
void checkPendingSignals() {}

}  // namespace platform
