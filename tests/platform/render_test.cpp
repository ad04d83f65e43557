// The renderer: the bytes it sends for changes of the cell array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/render.h"

namespace platform {
namespace {

struct Fixture {
  uint8_t cells[screenBytes];
  RenderState state{};
  uint8_t cursorRow = 0, cursorColumn = 0;
  ColourKind colour = ColourKind::Ansi16;
  int rows = 25, columns = 80;
  bool bell = false;

  Fixture() {
    for (int i = 0; i < screenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    renderInvalidate(state);
  }
  void put(int row, int column, uint8_t c, uint8_t attribute) {
    cells[(row * screenColumns + column) * 2] = c;
    cells[(row * screenColumns + column) * 2 + 1] = attribute;
  }
  std::string frame() {
    std::string out;
    renderFrame(state, Frame{cells, cursorRow, cursorColumn, colour, rows, columns, bell}, out);
    return out;
  }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Render, FirstFrameDrawsEverything) {
  Fixture f;
  const std::string out = f.frame();
  const std::string blanks(80, ' ');
  std::string expected = "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40m" + blanks;
  for (int row = 2; row <= 25; ++row) expected += "\x1b[" + std::to_string(row) + ";1H" + blanks;
  expected += "\x1b[0m\x1b[1;1H\x1b[?25h";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(f.frame(), "");  // nothing changed: nothing sent
}

TEST(Render, OnlyTheChangedCellsAreSent) {
  Fixture f;
  f.frame();
  f.put(3, 10, 'A', 0x1F);
  f.put(3, 11, 'B', 0x1F);
  f.put(3, 13, 'C', 0x1F);  // the unchanged cell between is in another attribute: moved over
  f.put(3, 14, 'D', 0x1F);
  f.put(3, 16, 'E', 0x1F);
  f.put(3, 15, 'x', 0x1F);
  f.put(3, 15, ' ', 0x07);  // changed back before the frame: not sent
  f.put(5, 0, 'F', 0x07);
  f.put(5, 3, 'G', 0x07);  // a short gap in the current attribute is written through
  f.put(5, 4, 'H', 0x4E);
  EXPECT_EQ(f.frame(),
            "\x1b[?25l"
            "\x1b[4;11H\x1b[0;97;44mAB\x1b[4;14HCD\x1b[4;17HE"
            "\x1b[6;1H\x1b[0;37;40mF  G\x1b[0;93;41mH"
            "\x1b[0m\x1b[1;1H\x1b[?25h");
  EXPECT_EQ(f.frame(), "");
}

TEST(Render, CursorMovesAndHides) {
  Fixture f;
  f.frame();
  f.cursorRow = 12;
  f.cursorColumn = 40;
  EXPECT_EQ(f.frame(), "\x1b[13;41H");
  f.cursorRow = 25;  // parked below the screen
  EXPECT_EQ(f.frame(), "\x1b[?25l");
  EXPECT_EQ(f.frame(), "");
  f.put(0, 0, 'a', 0x07);
  f.cursorRow = 0;
  f.cursorColumn = 1;  // just after the written cell: no move needed
  EXPECT_EQ(f.frame(), "\x1b[1;1H\x1b[0;37;40ma\x1b[0m\x1b[?25h");
  f.bell = true;
  EXPECT_EQ(f.frame(), "\a");
}

TEST(Render, AttributesInEachColourKind) {
  struct Case {
    ColourKind colour;
    uint8_t attribute;
    const char* sgr;
    char shown;
  };
  const Case cases[] = {
      {ColourKind::Ansi16, 0x1F, "\x1b[0;97;44m", 'Z'},
      {ColourKind::Ansi16, 0x17, "\x1b[0;37;44m", 'Z'},
      {ColourKind::Ansi16, 0x5F, "\x1b[0;97;45m", 'Z'},
      {ColourKind::Ansi16, 0x01, "\x1b[0;34;40m", 'Z'},  // CGA blue is ANSI 4
      {ColourKind::Ansi16, 0x04, "\x1b[0;31;40m", 'Z'},  // CGA red is ANSI 1
      {ColourKind::Ansi16, 0x63, "\x1b[0;36;43m", 'Z'},  // cyan on brown
      {ColourKind::Ansi16, 0x0B, "\x1b[0;96;40m", 'Z'},
      {ColourKind::Ansi16, 0x8C, "\x1b[0;91;40;5m", 'Z'},  // bit 7 blinks
      {ColourKind::Rgb, 0x1F, "\x1b[0;38;2;255;255;255;48;2;0;0;170m", 'Z'},
      {ColourKind::Rgb, 0x4E, "\x1b[0;38;2;255;255;85;48;2;170;0;0m", 'Z'},
      {ColourKind::Rgb, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m", 'Z'},  // brown, not dark yellow
      {ColourKind::Rgb, 0xF8, "\x1b[0;38;2;85;85;85;48;2;170;170;170;5m", 'Z'},
      {ColourKind::Monochrome, 0x0F, "\x1b[0;1m", 'Z'},
      {ColourKind::Monochrome, 0x07, "\x1b[0m", 'Z'},
      {ColourKind::Monochrome, 0x70, "\x1b[0;7m", 'Z'},
      {ColourKind::Monochrome, 0x01, "\x1b[0;4m", 'Z'},
      {ColourKind::Monochrome, 0x89, "\x1b[0;1;4;5m", 'Z'},
      {ColourKind::Monochrome, 0x1F, "\x1b[0;1m", 'Z'},
      {ColourKind::Monochrome, 0x00, "\x1b[0m", ' '},  // black on black shows nothing
  };
  for (const Case& c : cases) {
    Fixture f;
    f.colour = c.colour;
    f.cursorRow = 25;
    f.put(2, 0, 'Y', 0x07);
    f.frame();
    f.put(2, 0, 'Z', c.attribute);
    const std::string expected = std::string("\x1b[3;1H") + c.sgr + c.shown + "\x1b[0m";
    EXPECT_EQ(f.frame(), expected) << "attribute " << int(c.attribute);
  }
}

// A full block is a blank in the block's colour, so rows of blocks join without seams; the
// same attribute on another character keeps its own look next to it.
TEST(Render, FullBlockIsABlankInItsColour) {
  struct Case {
    ColourKind colour;
    uint8_t attribute;
    const char* blockSgr;
    const char* letterSgr;
  };
  const Case cases[] = {
      {ColourKind::Ansi16, 0x01, "\x1b[0;44m", "\x1b[0;34;40m"},
      {ColourKind::Ansi16, 0x0E, "\x1b[0;103m", "\x1b[0;93;40m"},
      {ColourKind::Ansi16, 0x8C, "\x1b[0;101;5m", "\x1b[0;91;40;5m"},
      {ColourKind::Rgb, 0x0B, "\x1b[0;48;2;85;255;255m", "\x1b[0;38;2;85;255;255;48;2;0;0;0m"},
      {ColourKind::Monochrome, 0x07, "\x1b[0;7m", "\x1b[0m"},
      {ColourKind::Monochrome, 0x0F, "\x1b[0;7m", "\x1b[0;1m"},
      {ColourKind::Monochrome, 0x70, "\x1b[0m", "\x1b[0;7m"},  // black block on the light ground
  };
  for (const Case& c : cases) {
    Fixture f;
    f.colour = c.colour;
    f.cursorRow = 25;
    f.frame();
    f.put(2, 0, 0xDB, c.attribute);
    f.put(2, 1, 0xDB, c.attribute);
    f.put(2, 2, 'Z', c.attribute);
    const std::string expected =
        std::string("\x1b[3;1H") + c.blockSgr + "  " + c.letterSgr + "Z\x1b[0m";
    EXPECT_EQ(f.frame(), expected) << "attribute " << int(c.attribute);
  }
  // The text left on the normal screen keeps the block's glyph.
  Fixture f;
  f.put(0, 0, 0xDB, 0x01);
  std::string text;
  renderPlainText(f.cells, text);
  EXPECT_EQ(text, "\u2588\r\n");
}

TEST(Render, CharacterZeroIsBlank) {
  Fixture f;
  f.cursorRow = 25;
  f.frame();
  f.put(0, 5, 0, 0x07);
  f.put(0, 6, 'q', 0x07);
  EXPECT_EQ(f.frame(), "\x1b[1;6H\x1b[0;37;40m q\x1b[0m");
}

TEST(Render, ResizeAndSmallTerminal) {
  Fixture f;
  f.frame();
  f.rows = 24;
  f.cursorRow = 23;  // on the notice line: not shown
  const std::string small = f.frame();
  EXPECT_EQ(small.rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(count(small, "\x1b[23;1H"), 1u);  // rows 1..23 drawn
  EXPECT_EQ(count(small, "\x1b[24;1H"), 1u);  // the notice only
  EXPECT_NE(small.find(std::string("\x1b[24;1H\x1b[0;7m") + smallTerminalNotice + "\x1b[0m"),
            std::string::npos);
  EXPECT_EQ(small.find("\x1b[?25h"), std::string::npos);

  f.rows = 30;
  f.columns = 40;
  const std::string narrow = f.frame();
  EXPECT_EQ(count(narrow, std::string(40, ' ')), 25u);  // all rows, 40 cells each
  EXPECT_EQ(count(narrow, std::string(41, ' ')), 0u);
  // Too narrow for the notice: its short form, whole.
  EXPECT_NE(narrow.find("\x1b[26;1H\x1b[0;7m" + std::string(smallTerminalShortNotice) + "\x1b[0m"),
            std::string::npos);
  EXPECT_EQ(narrow.find("Terminal smaller"), std::string::npos);

  // The widths around the switch from one form to the other, and one that cuts the short form.
  struct NoticeCase {
    int columns;
    std::string shown;
  };
  const std::string full = smallTerminalNotice;
  for (const NoticeCase& c : {NoticeCase{79, full}, NoticeCase{53, full},
                              NoticeCase{52, smallTerminalShortNotice},
                              NoticeCase{19, smallTerminalShortNotice},
                              NoticeCase{10, std::string(smallTerminalShortNotice).substr(0, 9)}}) {
    f.columns = c.columns;
    const std::string text = f.frame();
    EXPECT_NE(text.find("\x1b[0;7m" + c.shown + "\x1b[0m"), std::string::npos) << c.columns;
  }

  for (const int size : {1, 2}) {  // tiny terminals: what fits and no more
    f.rows = size;
    f.columns = size;
    const std::string tiny = f.frame();
    EXPECT_EQ(count(tiny, "H"), size == 1 ? 1u : 2u) << size;  // the notice's line only
  }

  f.rows = 25;
  f.columns = 80;
  f.cursorRow = 0;
  const std::string back = f.frame();
  EXPECT_EQ(count(back, std::string(80, ' ')), 25u);
  EXPECT_EQ(back.find(smallTerminalNotice), std::string::npos);
}

TEST(Render, InvalidateRedrawsAll) {
  Fixture f;
  const std::string first = f.frame();
  renderInvalidate(f.state);
  EXPECT_EQ(f.frame(), first);
}

TEST(Render, PlainText) {
  Fixture f;
  std::string out;
  renderPlainText(f.cells, out);
  EXPECT_EQ(out, "");
  f.put(0, 0, 'h', 0x1F);
  f.put(0, 1, 'i', 0x1F);
  f.put(2, 3, 'x', 0x70);
  f.put(2, 4, 0, 0x70);
  f.put(4, 79, ' ', 0x4E);
  f.put(3, 0, 0xC4, 0x07);
  f.put(3, 1, 0xB0, 0x07);
  renderPlainText(f.cells, out);
  EXPECT_EQ(out, "hi\r\n\r\n   x\r\n─░\r\n");

  // Row by row into a fixed buffer (as a signal handler writes it): the same text.
  std::string rows;
  char row[plainTextRowBytes];
  for (int i = 0; i < plainTextRowCount(f.cells); ++i) {
    rows.append(row, static_cast<std::size_t>(plainTextRow(f.cells, i, row)));
  }
  EXPECT_EQ(rows, out);
  // A narrower terminal gets its rows cut, not wrapped.
  std::string narrow;
  renderPlainText(f.cells, narrow, 4);
  EXPECT_EQ(narrow, "hi\r\n\r\n   x\r\n─░\r\n");
  renderPlainText(f.cells, narrow.erase(), 3);
  EXPECT_EQ(narrow, "hi\r\n\r\n\r\n─░\r\n");
  for (int i = 0; i < screenBytes; i += 2) f.cells[i] = 0xDB;  // a full screen of 3-byte glyphs
  EXPECT_EQ(plainTextRowCount(f.cells), 25);
  EXPECT_EQ(plainTextRow(f.cells, 24, row), plainTextRowBytes);
}

TEST(Render, ColourDetection) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* noColor;
    ColourKind expected;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, nullptr, ColourKind::Ansi16},
      {"linux", "", nullptr, ColourKind::Ansi16},
      {"tmux-256color", "truecolor", nullptr, ColourKind::Rgb},
      {"xterm", "24bit", nullptr, ColourKind::Rgb},
      {"xterm", "yes", nullptr, ColourKind::Ansi16},
      {"xterm", "truecolor", "1", ColourKind::Monochrome},
      {"xterm", nullptr, "", ColourKind::Ansi16},  // an empty NO_COLOR does not count
      {nullptr, "truecolor", nullptr, ColourKind::Monochrome},
      {"", nullptr, nullptr, ColourKind::Monochrome},
      {"dumb", nullptr, nullptr, ColourKind::Monochrome},
      {"vt100", nullptr, nullptr, ColourKind::Monochrome},
      {"vt220", nullptr, nullptr, ColourKind::Monochrome},
      {"xterm-mono", nullptr, nullptr, ColourKind::Monochrome},
      {"linux-m", nullptr, nullptr, ColourKind::Monochrome},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectColourKind(c.term, c.colorterm, c.noColor), c.expected)
        << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
  }
  EXPECT_FALSE(hasAlternateScreen("linux"));
  EXPECT_FALSE(hasAlternateScreen("linux-m"));
  EXPECT_TRUE(hasAlternateScreen("xterm-256color"));
  EXPECT_TRUE(hasAlternateScreen("tmux-256color"));
}

}  // namespace

}  // namespace platform
