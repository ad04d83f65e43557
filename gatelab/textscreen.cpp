// Text screen primitives on the platform's video services.
#include "gatelab/textscreen.h"

#include "lib/output.h"
#include "platform/screen.h"

namespace gatelab {

namespace {

// Places text, single characters, frames and blanks on the text screen. The drawing calls share
// the cursor and leave it moved, so each sets its own position first. Frames and plain text carry
// no attribute of their own and rely on what clearScreen or an earlier write left in the cells.
constexpr ScreenSettings colourSettings{0xB800, 0x1F, 0x17, 0x5F, 0, 0x1F, 0x5F};
constexpr ScreenSettings monochromeSettings{0xB000, 0x0F, 0x07, 0x70, 0, 0x0F, 0x70};
constexpr uint8_t monochromeMode = 7;

constexpr uint8_t lineTopLeft = 0xDA;
constexpr uint8_t lineTopRight = 0xBF;
constexpr uint8_t lineBottomLeft = 0xC0;
constexpr uint8_t lineBottomRight = 0xD9;
constexpr uint8_t lineHorizontal = 0xC4;
constexpr uint8_t lineVertical = 0xB3;

void horizontalEdge(uint8_t row, uint8_t left, uint8_t right, uint8_t first, uint8_t last) {
  setCursor(row, left);
  lib::putChar(first);
  // Both corners count as part of the width: from column 8 to 71 there are 62 line characters
  // between them.
  for (int i = left + 1; i < right; ++i) lib::putChar(lineHorizontal);
  lib::putChar(last);
}

}  // namespace

ScreenSettings screenSettings = colourSettings;

void detectDisplay() {
  const platform::VideoState state = platform::videoGetMode();
  screenSettings = state.mode == monochromeMode ? monochromeSettings : colourSettings;
  // The page goes in after the table is copied, because the copy would overwrite it with 0.
  screenSettings.page = state.page;
}

void setCursor(uint8_t row, uint8_t column) { platform::videoSetCursor(row, column); }

void clearScreen() {
  uint8_t* memory = platform::screenMemory();
  for (int cell = 0; cell < platform::screenRows * platform::screenColumns; ++cell) {
    // A cell is a character byte followed by its attribute byte, so row 1, column 0 is cell 80, at
    // bytes 160 and 161.
    memory[2 * cell] = ' ';
    memory[2 * cell + 1] = screenSettings.normalAttribute;
  }
  setCursor(0, 0);
}

void putCharAttr(uint8_t row, uint8_t column, uint8_t c, uint8_t attribute) {
  setCursor(row, column);
  platform::videoWriteCharAttr(c, attribute);
}

void putTextAt(uint8_t row, uint8_t column, const char* text) {
  setCursor(row, column);
  for (; *text != '\0'; ++text) {
    const uint8_t c = static_cast<uint8_t>(*text);
    if (c == '\r') {
      ++row;
      // The column is the one passed in, so a text begun at column 20 continues at column 20.
      setCursor(row, column);
    } else {
      lib::putChar(c);
    }
  }
}

void drawBox(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right) {
  horizontalEdge(top, left, right, lineTopLeft, lineTopRight);
  horizontalEdge(bottom, left, right, lineBottomLeft, lineBottomRight);
  // The corners are already drawn, so the sides fill only the rows between; with bottom at top + 1
  // there are none.
  for (int row = top + 1; row < bottom; ++row) {
    setCursor(static_cast<uint8_t>(row), left);
    lib::putChar(lineVertical);
    setCursor(static_cast<uint8_t>(row), right);
    lib::putChar(lineVertical);
  }
}

void parkCursor() { setCursor(parkRow, 0); }

}  // namespace gatelab
