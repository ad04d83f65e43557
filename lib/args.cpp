// Command-line arguments, taken apart from the command tail as the system stores it.
#include "lib/args.h"

#include <cstring>

#include "lib/heap.h"
#include "platform/program.h"

namespace lib {

namespace {

// Handed out for a missing argument; never released.
char emptyArgument[1] = {0};

bool endsTail(char c) { return c == 13 || c == 0; }

// Counts the arguments of the tail; when argument `wanted` is among them, sets *start and
// *length to its text without the quotes.
uint16_t scanTail(const char* p, uint16_t wanted, const char** start, std::size_t* length) {
  uint16_t count = 0;
  for (;;) {
    while (*p == ' ') ++p;
    if (endsTail(*p)) return count;
    const char* text;
    std::size_t size;
    if (*p == '"' || *p == '\'') {
      // Up to the same quote; the character after it begins the next argument.
      char quote = *p++;
      text = p;
      while (!endsTail(*p) && *p != quote) ++p;
      size = static_cast<std::size_t>(p - text);
      if (*p == quote) ++p;
    } else {
      text = p;
      while (!endsTail(*p) && *p != ' ') ++p;
      size = static_cast<std::size_t>(p - text);
    }
    if (++count == wanted) {
      *start = text;
      *length = size;
    }
  }
}

}  // namespace

uint16_t argCountOf(const char* tail) {
  const char* start;
  std::size_t length;
  return scanTail(tail, 0, &start, &length);
}

char* argTextOf(const char* tail, uint16_t n, bool* failed) {
  if (failed) *failed = false;
  const char* start = nullptr;
  std::size_t length = 0;
  if (n == 0 || scanTail(tail, n, &start, &length) < n) return emptyArgument;
  char* copy = length < 0xFFFF ? static_cast<char*>(heapAlloc(static_cast<uint16_t>(length + 1)))
                               : nullptr;
  if (copy == nullptr) {
    if (failed) *failed = true;
    return nullptr;
  }
  std::memcpy(copy, start, length);
  copy[length] = 0;
  return copy;
}

uint16_t argCount() { return argCountOf(platform::commandTail()); }

char* argText(uint16_t n, bool* failed) { return argTextOf(platform::commandTail(), n, failed); }

bool isMissingArgument(const char* text) { return text == emptyArgument; }

}  // namespace lib
