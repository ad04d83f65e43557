// Outside text made safe for a terminal: which bytes are escaped and which are shown.
#include <gtest/gtest.h>

#include <string>

#include "platform/printable.h"

namespace {

// Runs a table of byte strings through printableText and compares each result exactly, so both a
// missed control byte and a needlessly escaped character fail.
TEST(PrintableText, ControlBytesEscaped) {
  struct Case {
    const char* what;
    // A std::string, not a char pointer, so that a zero byte can be part of the input.
    std::string text;
    std::string shown;
  };
  // The length 9 keeps what follows the zero byte; literals are split where a hex escape would
  // swallow the next digit or letter.
  const Case cases[] = {
      {"plain", "vexdb", "vexdb"},
      {"ESC and a character set switch", "\x1b(0\x1b[?1049h", "\\x1b(0\\x1b[?1049h"},
      {"C0 controls", std::string("a\0b\a\b\t\n\r\x1f", 9), "a\\x00b\\x07\\x08\\x09\\x0a\\x0d\\x1f"},
      {"DEL", "x\x7fy", "x\\x7fy"},
      {"C1 as single bytes", "\x9b?1049h\x80\x9f", "\\x9b?1049h\\x80\\x9f"},
      {"C1 in UTF-8", "\xc2\x9b" "2J\xc2\x80", "\\xc2\\x9b2J\\xc2\\x80"},
      {"the backslash itself", "a\\x1b", "a\\\\x1b"},
      {"UTF-8 from U+00A0 up", "t\xc3\xa9st \xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80",
       "t\xc3\xa9st \xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a lead byte without its sequence", "\xc3(\xe2\x82", "\xc3(\xe2\\x82"},
      {"an overlong form of ESC", "\xc0\x9b", "\xc0\\x9b"},
      {"C2 before a character", "\xc2" "A", "\xc2" "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::printableText(c.text), c.shown) << c.what;
}

}  // namespace
