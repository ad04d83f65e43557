// GATELAB's text screen primitives on the in-memory screen.
#include <gtest/gtest.h>

#include <string>

#include "gatelab/textscreen.h"
#include "lib/output.h"
#include "platform/screen.h"

namespace gatelab {

namespace {

using platform::screenColumns;
using platform::screenMemory;
using platform::screenRows;

uint8_t charAt(int row, int column) { return screenMemory()[(row * screenColumns + column) * 2]; }
uint8_t attrAt(int row, int column) {
  return screenMemory()[(row * screenColumns + column) * 2 + 1];
}

// The row's characters from column `from`, `length` of them.
std::string cellsOf(int row, int from, int length) {
  std::string text;
  for (int column = from; column < from + length; ++column) text += static_cast<char>(charAt(row, column));
  return text;
}

void expectCursor(int row, int column) {
  // Starting values that no expected position uses, so a call that left them unwritten would fail
  // the checks.
  uint8_t r = 0xFF, c = 0xFF;
  platform::videoGetCursor(r, c);
  EXPECT_EQ(r, row);
  EXPECT_EQ(c, column);
}

// Console output reaches the screen through the teletype, as display output does on a terminal.
void toScreen(uint8_t c) { platform::videoTeletype(c); }

class TextScreen : public ::testing::Test {
 protected:
  // The screen is reset before detectDisplay() so that the settings come from a known display and
  // not from one an earlier test left behind.
  void SetUp() override {
    platform::screenResetForTest();
    lib::setOutputRoutine({toScreen});
    detectDisplay();
  }
  // The output routine is global, so it is handed back for tests that follow in the same process.
  void TearDown() override { lib::setOutputRoutine(lib::dosOutput); }
};

TEST_F(TextScreen, SettingsAndClearPerDisplay) {
  struct Case {
    bool monochrome;
    ScreenSettings expected;
  };
  const Case cases[] = {
      {false, {0xB800, 0x1F, 0x17, 0x5F, 0, 0x1F, 0x5F}},
      {true, {0xB000, 0x0F, 0x07, 0x70, 0, 0x0F, 0x70}},
  };
  for (const Case& c : cases) {
    // The reset comes before the display kind is chosen, and detectDisplay() after it, since the
    // settings are expected to follow the kind in force when it runs.
    platform::screenResetForTest();
    platform::screenSetMonochromeForTest(c.monochrome);
    // A cursor away from the corner makes the later (0,0) check prove that clearScreen() moves it
    // home.
    platform::videoSetCursor(7, 7);
    detectDisplay();
    EXPECT_EQ(screenSettings.segment, c.expected.segment) << c.monochrome;
    EXPECT_EQ(screenSettings.normalAttribute, c.expected.normalAttribute) << c.monochrome;
    EXPECT_EQ(screenSettings.letterAttribute, c.expected.letterAttribute) << c.monochrome;
    EXPECT_EQ(screenSettings.highlightAttribute, c.expected.highlightAttribute) << c.monochrome;
    EXPECT_EQ(screenSettings.page, c.expected.page) << c.monochrome;
    EXPECT_EQ(screenSettings.zeroAttribute, c.expected.zeroAttribute) << c.monochrome;
    EXPECT_EQ(screenSettings.oneAttribute, c.expected.oneAttribute) << c.monochrome;
    // Gives the clear something to erase, so the loop below can't pass on a screen that was blank
    // already.
    screenMemory()[0] = 'x';
    clearScreen();
    for (int row = 0; row < screenRows; ++row) {
      for (int column = 0; column < screenColumns; ++column) {
        // ASSERT ends the test at the first wrong cell; EXPECT would report a failure for every
        // cell of a bad clear.
        ASSERT_EQ(charAt(row, column), ' ') << row << "," << column;
        ASSERT_EQ(attrAt(row, column), c.expected.normalAttribute) << row << "," << column;
      }
    }
    expectCursor(0, 0);
    putTextAt(2, 2, "t");  // console text takes the normal attribute the clear left
    EXPECT_EQ(attrAt(2, 2), c.expected.normalAttribute);
  }
}

TEST_F(TextScreen, PositionedTextStartsEachRowAtTheColumn) {
  clearScreen();
  // The \r goes down a row and back to column 10, not to column 0: "cd" fills columns 10 and 11 of
  // row 4, which leaves the cursor at column 12.
  putTextAt(3, 10, "ab\rcd");
  EXPECT_EQ(cellsOf(3, 9, 4), " ab ");
  EXPECT_EQ(cellsOf(4, 9, 4), " cd ");
  expectCursor(4, 12);
  putTextAt(20, 5, "x\r\ry");  // an empty row in between
  EXPECT_EQ(cellsOf(20, 5, 1), "x");
  EXPECT_EQ(cellsOf(21, 5, 1), " ");
  EXPECT_EQ(cellsOf(22, 5, 1), "y");
  // 'w' and 'r' take columns 78 and 79. The wrap then continues at column 0 of row 1, not at the
  // starting column as \r would.
  putTextAt(0, 78, "wrap");  // past column 79 the teletype wraps to the next row
  EXPECT_EQ(cellsOf(0, 78, 2), "wr");
  EXPECT_EQ(cellsOf(1, 0, 2), "ap");
}

TEST_F(TextScreen, PutCharAttrKeepsTheCursor) {
  clearScreen();
  putCharAttr(18, 22, 'E', screenSettings.highlightAttribute);
  EXPECT_EQ(charAt(18, 22), 'E');
  EXPECT_EQ(attrAt(18, 22), 0x5F);
  // The clear left the cursor at (0,0), so the call has moved it to the cell it wrote, without
  // stepping on to column 23.
  expectCursor(18, 22);
  parkCursor();
  // Row 25 is one below the last visible row, 24, so the parked cursor is out of sight.
  expectCursor(25, 0);
}

TEST_F(TextScreen, Boxes) {
  struct Case {
    const char* name;
    uint8_t top, bottom, left, right;
    std::string rows[4];  // rows top-1 .. top+2, columns left-1 .. right+1
  };
  const std::string tl = "\xDA", tr = "\xBF", bl = "\xC0", br = "\xD9", h = "\xC4", v = "\xB3";
  const Case cases[] = {
      {"three by four", 5, 7, 10, 13,
       {"      ", " " + tl + h + h + tr + " ", " " + v + "  " + v + " ", " " + bl + h + h + br + " "}},
      {"corners side by side", 5, 7, 10, 11,
       {"    ", " " + tl + tr + " ", " " + v + v + " ", " " + bl + br + " "}},
      {"no side rows", 5, 6, 10, 12,
       {"     ", " " + tl + h + tr + " ", " " + bl + h + br + " ", "     "}},
  };
  for (const Case& c : cases) {
    clearScreen();
    putCharAttr(static_cast<uint8_t>(c.top + 1), static_cast<uint8_t>(c.left + 1), ' ', 0x4E);
    drawBox(c.top, c.bottom, c.left, c.right);
    // Row i is top - 1 + i. For a box from 5 to 7, i = 3 is the bottom edge; for one from 5 to 6
    // it is the blank row below. The width adds one column on each side: 13 - 10 + 3 = 6.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cellsOf(c.top - 1 + i, c.left - 1, c.right - c.left + 3), c.rows[i])
          << c.name << " row " << c.top - 1 + i;
    }
    EXPECT_EQ(attrAt(c.top, c.left), 0x1F) << c.name;  // the frame keeps the cells' attribute
  }
  // The inside is untouched.
  clearScreen();
  putCharAttr(2, 2, 'i', 0x4E);
  // Rows 1 to 3 and columns 1 to 3 leave (2,2) as the only inner cell, so any fill would overwrite
  // the 'i' or its attribute.
  drawBox(1, 3, 1, 3);
  EXPECT_EQ(charAt(2, 2), 'i');
  EXPECT_EQ(attrAt(2, 2), 0x4E);
}

}  // namespace

}  // namespace gatelab
