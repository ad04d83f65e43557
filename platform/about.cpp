// --help and --version: standard output, status 0, or status 1 when the text could not be written.
#include "platform/about.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/version.h"

namespace platform {

namespace {

const char* checkedName = "program";

// Flushes standard output; when any of it could not be written, says so and returns false. A
// failed write leaves the stream's error flag set but drops its bytes, so the reason is in errno
// only when this last flush had bytes to write. Otherwise a write of nothing asks the descriptor
// again (a closed one, or a device that takes nothing, still refuses); failing that, the reason
// is unknown: an I/O error.
bool standardOutputWritten(const char* name) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return true;
  int error = errno;
  if (error == 0) error = host::standardOutputError();
  if (error == 0) error = EIO;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", name, std::strerror(error));
  return false;
}

// Runs after main has returned: the status it gave is kept unless output was lost. _Exit, as
// the stream's own flush at exit has nothing left to do.
void checkAtExit() {
  if (!standardOutputWritten(checkedName)) std::_Exit(1);
}

[[noreturn]] void printAndExit(const char* name, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::exit(standardOutputWritten(name) ? 0 : 1);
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

void checkStandardOutputAtExit(const char* name) {
  checkedName = name;
  std::atexit(checkAtExit);
}

void showHelp(const char* name, const char* helpText) { printAndExit(name, helpText); }

}  // namespace platform
