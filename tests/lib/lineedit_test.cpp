// The keyboard's line editor over a fake terminal: editing keys, what the row shows after them
// (replayed on a model of a terminal row), the room of the row, the history and its file.
#include "lib/lineedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"

namespace lib {

namespace {

constexpr uint16_t kLeft = 0x4B00, kRight = 0x4D00, kHome = 0x4700, kEnd = 0x4F00;
constexpr uint16_t kDelete = 0x5300, kUp = 0x4800, kDown = 0x5000, kF1 = 0x3B00;
constexpr uint16_t kPageUp = 0x4900, kEnter = 0x1C0D, kEscape = 0x011B, kBackspace = 0x0E08;
constexpr uint16_t kCtrlA = 1, kCtrlB = 2, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlK = 11;
constexpr uint16_t kCtrlN = 14, kCtrlP = 16, kCtrlU = 21, kCtrlW = 23, kAltBackspace = 0x0E00;

std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A terminal row replaying the editor's output: characters, backspace, CR and LF. It notes every
// write that would leave the row's room: left of where the line started, or into the last column.
struct RowModel {
  int start, width;
  std::string cells;
  int cursor;
  bool strayed = false;
  bool ended = false;  // CR LF came

  RowModel(int startColumn, int rowWidth)
      : start(startColumn), width(rowWidth), cells(size_t(rowWidth), ' '), cursor(startColumn) {}

  void play(const std::string& bytes) {
    for (char ch : bytes) {
      const uint8_t c = static_cast<uint8_t>(ch);
      if (c == 8) {
        if (cursor <= start) strayed = true;
        if (cursor > 0) --cursor;
      } else if (c == 13) {
        cursor = 0;
      } else if (c == 10) {
        ended = true;
      } else if (c == 7) {
        continue;
      } else {
        if (cursor < start || cursor >= width - 1) strayed = true;
        if (cursor < width) cells[size_t(cursor)] = ch;
        ++cursor;
      }
    }
  }
  std::string text() const {
    std::string t = cells.substr(size_t(start));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
};

class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    heapInitBlock(0x1000, 0x200);
    for (int i = 0; i < 17; ++i) {
      popInputRoutine();
      popOutputRoutine();
    }
    fake::inputIsDevice = true;
    fake::haveTerminal = true;
    fake::column = 4;  // after "Cmd>"
    fake::width = 80;
    fake::consoleChars.clear();
    fake::consoleKeys.clear();
    fake::display.clear();
    fake::stateFiles.clear();
    fake::stateWritable = true;
    fake::resumes = 0;
    clearLineHistory();
  }
  void TearDown() override {
    fake::inputIsDevice = false;
    fake::haveTerminal = false;
    fake::width = 0;
  }

