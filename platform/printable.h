// Text from outside the program (the names in a board's user table, written by any program of
// the user) made safe to show on a terminal: every byte that a terminal would act on rather
// than show is written as \xHH, so that a name cannot move the cursor, switch character sets
// or screens, or send the terminal a command.
//
//   std::string shown = platform::printableText(name);
#pragma once
#include <string>
#include <string_view>

namespace platform {

// The text with its control bytes escaped: C0 (0x00-0x1F, ESC among them), DEL (0x7F), the C1
// controls as single bytes (0x80-0x9F) and as UTF-8 (U+0080-U+009F), and the backslash itself,
// so that the escapes cannot be mistaken for the text. Other UTF-8 characters stay as they are.
std::string printableText(std::string_view text);

}  // namespace platform
