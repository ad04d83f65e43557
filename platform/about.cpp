// --help and --version: standard output, status 0, or status 1 when the text could not be written.
#include "platform/about.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/version.h"

namespace platform {

namespace {

[[noreturn]] void printAndExit(const char* name, const std::string& text) {
  errno = 0;
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  written = std::fflush(stdout) == 0 && written;
  if (!written) {
    int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", name, std::strerror(error));
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

void answerAboutOptions(int argc, const char* const* argv, const char* name,
                        const char* helpText) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "--help") == 0) showHelp(name, helpText);
    if (std::strcmp(argv[i], "--version") == 0)
      printAndExit(name, std::string(name) + " (" VEXA_PACKAGE_NAME ") " VEXA_VERSION "\n");
  }
}

void showHelp(const char* name, const char* helpText) { printAndExit(name, helpText); }

const char* packageVersion() { return VEXA_VERSION; }

}  // namespace platform
