// The PC character set glyph table.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/console.h"
#include "platform/keys.h"

namespace {

TEST(Glyphs, SpotChecks) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x08, "◘"},
      {0x0A, "◙"},      {0x0D, "♪"}, {0x0F, "☼"}, {0x10, "►"}, {0x13, "‼"}, {0x14, "¶"},
      {0x15, "§"},      {0x1A, "→"}, {0x1B, "←"}, {0x1C, "∟"}, {0x1F, "▼"}, {0x20, " "},
      {0x41, "A"},      {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"},
      {0xB1, "▒"},      {0xB2, "▓"}, {0xB3, "│"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"},
      {0xC5, "┼"},      {0xCD, "═"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDF, "▀"},
      {0xE0, "α"},      {0xE1, "ß"}, {0xE6, "µ"}, {0xF8, "°"}, {0xFB, "√"}, {0xFE, "■"},
      {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(platform::glyphUtf8(c.byte), c.utf8) << int(c.byte);
}

// No byte may reach the terminal as a control character, and every glyph but the two blanks is
// told apart from the others.
TEST(Glyphs, EveryByteIsPrintableAndDistinct) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    std::string g = platform::glyphUtf8(uint8_t(b));
    ASSERT_FALSE(g.empty()) << b;
    for (unsigned char u : g) EXPECT_TRUE(u >= 0x20 && u != 0x7F) << b;
    if (b != 0x00) {
      EXPECT_TRUE(seen.insert(g).second) << b;
    }
  }
}

// Typed UTF-8 characters come back as the byte whose glyph they are.
TEST(Glyphs, UpperHalfRoundTripsThroughTheDecoder) {
  for (int b = 0x80; b < 0x100; ++b) {
    std::string g = platform::glyphUtf8(uint8_t(b));
    uint16_t key = 0;
    int n = platform::decodeKeys(reinterpret_cast<const uint8_t*>(g.data()), int(g.size()), true,
                                 &key, 1);
    ASSERT_EQ(n, 1) << b;
    EXPECT_EQ(key, b) << b;
  }
}

}  // namespace
