// What both editions take from the command line alone: the program's name for messages and the
// command tail. Nothing here touches the OS.
#include <cstring>
#include <string>

#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

// Read by signal handlers (programName), so a plain buffer written once at start.
char name[64] = "program";

}  // namespace

void nameProgram(const char* argv0) {
  if (argv0 == nullptr) return;
  const char* base = std::strrchr(argv0, '/');
  base = base ? base + 1 : argv0;
  std::strncpy(name, base, sizeof name - 1);
  name[sizeof name - 1] = 0;
}

const char* programName() { return name; }

namespace session {

std::string buildCommandTail(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (i > 1) text += ' ';
    // Quoted when it would otherwise split, vanish or lose a leading quote.
    bool quote = word[0] == 0 || std::strchr(word, ' ') != nullptr || word[0] == '"' ||
                 word[0] == '\'';
    char mark = std::strchr(word, '"') != nullptr ? '\'' : '"';
    if (quote) text += mark;
    text += word;
    if (quote) text += mark;
  }
  text += '\r';
  return text;
}

}  // namespace session
}  // namespace platform
