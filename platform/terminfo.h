// What the terminal type in TERM can do, as far as the screen needs to know: whether it addresses
// the cursor. The answer comes from the terminal's compiled description in the terminfo database
// (the folders the system's terminal libraries search), read directly.
//
//   if (!terminalCanAddressCursor(std::getenv("TERM"))) ...  // draw no screen there
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// False for TERM unset or empty, "dumb", and a type whose description lacks cursor addressing
// (cup). A type without a description found anywhere counts as able: the terminals people use
// today address the cursor the ANSI way even where their description is not installed.
bool terminalCanAddressCursor(const char* term);

// The description's cursor addressing, from the bytes of a compiled terminfo file: 1 present,
// 0 absent or cancelled, -1 not a terminfo file.
int terminfoHasCursorAddress(const uint8_t* data, size_t length);

}  // namespace platform
