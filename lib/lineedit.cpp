// The keyboard's line editor and its history.
#include "lib/lineedit.h"

#include <string>
#include <vector>

#include "lib/input.h"
#include "lib/output.h"
#include "platform/console.h"
#include "platform/statefiles.h"

namespace lib {

namespace {

// BIOS key words and scan codes of the keys the editor knows.
constexpr uint8_t scanUp = 0x48, scanDown = 0x50, scanLeft = 0x4B, scanRight = 0x4D;
constexpr uint8_t scanHome = 0x47, scanEnd = 0x4F, scanDelete = 0x53;
constexpr uint8_t scanBackspace = 0x0E;  // with character code 0: Alt-Backspace

struct History {
  std::vector<std::string> lines;
  std::string fileName;  // empty: kept for this run only
  bool loaded = false;
};
History history;

// What the file keeps: the last lines of the history, each a line of at most the line limit.
constexpr platform::StateFileBound historyBound{size_t(historyLimit),
                                                size_t(historyLimit) * (lineLimit + 2)};

// A line of the file that could have been typed: not empty, within the line limit, and without
// a byte that the keys would have taken as an editing key (a recalled line is drawn and handed
// on as it stands, into a buffer of the line limit).
bool recallable(const std::string& line) {
  if (line.empty() || line.size() > size_t(lineLimit)) return false;
  for (char c : line) {
    if (c == 0 || c == 7 || c == 8 || c == 13 || c == 27) return false;
  }
  return true;
}

void loadHistory() {
  history.loaded = true;
  if (history.fileName.empty()) return;
  std::string text;
  if (!platform::readStateFile(history.fileName.c_str(), text, historyBound)) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // saved by a DOS editor
    if (recallable(line) && (lines.empty() || lines.back() != line)) lines.push_back(line);
    start = end + 1;
  }
  // Lines of this run come after those of earlier runs.
  lines.insert(lines.end(), history.lines.begin(), history.lines.end());
  if (lines.size() > size_t(historyLimit)) lines.erase(lines.begin(), lines.end() - historyLimit);
  history.lines = lines;
}

// Appends the line to the file, which another VEXDB may be appending to at the same time; the
// platform keeps the file to about the lines the history holds.
void saveHistoryLine(const std::string& line) {
  if (history.fileName.empty()) return;
  const std::string record = line + "\n";
  platform::appendStateFile(history.fileName.c_str(), record.data(), record.size(), historyBound);
}

void addToHistory(const std::string& line) {
  if (line.empty() || (!history.lines.empty() && history.lines.back() == line)) return;
  history.lines.push_back(line);
  if (history.lines.size() > size_t(historyLimit)) history.lines.erase(history.lines.begin());
  saveHistoryLine(line);
}

// One line being edited and what its row shows. Cells are counted from the column where the
// line starts; `room` cells are used, never the row's last column (a terminal would wrap there).
struct Editor {
  int start = 0;    // the row's column where the line starts
  std::string line;
  int cursor = 0;   // position in line
  int offset = 0;   // first character shown, when the line is longer than the room
  int room = 1;
  std::string shown;  // the characters in the cells now
  int at = 0;         // the cell the terminal's cursor is on

  char shownCell(int cell) const { return cell < int(shown.size()) ? shown[cell] : ' '; }

  // Moves the terminal's cursor to `cell`: back with backspaces, forward by writing again what
  // the cells already show.
  void moveTo(int cell) {
    for (; at > cell; --at) putChar(8);
    for (; at < cell; ++at) putChar(static_cast<uint8_t>(shownCell(at)));
  }

  // Brings the row up to date: only the cells that change are written.
  void draw() {
    const int length = int(line.size());
    const int usable = room - 1;  // the last cell the cursor may stand on
    if (cursor < offset) offset = cursor;
    if (cursor - offset > usable) offset = cursor - usable;
    if (offset > 0 && length - offset < usable) offset = length > usable ? length - usable : 0;
    if (offset > cursor) offset = cursor;
    const std::string want = line.substr(size_t(offset), size_t(room));
    const int span = int(want.size() > shown.size() ? want.size() : shown.size());
    auto wantCell = [&](int cell) { return cell < int(want.size()) ? want[cell] : ' '; };
    int first = 0;
    while (first < span && wantCell(first) == shownCell(first)) ++first;
    if (first < span) {
      int last = span - 1;
      while (wantCell(last) == shownCell(last)) --last;
      moveTo(first);
      for (int cell = first; cell <= last; ++cell) putChar(static_cast<uint8_t>(wantCell(cell)));
      at = last + 1;
    }
    shown = want;
    moveTo(cursor - offset);
  }

