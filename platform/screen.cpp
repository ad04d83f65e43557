// The virtual text screen, the BIOS video services on it, and its life on the terminal.
#include "platform/screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/program.h"
#include "platform/render.h"
#include "platform/session.h"
#include "platform/terminfo.h"

namespace platform {
namespace {

constexpr uint8_t colourMode = 3;
constexpr uint8_t monochromeMode = 7;
constexpr uint8_t blankAttribute = 0x07;
constexpr uint8_t lastRow = screenRows - 1;
constexpr uint8_t lastColumn = screenColumns - 1;

constexpr char enterAlternate[] = "\x1b[?1049h";
// Default attributes, cursor shown, back to the normal screen.
constexpr char leaveAlternate[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Without an alternate screen: default attributes, cursor shown, below the last row.
constexpr char leaveInPlace[] = "\x1b[0m\x1b[?25h\x1b[999;1H\r\n";
// ... and at the end, the picture replaced by its text from the top.
constexpr char leaveInPlaceForText[] = "\x1b[0m\x1b[?25h\x1b[H\x1b[2J";

struct Screen {
  uint8_t memory[screenBytes];
  uint8_t cursorRow;
  uint8_t cursorColumn;
  uint8_t mode;
  bool entered;
  bool rendering;   // a terminal shows the screen
  bool bell;
  ColourKind colour;
  RenderState render;
  std::string frameBuffer;  // the bytes of one frame, sent in one write
  // Read by the restore hook, which may run in a signal handler: the terminal shows the screen
  // (in its alternate screen where it has one).
  volatile std::sig_atomic_t shown = 0;
  volatile std::sig_atomic_t alternate = 1;
};

Screen screen;

uint8_t* cell(int row, int column) { return screen.memory + (row * screenColumns + column) * 2; }

void blankCells(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attribute) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      cell(row, column)[0] = ' ';
      cell(row, column)[1] = attribute;
    }
  }
}

void clearAll(uint8_t attribute) {
  blankCells(0, 0, lastRow, lastColumn, attribute);
  screen.cursorRow = 0;
  screen.cursorColumn = 0;
}

