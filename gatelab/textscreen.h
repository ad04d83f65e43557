// GATELAB's text screen primitives: positional drawing on the 80 x 25 text screen.
//
// Call detectDisplay() once at start-up; it fills the settings table with the colour or the
// monochrome attributes. Everything else is stateless: rows 0 to 24, columns 0 to 79, row 25 is
// where parkCursor() hides the cursor. Text goes through the library's putChar, so it lands at
// the cursor in the attribute already on screen (the normal attribute after clearScreen()).
//
//   detectDisplay();
//   clearScreen();
//   drawBox(0, 3, 14, 62);
//   putTextAt(1, 22, "Title");
//   putCharAttr(2, 13, '#', screenSettings.highlightAttribute);
//   parkCursor();
#pragma once
#include <cstdint>

namespace gatelab {

struct ScreenSettings {
  uint16_t segment;            // screen memory: 0xB800 colour, 0xB000 monochrome
  uint8_t normalAttribute;     // 0x1F colour, 0x0F monochrome
  uint8_t letterAttribute;     // 0x17 colour, 0x07 monochrome
  uint8_t highlightAttribute;  // 0x5F colour, 0x70 monochrome
  uint8_t page;                // the active page, as the BIOS reports it
  // A variable's value where the legend explains it (the simulation's letter row, the legend):
  // white on blue for 0 and white on magenta for 1 in colour. A monochrome display shows those
  // two alike, so there 1 takes the highlight and 0 the normal attribute.
  uint8_t zeroAttribute;       // 0x1F colour, 0x0F monochrome
  uint8_t oneAttribute;        // 0x5F colour, 0x70 monochrome
};

// Before detectDisplay() the colour values apply, with page 0.
extern ScreenSettings screenSettings;

constexpr uint8_t parkRow = 25;

// Asks the BIOS for the video mode and page: mode 7 picks the monochrome values, any other mode
// the colour values.
void detectDisplay();
void setCursor(uint8_t row, uint8_t column);
// 2000 blanks in the normal attribute straight into page 0's screen memory, then the cursor to 0,0.
void clearScreen();
// One character with an attribute at (row, column); the cursor stays on that cell.
void putCharAttr(uint8_t row, uint8_t column, uint8_t c, uint8_t attribute);
// The text from (row, column) up to its NUL; a carriage return (13) is not written but starts the
// next row at the same starting column.
void putTextAt(uint8_t row, uint8_t column, const char* text);
// A single-line frame with the line characters of the PC character set; the inside is untouched.
void drawBox(uint8_t top, uint8_t bottom, uint8_t left, uint8_t right);
// The cursor to row 25, column 0, out of sight.
void parkCursor();

}  // namespace gatelab
