// BIOS video services on the in-memory screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace platform {
namespace {

uint8_t charAt(int row, int column) { return screenMemory()[(row * screenColumns + column) * 2]; }
uint8_t attrAt(int row, int column) {
  return screenMemory()[(row * screenColumns + column) * 2 + 1];
}

// The characters of one row, trailing blanks trimmed.
std::string rowText(int row) {
  std::string text;
  for (int column = 0; column < screenColumns; ++column) text += static_cast<char>(charAt(row, column));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void type(const std::string& text) {
  for (char c : text) videoTeletype(static_cast<uint8_t>(c));
}

void expectCursor(int row, int column) {
  uint8_t r = 0xFF, c = 0xFF;
  videoGetCursor(r, c);
  EXPECT_EQ(r, row);
  EXPECT_EQ(c, column);
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override { screenResetForTest(); }
};

TEST_F(Video, TeletypeControlsAndAttributeOfTheCell) {
  screenMemory()[(2 * screenColumns + 4) * 2 + 1] = 0x4E;
  videoSetCursor(2, 3);
  type("ab\bX");
  EXPECT_EQ(rowText(2), "   aX");
  EXPECT_EQ(attrAt(2, 4), 0x4E);  // the character takes the attribute already in the cell
  EXPECT_EQ(attrAt(2, 3), 0x07);
  expectCursor(2, 5);
  type("\r");
  expectCursor(2, 0);
  type("\b");  // no backspace past column 0
  expectCursor(2, 0);
  type("\n\a\t");  // line feed keeps the column; the bell writes nothing; other bytes are glyphs
  expectCursor(3, 1);
  EXPECT_EQ(charAt(3, 0), '\t');
}

TEST_F(Video, TeletypeWrapsAtColumn80AndScrollsAtTheBottom) {
  videoSetCursor(0, 78);
  type("xyz");
  EXPECT_EQ(charAt(0, 78), 'x');
  EXPECT_EQ(charAt(0, 79), 'y');
  EXPECT_EQ(charAt(1, 0), 'z');
  expectCursor(1, 1);

  videoSetCursor(24, 0);
  screenMemory()[(24 * screenColumns + 79) * 2 + 1] = 0x1F;
  videoSetCursor(24, 79);
  type("L");  // the last cell: wraps and scrolls, the new row in the cursor cell's attribute
  expectCursor(24, 0);
  EXPECT_EQ(charAt(23, 79), 'L');
  EXPECT_EQ(charAt(0, 0), 'z');  // row 1 moved to row 0
  EXPECT_EQ(rowText(24), "");
  EXPECT_EQ(attrAt(24, 0), 0x07);  // attribute at the cursor after the wrap (column 0)

  screenMemory()[(24 * screenColumns + 3) * 2 + 1] = 0x2A;
  videoSetCursor(24, 3);
  type("\n");
  expectCursor(24, 3);
  EXPECT_EQ(charAt(22, 79), 'L');
  EXPECT_EQ(attrAt(24, 0), 0x2A);
  EXPECT_EQ(attrAt(24, 79), 0x2A);
}

TEST_F(Video, ParkedCursorWritesNothing) {
  videoSetCursor(25, 0);
  videoWriteCharAttr('Q', 0x70);
  type("Q");
  for (int row = 0; row < screenRows; ++row) EXPECT_EQ(rowText(row), "") << row;
  expectCursor(25, 1);
}

TEST_F(Video, WriteCharAttrLeavesTheCursor) {
  videoSetCursor(4, 9);
  videoWriteCharAttr(0xDB, 0x5F);
  EXPECT_EQ(charAt(4, 9), 0xDB);
  EXPECT_EQ(attrAt(4, 9), 0x5F);
  expectCursor(4, 9);
}

TEST_F(Video, ScrollWindowUp) {
  // Rows 0..5 hold "r0".."r5" from column 0; a window of rows 1..4, columns 0..1.
  struct Case {
    const char* name;
    uint8_t lines;
    const char* rows[6];
    uint8_t blankAttr;
  };
  const Case cases[] = {
      {"one line", 1, {"r0", "r2", "r3", "r4", "", "r5"}, 0x1E},
      {"two lines", 2, {"r0", "r3", "r4", "", "", "r5"}, 0x1E},
      {"0 blanks the window", 0, {"r0", "", "", "", "", "r5"}, 0x1E},
      {"more than the window", 9, {"r0", "", "", "", "", "r5"}, 0x1E},
  };
  for (const Case& c : cases) {
    screenResetForTest();
    for (int row = 0; row < 6; ++row) {
      videoSetCursor(static_cast<uint8_t>(row), 0);
      type("r" + std::to_string(row));
    }
    videoScrollUp(c.lines, c.blankAttr, 1, 0, 4, 1);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(rowText(row), c.rows[row]) << c.name << " row " << row;
    EXPECT_EQ(attrAt(4, 1), c.blankAttr) << c.name;
    EXPECT_EQ(attrAt(4, 2), 0x07) << c.name;  // outside the window
  }
}

TEST_F(Video, ScrollWholeScreenBlank) {
  type("hello");
  videoScrollUp(0, 0x07, 0, 0, 24, 79);
  screenMemory()[0] = 'x';
  videoScrollUp(0, 0x17, 0, 0, 200, 200);  // a window beyond the screen is clipped to it
  for (int row = 0; row < screenRows; ++row) {
    EXPECT_EQ(rowText(row), "") << row;
    EXPECT_EQ(attrAt(row, 79), 0x17) << row;
  }
}

TEST_F(Video, ModeQueryAndSet) {
  VideoState state = videoGetMode();
  EXPECT_EQ(state.mode, 3);
  EXPECT_EQ(state.columns, 80);
  EXPECT_EQ(state.page, 0);

  screenMemory()[0] = 'x';
  screenMemory()[1] = 0x4E;
  videoSetCursor(25, 0);
  videoSetMode(3);  // clears the screen and homes the cursor
  EXPECT_EQ(charAt(0, 0), ' ');
  EXPECT_EQ(attrAt(0, 0), 0x07);
  expectCursor(0, 0);

  screenSetMonochromeForTest(true);
  EXPECT_EQ(videoGetMode().mode, 7);
  videoSetMode(3);  // a terminal without colour stays monochrome
  EXPECT_EQ(videoGetMode().mode, 7);
  screenSetMonochromeForTest(false);
  videoSetMode(7);
  EXPECT_EQ(videoGetMode().mode, 7);
  videoSetMode(3);
  EXPECT_EQ(videoGetMode().mode, 3);
}

}  // namespace

}  // namespace platform