// Writes all of data; safe in signal handlers.
void writeFully(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    const long written = host::writeHandle(fd, reinterpret_cast<const uint8_t*>(data), left);
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Restore hook: may run in a signal handler, so host writes only. When the program is ending
// without its exit hooks (a crash, a signal that did not wait for a safe point), the last
// screen's text is left on the normal screen here, as the orderly end does.
void restoreTerminal() {
  if (screen.shown == 0) return;
  screen.shown = 0;
  const int fd = session::terminalFd();
  if (fd < 0) return;
  const int savedErrno = errno;
  const bool ending = session::restoringForGood();
  if (screen.alternate != 0) {
    writeFully(fd, leaveAlternate, sizeof leaveAlternate - 1);
  } else if (ending) {
    writeFully(fd, leaveInPlaceForText, sizeof leaveInPlaceForText - 1);
  } else {
    writeFully(fd, leaveInPlace, sizeof leaveInPlace - 1);
  }
  if (ending) {
    int terminalRows = 0;
    int columns = screenColumns;
    if (!host::terminalSize(fd, terminalRows, columns)) columns = screenColumns;
    char row[plainTextRowBytes];
    const int rows = plainTextRowCount(screen.memory);
    for (int i = 0; i < rows; ++i) {
      writeFully(fd, row,
                 static_cast<std::size_t>(plainTextRow(screen.memory, i, row, columns)));
    }
  }
  errno = savedErrno;
}

// At the end of the program: back to the normal screen, where the last screen's text stays.
void leaveScreen() {
  setScreenHooks(ScreenHooks{nullptr, nullptr, nullptr, nullptr});
  if (!screen.rendering) return;
  screen.rendering = false;
  std::string out;
  if (screen.shown != 0) {
    screen.shown = 0;
    out += screen.alternate != 0 ? leaveAlternate : leaveInPlaceForText;
  }
  int rows = 0;
  int columns = screenColumns;
  if (!terminalSize(rows, columns)) columns = screenColumns;
  renderPlainText(screen.memory, out, columns);
  if (!out.empty()) terminalWriteRaw(out.data(), static_cast<unsigned>(out.size()));
}

void present();

void redraw() {
  renderInvalidate(screen.render);
  present();
}

void present() {
  if (!screen.rendering) return;
  screen.frameBuffer.clear();
  if (screen.shown == 0) {
    // First frame, or the first after a suspend: the restore hook gave the terminal back.
    if (screen.alternate != 0) screen.frameBuffer += enterAlternate;
    screen.shown = 1;
    renderInvalidate(screen.render);
  }
  int rows = screenRows;
  int columns = screenColumns;
  if (!terminalSize(rows, columns)) {
    rows = screenRows;
    columns = screenColumns;
  }
  // Mode 7 reads the attributes as a monochrome display does, whatever the terminal.
  const ColourKind colour =
      screen.mode == monochromeMode ? ColourKind::Monochrome : screen.colour;
  const Frame frame{screen.memory, screen.cursorRow, screen.cursorColumn, colour,
                    rows,          columns,            screen.bell};
  screen.bell = false;
  renderFrame(screen.render, frame, screen.frameBuffer);
  if (!screen.frameBuffer.empty()) {
    terminalWriteRaw(screen.frameBuffer.data(), static_cast<unsigned>(screen.frameBuffer.size()));
  }
}

void teletype(uint8_t c);

int cursorColumn() { return screen.cursorColumn; }

// The first use of the screen: blank it, learn the terminal's colours, take over display output.
void enter() {
  if (screen.entered) return;
  screen.entered = true;
  clearAll(blankAttribute);
  const char* term = std::getenv("TERM");
  screen.colour = detectColourKind(term, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  screen.alternate = hasAlternateScreen(term) ? 1 : 0;
  screen.mode = screen.colour == ColourKind::Monochrome ? monochromeMode : colourMode;
  renderInvalidate(screen.render);
  if (haveTerminal() && !terminalCanAddressCursor(term)) {
    // A terminal that cannot place the cursor shows no screen: display output stays the plain
    // byte stream there, and the screen lives in memory only.
    return;
  }
  setScreenHooks(ScreenHooks{teletype, present, redraw, cursorColumn});
  addExitHook(leaveScreen);
  if (haveTerminal()) {
    // What the program wrote before belongs on the normal screen.
    flushDisplay();
    screen.rendering = true;
    addRestoreHook(restoreTerminal);
  }
}

// Line feed: down one row, or scroll the screen up at the bottom; the new row takes the
// attribute of the cell at the cursor.
void lineFeed() {
  if (screen.cursorRow < lastRow) {
    ++screen.cursorRow;
    return;
  }
  const int column = screen.cursorColumn < lastColumn ? screen.cursorColumn : lastColumn;
  const uint8_t attribute = cell(lastRow, column)[1];
  std::memmove(cell(0, 0), cell(1, 0), static_cast<std::size_t>(lastRow) * screenColumns * 2);
  blankCells(lastRow, 0, lastRow, lastColumn, attribute);
  screen.cursorRow = lastRow;
}

void teletype(uint8_t c) {
  switch (c) {
    case 7:
      screen.bell = screen.rendering;
      return;
    case 8:
      // Back one column, never past column 0; from beyond the right edge to the last column.
      if (screen.cursorColumn > 0) --screen.cursorColumn;
      if (screen.cursorColumn > lastColumn) screen.cursorColumn = lastColumn;
      return;
    case 10:
      lineFeed();
      return;
    case 13:
      screen.cursorColumn = 0;
      return;
    default:
      break;
  }
  // A cursor off the screen (parked at row 25) writes nothing but still advances.
  if (screen.cursorRow <= lastRow && screen.cursorColumn <= lastColumn) {
    cell(screen.cursorRow, screen.cursorColumn)[0] = c;
  }
  if (screen.cursorColumn >= lastColumn) {
    screen.cursorColumn = 0;
    lineFeed();
  } else {
    ++screen.cursorColumn;
  }
}

}  // namespace

uint8_t* screenMemory() {
  enter();
  return screen.memory;
}

void videoSetCursor(uint8_t row, uint8_t column) {
  enter();
  screen.cursorRow = row;
  screen.cursorColumn = column;
}

void videoGetCursor(uint8_t& row, uint8_t& column) {
  enter();
  row = screen.cursorRow;
  column = screen.cursorColumn;
}

void videoScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
  enter();
  if (bottom > lastRow) bottom = lastRow;
  if (right > lastColumn) right = lastColumn;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) {
    blankCells(top, left, bottom, right, attribute);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int row = top; row + lines <= bottom; ++row) {
    std::memmove(cell(row, left), cell(row + lines, left), width);
  }
  blankCells(static_cast<uint8_t>(bottom - lines + 1), left, bottom, right, attribute);
}

void videoWriteCharAttr(uint8_t c, uint8_t attribute) {
  enter();
  if (screen.cursorRow > lastRow || screen.cursorColumn > lastColumn) return;
  uint8_t* at = cell(screen.cursorRow, screen.cursorColumn);
  at[0] = c;
  at[1] = attribute;
}

void videoTeletype(uint8_t c) {
  enter();
  teletype(c);
}

VideoState videoGetMode() {
  enter();
  return VideoState{screen.mode, screenColumns, 0};
}

void videoSetMode(uint8_t mode) {
  enter();
  // One 80 x 25 text screen: mode 7 where asked or where the terminal has no colour, else 3.
  const bool monochrome = mode == monochromeMode || screen.colour == ColourKind::Monochrome;
  const uint8_t newMode = monochrome ? monochromeMode : colourMode;
  if (newMode != screen.mode) renderInvalidate(screen.render);
  screen.mode = newMode;
  clearAll(blankAttribute);
}

void requireScreenTerminal(const char* argv0) {
  if (!host::terminalPresent()) return;  // no terminal: the screen lives in memory
  const char* term = std::getenv("TERM");
  if (terminalCanAddressCursor(term)) return;
  nameProgram(argv0);
  if (term == nullptr || *term == 0)
    std::fprintf(stderr, "%s: this terminal cannot show the 80 x 25 screen (TERM is not set)\n",
                 programName());
  else
    std::fprintf(stderr, "%s: this terminal cannot show the 80 x 25 screen (TERM=%s)\n",
                 programName(), term);
  std::exit(exitRefused);
}

void screenPresent() {
  enter();
  present();
}

void screenResetForTest() {
  screen.entered = true;
  screen.rendering = false;
  screen.bell = false;
  screen.colour = ColourKind::Ansi16;
  screen.mode = colourMode;
  clearAll(blankAttribute);
}

void screenSetMonochromeForTest(bool monochrome) {
  screen.colour = monochrome ? ColourKind::Monochrome : ColourKind::Ansi16;
  screen.mode = monochrome ? monochromeMode : colourMode;
}

}  // namespace platform