  struct Edited {
    bool ok;
    std::string line;
    uint16_t code;
    RowModel row;
  };
  Edited edit(const std::vector<uint16_t>& keys) {
    fake::consoleKeys.assign(keys.begin(), keys.end());
    fake::display.clear();
    uint16_t code = 0xFFFF;
    char* line = readLine(&code);
    Edited e{line != nullptr, line ? line : "", code, RowModel(fake::column, fake::width)};
    e.row.play(fake::display);
    if (line) heapFree(line);
    EXPECT_TRUE(fake::consoleKeys.empty()) << "keys left unread";
    return e;
  }
};

TEST_F(LineEditor, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string line;
  };
  const Case cases[] = {
      {"typed straight", typed("e 100") + std::vector<uint16_t>{kEnter}, "e 100"},
      {"insert after Left", typed("abc") + std::vector<uint16_t>{kLeft, kLeft, 'X', kEnter},
       "aXbc"},
      {"Right stops at the end",
       typed("ab") + std::vector<uint16_t>{kLeft, kRight, kRight, 'c', kEnter}, "abc"},
      {"Home and End", typed("bc") + std::vector<uint16_t>{kHome, 'a', kEnd, 'd', kEnter}, "abcd"},
      {"Ctrl-A and Ctrl-E", typed("bc") + std::vector<uint16_t>{kCtrlA, 'a', kCtrlE, 'd', kEnter},
       "abcd"},
      {"Ctrl-B and Ctrl-F", typed("ac") + std::vector<uint16_t>{kCtrlB, 'b', kCtrlF, 'd', kEnter},
       "abcd"},
      {"Backspace in the middle", typed("abxc") + std::vector<uint16_t>{kLeft, kBackspace, kEnter},
       "abc"},
      {"Backspace at the start", typed("ab") + std::vector<uint16_t>{kHome, kBackspace, kEnter},
       "ab"},
      {"Delete", typed("abxc") + std::vector<uint16_t>{kLeft, kLeft, kDelete, kEnter}, "abc"},
      {"Delete at the end", typed("ab") + std::vector<uint16_t>{kDelete, kEnter}, "ab"},
      {"Ctrl-D deletes in a line",
       typed("abxc") + std::vector<uint16_t>{kLeft, kLeft, kCtrlD, kEnter}, "abc"},
      {"Ctrl-U erases the line", typed("abc") + std::vector<uint16_t>{kLeft, kCtrlU, 'z', kEnter},
       "z"},
      {"Esc clears the line", typed("abc") + std::vector<uint16_t>{kEscape, 'x', 'y', kEnter},
       "xy"},
      {"Ctrl-W erases a word", typed("load ax, 5  ") + std::vector<uint16_t>{kCtrlW, '7', kEnter},
       "load ax, 7"},
      {"Ctrl-W in the middle",
       typed("aa bb cc") + std::vector<uint16_t>{kLeft, kLeft, kLeft, kCtrlW, kEnter}, "aa  cc"},
      {"Alt-Backspace erases a word as Ctrl-W does",
       typed("load ax, 5  ") + std::vector<uint16_t>{kAltBackspace, kAltBackspace, 'b', 'x', kEnter},
       "load bx"},
      {"Ctrl-K", typed("abcdef") + std::vector<uint16_t>{kHome, kRight, kRight, kCtrlK, kEnter},
       "ab"},
      {"Enter in the middle", typed("abc") + std::vector<uint16_t>{kHome, kEnter}, "abc"},
      {"other extended keys do nothing",
       typed("a") + std::vector<uint16_t>{kF1, kPageUp, 'b', kEnter}, "ab"},
      {"Ctrl-J ends the line", typed("ab") + std::vector<uint16_t>{10}, "ab"},
      {"tab is a character", typed("a\tb") + std::vector<uint16_t>{kEnter}, "a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edited e = edit(c.keys);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.line, c.line);
    // The row shows the line as it was when Enter came, and nothing strayed out of the row.
    EXPECT_EQ(e.row.text(), c.line);
    EXPECT_FALSE(e.row.strayed);
    EXPECT_TRUE(e.row.ended);
  }
}

TEST_F(LineEditor, RowShowsTheLineAfterEveryKey) {
  const std::vector<uint16_t> keys =
      typed("abcd") + std::vector<uint16_t>{kLeft, kLeft, kBackspace, kHome, kDelete, kEnd, 'e'};
  struct Step {
    std::string row;
    int cursor;  // cells after the start
  };
  const Step steps[] = {{"a", 1},   {"ab", 2},  {"abc", 3}, {"abcd", 4}, {"abcd", 3},
                        {"abcd", 2}, {"acd", 1}, {"acd", 0}, {"cd", 0},   {"cd", 2}, {"cde", 3}};
  for (size_t n = 0; n < keys.size(); ++n) {
    SCOPED_TRACE("after key " + std::to_string(n + 1));
    // A fresh line with the keys so far, ended by Enter; the row is looked at before the CR LF.
    fake::consoleKeys.assign(keys.begin(), keys.begin() + long(n + 1));
    fake::consoleKeys.push_back(kEnter);
    fake::display.clear();
    uint16_t code = 0;
    char* line = readLine(&code);
    ASSERT_NE(line, nullptr);
    heapFree(line);
    const std::string out = fake::display;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    RowModel r(fake::column, fake::width);
    r.play(out.substr(0, out.size() - 2));
    EXPECT_EQ(r.text(), steps[n].row);
    EXPECT_EQ(r.cursor - r.start, steps[n].cursor);
    EXPECT_FALSE(r.strayed);
  }
}

// After a stop and fg the shell has written below the line: the line is drawn again on the
// fresh row, and editing goes on there.
TEST_F(LineEditor, LineDrawnAgainAfterFg) {
  fake::consoleKeys.assign({'a', 'b', 'c', kLeft, fake::resumeKey, 'X', kEnter});
  fake::display.clear();
  uint16_t code = 0;
  char* line = readLine(&code);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "abXc");
  heapFree(line);
  const std::string out = fake::display;
  RowModel before(4, fake::width);
  before.play(out.substr(0, fake::displayAtResume));
  EXPECT_EQ(before.text(), "abc");
  RowModel after(0, fake::width);
  after.play(out.substr(fake::displayAtResume, out.size() - 2 - fake::displayAtResume));
  EXPECT_EQ(after.text(), "abXc");
  EXPECT_EQ(after.cursor, 3);
  EXPECT_FALSE(after.strayed);
  fake::column = 4;
}