  void set(const std::string& text) {
    line = text;
    cursor = int(line.size());
  }
  void erase(int from, int to) {
    line.erase(size_t(from), size_t(to - from));
    cursor = from;
  }
  // The word before the cursor and the blanks after it (Ctrl-W, Alt-Backspace).
  void eraseWord() {
    const auto wordCharacter = [](char c) { return c != ' ' && c != '\t'; };
    int from = cursor;
    while (from > 0 && !wordCharacter(line[size_t(from - 1)])) --from;
    while (from > 0 && wordCharacter(line[size_t(from - 1)])) --from;
    erase(from, cursor);
  }
};

}  // namespace

bool lineEditorActive() {
  if (!inputIsTerminal() || !platform::haveTerminal()) return false;
  int column = 0;
  int width = 0;
  return platform::displayPosition(column, width);
}

namespace {

bool editLine(char* buffer, uint16_t* length, uint16_t* code) {
  if (!history.loaded) loadHistory();
  Editor e;
  // The room of the row from where the line starts: never the row's last column.
  const auto takeRow = [&e](int column, int width) {
    e.start = column;
    e.room = width - 1 - column;
    if (e.room < 1) e.room = 1;
    e.shown.clear();
    e.at = 0;
  };
  int column = 0;
  int width = 80;
  if (!platform::displayPosition(column, width)) column = 0;
  takeRow(column, width);
  unsigned resumes = platform::terminalResumes();
  size_t recalled = history.lines.size();  // the history line shown; size(): the new line
  std::string draft;                          // the new line while older ones are shown

  for (;;) {
    const uint16_t key = platform::readConsoleKey();
    const uint8_t c = static_cast<uint8_t>(key & 0xFF);
    const uint8_t scan = static_cast<uint8_t>(key >> 8);
    const int size = int(e.line.size());
    bool older = false;
    bool newer = false;
    if (c == 0) {
      switch (scan) {
        case scanLeft: if (e.cursor > 0) --e.cursor; break;
        case scanRight: if (e.cursor < size) ++e.cursor; break;
        case scanHome: e.cursor = 0; break;
        case scanEnd: e.cursor = size; break;
        case scanDelete: if (e.cursor < size) e.erase(e.cursor, e.cursor + 1); break;
        case scanUp: older = true; break;
        case scanDown: newer = true; break;
        case scanBackspace: e.eraseWord(); break;
        default: break;  // every other extended key does nothing
      }
    } else {
      switch (c) {
        case 13:
        case 10: {
          putChar(13);
          putChar(10);
          e.line.copy(buffer, e.line.size());
          buffer[e.line.size()] = 0;
          *length = static_cast<uint16_t>(e.line.size());
          addToHistory(e.line);
          return true;
        }
        case 4:
          if (size == 0) {
            *code = 0;
            return false;
          }
          if (e.cursor < size) e.erase(e.cursor, e.cursor + 1);
          break;
        case 8: if (e.cursor > 0) e.erase(e.cursor - 1, e.cursor); break;
        case 27:
        case 21: e.erase(0, size); break;  // Esc, Ctrl-U
        case 11: e.erase(e.cursor, size); break;  // Ctrl-K
        case 23: e.eraseWord(); break;  // Ctrl-W
        case 1: e.cursor = 0; break;     // Ctrl-A
        case 5: e.cursor = size; break;  // Ctrl-E
        case 2: if (e.cursor > 0) --e.cursor; break;     // Ctrl-B
        case 6: if (e.cursor < size) ++e.cursor; break;  // Ctrl-F
        case 16: older = true; break;  // Ctrl-P
        case 14: newer = true; break;  // Ctrl-N
        case 7: putChar(7); break;     // the bell cannot stand in a cell of the line
        default:
          if (size == lineLimit) {
            putChar(7);
          } else {
            e.line.insert(size_t(e.cursor), 1, static_cast<char>(c));
            ++e.cursor;
          }
      }
    }
    if (platform::terminalResumes() != resumes) {
      // Back from a stop. The row was written again where the shell left the cursor, and the
      // screen kept its row; where neither could be (a row too wide to keep), the cursor starts
      // a fresh row and the line is drawn again there.
      resumes = platform::terminalResumes();
      if (platform::displayPosition(column, width) && (column != e.start + e.at || e.at == 0))
        takeRow(column, width);
    }
    if (older && recalled > 0) {
      if (recalled == history.lines.size()) draft = e.line;
      e.set(history.lines[--recalled]);
    } else if (newer && recalled < history.lines.size()) {
      ++recalled;
      e.set(recalled == history.lines.size() ? draft : history.lines[recalled]);
    }
    e.draw();
  }
}

}  // namespace

bool editKeyboardLine(char* buffer, uint16_t* length, uint16_t* code) {
  platform::editingRow(true);
  const bool done = editLine(buffer, length, code);
  platform::editingRow(false);
  return done;
}

void keepLineHistory(const char* name) {
  history.fileName = name;
  history.loaded = false;
}

int historyCount() {
  if (!history.loaded) loadHistory();
  return int(history.lines.size());
}

const char* historyLine(int index) { return history.lines[size_t(index)].c_str(); }

void clearLineHistory() { history = History{}; }

}  // namespace lib
