// Renderer of the text screen: cell diffs to terminal bytes.
#include "platform/render.h"

#include <cstring>

#include "platform/console.h"

namespace platform {
namespace {

// The CGA/VGA text palette, in attribute colour order.
constexpr uint8_t palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

constexpr uint8_t blinkBit = 0x80;
constexpr uint8_t intenseBit = 0x08;

// Attribute colours count blue, green, red from bit 0; ANSI colours red, green, blue.
int ansiColour(int cga) { return ((cga & 1) << 2) | (cga & 2) | ((cga & 4) >> 2); }

void appendNumber(std::string& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void appendParameter(std::string& out, int value) {
  out += ';';
  appendNumber(out, value);
}

void appendRgb(std::string& out, int selector, int colour) {
  appendParameter(out, selector);
  appendParameter(out, 2);
  for (int part = 0; part < 3; ++part) appendParameter(out, palette[colour][part]);
}

// A monochrome display shows foreground 0 on background 7 in reverse video, 0 on 0 as nothing,
// 1 on 0 underlined, and everything else in the normal colour.
bool monochromeInvisible(uint8_t attribute) { return (attribute & 0x77) == 0; }

constexpr uint8_t fullBlock = 0xDB;
// A full block is drawn as a blank in the block's colour: a font's block glyph is often shorter
// than the line, which would leave seams between rows of blocks. In the pen's attribute state
// this look is told from the same attribute on other characters by this bit.
constexpr int blockLook = 0x200;

void appendAttribute(std::string& out, uint8_t attribute, ColourKind colour) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0";
  switch (colour) {
    case ColourKind::Monochrome:
      if ((attribute & intenseBit) != 0) appendParameter(out, 1);
      if ((foreground & 7) == 1 && background == 0) appendParameter(out, 4);
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      if ((foreground & 7) == 0 && background == 7) appendParameter(out, 7);
      break;
    case ColourKind::Ansi16:
      appendParameter(out, ((foreground & 8) != 0 ? 90 : 30) + ansiColour(foreground & 7));
      appendParameter(out, 40 + ansiColour(background));
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      break;
    case ColourKind::Rgb:
      appendRgb(out, 38, foreground);
      appendRgb(out, 48, background);
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      break;
  }
  out += 'm';
}

// The look of a full block: its whole cell in the foreground colour. On a monochrome display
// that is reverse video, except where the foreground is the black of the reverse attribute.
void appendBlockAttribute(std::string& out, uint8_t attribute, ColourKind colour) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0";
  switch (colour) {
    case ColourKind::Monochrome:
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      if (!((foreground & 7) == 0 && background == 7)) appendParameter(out, 7);
      break;
    case ColourKind::Ansi16:
      appendParameter(out, ((foreground & 8) != 0 ? 100 : 40) + ansiColour(foreground & 7));
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      break;
    case ColourKind::Rgb:
      appendRgb(out, 48, foreground);
      if ((attribute & blinkBit) != 0) appendParameter(out, 5);
      break;
  }
  out += 'm';
}

void appendCursorMove(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row + 1);
  out += ';';
  appendNumber(out, column + 1);
  out += 'H';
}

void appendGlyph(std::string& out, uint8_t c) {
  if (c == 0) {
    out += ' ';  // the PC shows character 0 as a blank
    return;
  }
  out += glyphUtf8(c);
}

bool endsWith(const char* text, const char* suffix) {
  const std::size_t length = std::strlen(text);
  const std::size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// Where the drawing stands inside one frame.
struct Pen {
  int row = -1;     // terminal cursor; -1 unknown
  int column = -1;
  int attribute = -1;  // SGR state; -1 the terminal's default
};
constexpr int noticeAttribute = 0x100;  // reverse video, outside the attribute range

void drawCell(std::string& out, Pen& pen, const Frame& frame, int row, int column) {
  const int offset = (row * screenColumns + column) * 2;
  uint8_t c = frame.cells[offset];
  const uint8_t attribute = frame.cells[offset + 1];
  if (frame.colour == ColourKind::Monochrome && monochromeInvisible(attribute)) c = ' ';
  if (pen.row != row || pen.column != column) appendCursorMove(out, row, column);
  const int look = c == fullBlock ? blockLook | attribute : attribute;
  if (pen.attribute != look) {
    if (c == fullBlock)
      appendBlockAttribute(out, attribute, frame.colour);
    else
      appendAttribute(out, attribute, frame.colour);
    pen.attribute = look;
  }
  if (c == fullBlock) c = ' ';
  appendGlyph(out, c);
  pen.row = row;
  pen.column = column + 1;
  // At the right margin the terminal holds a pending wrap: its position is not to be trusted.
  if (pen.column >= frame.columns) pen.row = -1;
}

}  // namespace

ColourKind detectColourKind(const char* term, const char* colorterm, const char* noColor) {
  if (noColor != nullptr && *noColor != '\0') return ColourKind::Monochrome;
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return ColourKind::Monochrome;
  }
  // The DEC terminals and the -mono/-m variants of terminal types have no colour.
  const bool decTerminal = term[0] == 'v' && term[1] == 't' && term[2] >= '0' && term[2] <= '9';
  if (decTerminal || endsWith(term, "-mono") || endsWith(term, "-m")) {
    return ColourKind::Monochrome;
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourKind::Rgb;
  }
  return ColourKind::Ansi16;
}

