// The renderer of the text screen (internal to platform/): turns the 80 x 25 cell array into
// the bytes that bring a terminal from what it shows to what the cells hold.
//
// The screen module keeps one RenderState per terminal. renderFrame() compares the cells with
// the state's copy of what the terminal shows and appends to `out` only what changed (cursor
// moves, attribute changes, glyphs in UTF-8), then the cursor; the caller writes `out` in one
// go. renderInvalidate() makes the next frame redraw everything (after a resize, a suspend, or
// a change of video mode). Nothing here touches the OS.
#pragma once
#include <cstdint>
#include <string>

#include "platform/screen.h"

namespace platform {

// How attributes are shown: monochrome (intensity, underline, reverse, blink), the 16 ANSI
// colours, or the exact CGA/VGA palette in 24-bit colour.
enum class ColourKind : uint8_t { Monochrome, Ansi16, Rgb };

// From the terminal's environment: NO_COLOR set, TERM unset, dumb or a monochrome terminal type
// give Monochrome; COLORTERM truecolor or 24bit gives Rgb; anything else Ansi16.
ColourKind detectColourKind(const char* term, const char* colorterm, const char* noColor);
// False for terminal types known to lack an alternate screen (the Linux console): the screen is
// then drawn over the normal one.
bool hasAlternateScreen(const char* term);

struct RenderState {
  uint8_t shown[screenBytes];  // what the terminal shows of the screen
  bool valid;                  // false: the next frame redraws everything
  bool cursorVisible;          // the terminal's cursor is shown
  int cursorRow, cursorColumn; // where the terminal's cursor stands; -1 unknown
  int rows, columns;           // terminal size the picture was drawn for
};

struct Frame {
  const uint8_t* cells;        // screenBytes: character, attribute, row by row
  uint8_t cursorRow, cursorColumn;
  ColourKind colour;
  int rows, columns;           // terminal size now
  bool bell;                   // sound the bell with this frame
};

void renderInvalidate(RenderState& state);
void renderFrame(RenderState& state, const Frame& frame, std::string& out);

// The notice shown on the last line of a terminal smaller than the screen, and its short form
// for a terminal too narrow for it (which shows as much of that one as fits).
constexpr const char* smallTerminalNotice = "Terminal smaller than 80 x 25: enlarge it to see all";
constexpr const char* smallTerminalShortNotice = "Enlarge to 80 x 25";

// The cells as plain text with their glyphs: trailing blanks of each row trimmed, rows after the
// last non-blank one left out, each row ended by CR LF. Rows are cut at `columns` so that a
// narrower terminal does not wrap them.
void renderPlainText(const uint8_t* cells, std::string& out, int columns = screenColumns);
// The same text row by row into a caller's buffer, without allocating, for a signal handler:
// rows 0 to plainTextRowCount() - 1, each written by plainTextRow (CR LF included) into a
// buffer of plainTextRowBytes, which returns the number of bytes it wrote.
constexpr int plainTextRowBytes = screenColumns * 3 + 2;
int plainTextRowCount(const uint8_t* cells);
int plainTextRow(const uint8_t* cells, int row, char* out, int columns = screenColumns);

}  // namespace platform