TEST_F(LineEditor, CtrlDOnAnEmptyLineEndsTheInput) {
  Edited e = edit({kCtrlD});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(fake::display, "");
  // After an edit that empties the line, too.
  e = edit(typed("ab") + std::vector<uint16_t>{kBackspace, kBackspace, kCtrlD});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.code, 0);
}

TEST_F(LineEditor, LineLimit) {
  std::vector<uint16_t> keys = typed(std::string(260, 'x'));
  keys.push_back(kHome);
  keys.push_back('y');  // no room: the bell, nothing inserted
  keys.push_back(kEnter);
  fake::column = 0;
  fake::width = 300;  // a row wide enough for the whole line
  Edited e = edit(keys);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.line, std::string(254, 'x'));
  size_t bells = 0;
  for (char c : fake::display) bells += c == 7;
  EXPECT_EQ(bells, 7u);
  EXPECT_FALSE(e.row.strayed);
}

TEST_F(LineEditor, ALongLineScrollsWithinItsRow) {
  struct Case {
    int column, width;
  };
  for (const Case& c : {Case{4, 80}, Case{48, 80}, Case{5, 20}, Case{78, 80}}) {
    SCOPED_TRACE("start " + std::to_string(c.column) + " of " + std::to_string(c.width));
    fake::column = c.column;
    fake::width = c.width;
    std::string text;
    for (int i = 0; i < 120; ++i) text += static_cast<char>('a' + i % 26);
    const int room = c.width - 1 - c.column > 0 ? c.width - 1 - c.column : 1;
    // At the end: the row shows the line's tail, the cursor in the last cell of the room.
    Edited e = edit(typed(text) + std::vector<uint16_t>{kEnter});
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.line, text);
    EXPECT_FALSE(e.row.strayed);
    EXPECT_EQ(e.row.text(), text.substr(text.size() - size_t(room - 1)));
    // Back at the start: the line's head again.
    e = edit(typed(text) + std::vector<uint16_t>{kHome, kEnter});
    EXPECT_EQ(e.line, text);
    EXPECT_FALSE(e.row.strayed);
    EXPECT_EQ(e.row.text(), text.substr(0, size_t(room)));
  }
}

TEST_F(LineEditor, HistoryRecall) {
  for (const char* line : {"r", "", "d 100", "d 100", "t"}) {
    edit(typed(line) + std::vector<uint16_t>{kEnter});
  }
  ASSERT_EQ(historyCount(), 3);  // no empty line, the repeated one once
  EXPECT_STREQ(historyLine(0), "r");
  EXPECT_STREQ(historyLine(1), "d 100");
  EXPECT_STREQ(historyLine(2), "t");
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string line;
  };
  const Case cases[] = {
      {"Up recalls the last", {kUp, kEnter}, "t"},
      {"Up Up", {kUp, kUp, kEnter}, "d 100"},
      {"Up past the oldest stays", {kUp, kUp, kUp, kUp, kUp, kEnter}, "r"},
      {"Down back to the typed line",
       typed("ab") + std::vector<uint16_t>{kUp, kUp, kDown, kDown, kEnter}, "ab"},
      {"Ctrl-P and Ctrl-N", {kCtrlP, kCtrlP, kCtrlN, kEnter}, "t"},
      {"a recalled line is edited", {kUp, kUp, kBackspace, '2', kEnter}, "d 102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLineHistory();
    for (const char* line : {"r", "d 100", "t"}) edit(typed(line) + std::vector<uint16_t>{kEnter});
    Edited e = edit(c.keys);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.row.text(), c.line);
    EXPECT_FALSE(e.row.strayed);
  }
}