bool hasAlternateScreen(const char* term) {
  return term == nullptr || std::strncmp(term, "linux", 5) != 0;
}

void renderInvalidate(RenderState& state) { state.valid = false; }

void renderFrame(RenderState& state, const Frame& frame, std::string& out) {
  const bool small = frame.rows < screenRows || frame.columns < screenColumns;
  // A small terminal keeps a line for the notice, below the screen when there is room for it.
  const int noticeRow = frame.rows - 1 < screenRows ? frame.rows - 1 : screenRows;
  const int rows = small ? (noticeRow > 0 ? noticeRow : 0) : screenRows;
  const int columns = frame.columns < screenColumns ? frame.columns : screenColumns;
  const bool full = !state.valid || state.rows != frame.rows || state.columns != frame.columns;
  const bool cursorWanted = frame.cursorRow < rows && frame.cursorColumn < columns;

  Pen pen;
  if (!full) {
    pen.row = state.cursorRow;
    pen.column = state.cursorColumn;
  }
  if (full) {
    // Hide the cursor first: a visible one would run over the screen while it is drawn.
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    state.cursorVisible = false;
  }
  for (int row = 0; row < rows; ++row) {
    const uint8_t* now = frame.cells + row * screenColumns * 2;
    uint8_t* shown = state.shown + row * screenColumns * 2;
    if (!full && std::memcmp(now, shown, static_cast<std::size_t>(columns) * 2) == 0) continue;
    for (int column = 0; column < columns; ++column) {
      const int at = column * 2;
      if (!full && now[at] == shown[at] && now[at + 1] == shown[at + 1]) continue;
      if (state.cursorVisible) {
        out += "\x1b[?25l";
        state.cursorVisible = false;
      }
      // A short gap of unchanged cells in the current attribute costs less to write again
      // than a cursor move.
      if (pen.row == row && column > pen.column && column - pen.column <= 3) {
        bool sameAttribute = true;
        for (int gap = pen.column; gap < column; ++gap) {
          sameAttribute = sameAttribute && now[gap * 2 + 1] == pen.attribute;
        }
        for (int gap = pen.column; sameAttribute && gap < column; ++gap) {
          drawCell(out, pen, frame, row, gap);
        }
      }
      drawCell(out, pen, frame, row, column);
      shown[at] = now[at];
      shown[at + 1] = now[at + 1];
    }
  }
  if (full && small && frame.rows > 0) {
    appendCursorMove(out, noticeRow, 0);
    out += "\x1b[0;7m";
    // The last column stays blank: writing it could scroll the terminal.
    const std::size_t width = frame.columns > 1 ? static_cast<std::size_t>(frame.columns) - 1 : 0;
    const char* notice = std::strlen(smallTerminalNotice) <= width ? smallTerminalNotice
                                                                   : smallTerminalShortNotice;
    const std::size_t length = std::strlen(notice);
    out.append(notice, length < width ? length : width);
    pen.row = -1;
    pen.attribute = noticeAttribute;
  }
  // Leave the terminal in its default attributes: anything else written to it looks normal.
  if (pen.attribute != -1) out += "\x1b[0m";
  if (frame.bell) out += '\a';
  if (cursorWanted) {
    if (pen.row != frame.cursorRow || pen.column != frame.cursorColumn) {
      appendCursorMove(out, frame.cursorRow, frame.cursorColumn);
      pen.row = frame.cursorRow;
      pen.column = frame.cursorColumn;
    }
    if (!state.cursorVisible) out += "\x1b[?25h";
    state.cursorVisible = true;
  } else if (state.cursorVisible) {
    out += "\x1b[?25l";
    state.cursorVisible = false;
  }
  state.cursorRow = pen.row;
  state.cursorColumn = pen.row < 0 ? -1 : pen.column;
  state.valid = true;
  state.rows = frame.rows;
  state.columns = frame.columns;
}

namespace {

// The length of the row's first `length` cells with their trailing blanks (and character 0,
// shown as a blank) trimmed.
int trimmedLength(const uint8_t* cells, int row, int length = screenColumns) {
  while (length > 0) {
    const uint8_t c = cells[(row * screenColumns + length - 1) * 2];
    if (c != ' ' && c != 0) break;
    --length;
  }
  return length;
}

}  // namespace

int plainTextRowCount(const uint8_t* cells) {
  for (int row = screenRows - 1; row >= 0; --row) {
    if (trimmedLength(cells, row) > 0) return row + 1;
  }
  return 0;
}

int plainTextRow(const uint8_t* cells, int row, char* out, int columns) {
  int n = 0;
  const int width = columns > 0 && columns < screenColumns ? columns : screenColumns;
  const int length = trimmedLength(cells, row, width);
  for (int column = 0; column < length; ++column) {
    const uint8_t c = cells[(row * screenColumns + column) * 2];
    for (const char* g = glyphUtf8(c); *g != 0; ++g) out[n++] = *g;  // 0 is a blank too
  }
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

void renderPlainText(const uint8_t* cells, std::string& out, int columns) {
  char row[plainTextRowBytes];
  const int rows = plainTextRowCount(cells);
  for (int i = 0; i < rows; ++i) {
    out.append(row, static_cast<std::size_t>(plainTextRow(cells, i, row, columns)));
  }
}

}  // namespace platform
