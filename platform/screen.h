// The PC text screen: one 80 x 25 array of (character, attribute) cells that the programs write
// directly (the screen memory at segment B800h, or B000h on a monochrome display), the BIOS video
// services on it, and a renderer that shows it in the terminal.
//
// The screen is entered at the first call of any function here: from then on, when standard output
// is the terminal, display output goes through videoTeletype, so the cursor the BIOS reads is the
// one output moved. When standard output is redirected, display output goes to the file and the
// screen is untouched. The renderer (when there is a terminal) switches it to its alternate screen,
// sends only changed cells, one write per frame, at every key wait or poll, at every tick change
// and at exit, and on leaving prints the last screen's text on the normal screen.
// Without a terminal the screen lives in memory only (tests read it back).
//
// The video mode is 3 (colour), or 7 (monochrome) when the terminal has no colour (TERM unset,
// dumb or a monochrome type, or NO_COLOR set). Colours are the CGA/VGA palette in 24-bit colour
// when COLORTERM says so, else the 16 ANSI colours; blink (bit 7) is the terminal's blink.
#pragma once
#include <cstdint>

namespace platform {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int screenBytes = screenRows * screenColumns * 2;

// 2000 cells, row by row: character byte, then attribute byte.
uint8_t* screenMemory();

// Attribute bits: foreground 0-3, background 4-6, blink 7.
// 02h; the terminal shows the cursor only on the screen (row 25 parks it out of sight).
void videoSetCursor(uint8_t row, uint8_t column);
void videoGetCursor(uint8_t& row, uint8_t& column);  // 03h
// 06h: scroll the window up by `lines` (0 = blank the window) filling with blanks in `attribute`.
void videoScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right);
void videoWriteCharAttr(uint8_t c, uint8_t attribute);  // 09h, count 1; the cursor stays
void videoTeletype(uint8_t c);                          // 0Eh
struct VideoState {
  uint8_t mode;     // 3 colour, 7 monochrome
  uint8_t columns;  // 80
  uint8_t page;     // 0
};
VideoState videoGetMode();       // 0Fh
// 00h: mode 7, or 3 for any other mode (7 on a terminal without colour); clears the screen to
// blanks in attribute 07 and puts the cursor at 0,0.
void videoSetMode(uint8_t mode);

// For the full-screen programs, first thing in main(), before startProgram takes the terminal
// over: when there is a terminal and it cannot show the screen (TERM unset, dumb, or a type
// without cursor addressing), writes "<program>: this terminal cannot show the 80 x 25 screen
// (TERM=<type>)" to standard error and ends with exitRefused. Without a terminal the screen lives
// in memory and the program goes on. The name is argv0's, as nameProgram takes it. (A line
// program on such a terminal just gets no screen: its display output stays plain text.)
void requireScreenTerminal(const char* argv0);

// Sends a frame now if anything changed (the platform also does it at key waits and polls, tick
// changes and exit).
void screenPresent();

// ---- tests ----
// Resets the in-memory screen to mode 3, blank in attribute 07, cursor at 0,0, and keeps it off
// the terminal.
void screenResetForTest();
// Forces monochrome (mode 7) or colour detection for tests.
void screenSetMonochromeForTest(bool monochrome);

}  // namespace platform