TEST_F(LineEditor, HistoryFile) {
  fake::stateFiles = "old one\nold two\n\nold two\n";
  keepLineHistory("vexdb_history");
  Edited e = edit({kUp, kEnter});
  EXPECT_EQ(e.line, "old two");
  EXPECT_EQ(fake::stateFiles, "old one\nold two\n\nold two\n");  // a repeat is not kept again
  edit(typed("new") + std::vector<uint16_t>{kEnter});
  EXPECT_EQ(fake::stateFiles, "old one\nold two\n\nold two\nnew\n");
  EXPECT_EQ(edit({kUp, kUp, kUp, kEnter}).line, "old one");

  // A file of more lines than the history holds: the last ones, and the file kept to the lines
  // of the history in full (each of the longest a line may be).
  clearLineHistory();
  fake::stateFiles.clear();
  for (int i = 0; i < historyLimit + 100; ++i)
    fake::stateFiles += "line " + std::to_string(i) + "\n";
  keepLineHistory("vexdb_history");
  edit(typed("newest") + std::vector<uint16_t>{kEnter});
  ASSERT_EQ(historyCount(), historyLimit);
  EXPECT_STREQ(historyLine(0), "line 101");
  EXPECT_STREQ(historyLine(historyLimit - 1), "newest");
  EXPECT_EQ(fake::stateBound.lines, size_t(historyLimit));
  EXPECT_GE(fake::stateBound.bytes, size_t(historyLimit) * (lineLimit + 1));

  // A place that cannot be written: the history still works for this run.
  clearLineHistory();
  fake::stateFiles.clear();
  fake::stateWritable = false;
  keepLineHistory("vexdb_history");
  edit(typed("kept") + std::vector<uint16_t>{kEnter});
  EXPECT_EQ(edit({kUp, kEnter}).line, "kept");
  EXPECT_EQ(fake::stateFiles, "");
}

// A history file edited by hand: a line longer than a line may be, or one with a byte no key
// puts into a line, is never recalled; a line saved with CR LF is recalled without its CR.
TEST_F(LineEditor, HistoryFileLinesThatCannotBeTyped) {
  fake::stateFiles = "d 100\r\n" + std::string(300, 'x') + "\nab\bc\nt\x1b[A\n" +
                     std::string("u\0v\n", 4) + "r\n";
  keepLineHistory("vexdb_history");
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string line;
  };
  const Case cases[] = {
      {"the last line", {kUp, kEnter}, "r"},
      {"the CR LF line, without its CR", {kUp, kUp, kEnter}, "d 100"},
      {"nothing older", {kUp, kUp, kUp, kUp, kUp, kUp, kUp, kEnter}, "d 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edited e = edit(c.keys);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.row.text(), c.line);
    EXPECT_FALSE(e.row.strayed);
  }
}

TEST_F(LineEditor, OnlyAtTheTerminal) {
  // Redirected input, or display output that does not reach the terminal: DOS's byte-by-byte
  // line input.
  fake::inputIsDevice = false;
  fake::feedFile("ab\x1b[Dc\r");
  uint16_t code = 0;
  char* line = readLine(&code);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "[Dc");
  heapFree(line);
  fake::inputIsDevice = true;
  fake::width = 0;
  fake::display.clear();
  for (uint8_t c : std::string("ab\bc\r")) fake::consoleChars.push_back(c);
  line = readLine(&code);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "ac");
  EXPECT_EQ(fake::display, "ab\bc\r\n");
  heapFree(line);
  EXPECT_EQ(historyCount(), 0);
}

TEST_F(LineEditor, GetKeyTakesAnExtendedKeyWhole) {
  fake::consoleKeys = {0x4800, 0x1E61, kCtrlD};
  uint8_t scan = 0xFF;
  InputResult r = getKey(&scan);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.ch, 0);
  EXPECT_EQ(scan, 0x48);
  r = getKey(&scan);
  EXPECT_EQ(r.ch, 'a');
  EXPECT_EQ(scan, 0);
  r = getKey();
  EXPECT_FALSE(r.delivered);  // Ctrl-D: the end of input
  EXPECT_FALSE(r.failed);
  // From a file one byte per call, as getChar reads.
  fake::inputIsDevice = false;
  fake::feedFile(std::string("\0H", 2));
  EXPECT_EQ(getKey().ch, 0);
  EXPECT_EQ(getKey().ch, 'H');
  // The keyboard routine: whole keys too.
  useKeyboardInput();
  fake::keys = {0x5000, 0x3062};
  EXPECT_EQ(getKey(&scan).ch, 0);
  EXPECT_EQ(scan, 0x50);
  EXPECT_EQ(getKey().ch, 'b');
  useStandardInput();
}

}  // namespace

}  // namespace lib
