// Command-line arguments of the runtime library, taken apart from the command tail as DOS stored
// it: arguments are separated by spaces, and one in double or single quotes may hold spaces.
//
// argText and argTextOf hand out heap blocks: call heapInit() first; the caller releases a block
// with heapFree (but never the shared empty text of a missing argument).
#pragma once
#include <cstdint>

namespace lib {

// Command-line arguments, taken from the command tail.
uint16_t argCount();
// A heap block holding argument n (1 = first) without its quotes; for a missing argument a shared
// static empty text that must not be released (*failed false). nullptr with *failed true only
// when the heap has no room.
char* argText(uint16_t n, bool* failed = nullptr);
// True when the text is the shared empty text of a missing argument (not a heap block).
bool isMissingArgument(const char* text);
// The same two for a command tail given as text (ended by a carriage return or the terminator).
uint16_t argCountOf(const char* tail);
char* argTextOf(const char* tail, uint16_t n, bool* failed = nullptr);

}  // namespace lib
