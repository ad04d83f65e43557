/*
 * Takes the student through eight LED steps and then four switch steps, each waiting for ENTER
 * before it goes on. runBoardChk drives both loops and stops at the first step that reports the
 * end of input. An LED step relies on the student's eyes, since nothing reads an LED back, while a
 * switch step reads the status lines and repeats until judgeSwitchLines finds the expected
 * pattern. The board must be open beforehand: until then LED writes are dropped and the switches
 * read open.
 */
#include "boardchk/boardchk.h"

#include "board/board.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/screen.h"

namespace boardchk {

// Indexed by switch number; a set bit in the nibble is a closed switch, so entry 2 (switch C)
// comes from 0x4.
const uint8_t closedLines[4] = {platform::switchLines(0x1), platform::switchLines(0x2),
                                platform::switchLines(0x4), platform::switchLines(0x8)};
// Each nibble is the four-bit complement of its partner in closedLines: 0xB against 0x4 for switch
// C.
const uint8_t reversedLines[4] = {platform::switchLines(0xE), platform::switchLines(0xD),
                                  platform::switchLines(0xB), platform::switchLines(0x7)};

namespace {

// PC character set: frame lines and the two shades of a switch.
constexpr uint8_t cornerTopLeft = 0xDA, cornerTopRight = 0xBF;
constexpr uint8_t cornerBottomLeft = 0xC0, cornerBottomRight = 0xD9;
constexpr uint8_t lineAcross = 0xC4, lineDown = 0xB3;
constexpr uint8_t shadeDark = 0xB2, shadeLight = 0xB0;

char reply[lib::lineBufferSize];

// Waits for ENTER; the reply itself is not looked at.
bool waitForEnter() {
  uint16_t code = 0;
  return lib::readLineInto(reply, &code);
}

void clearScreen() {
  platform::videoScrollUp(0, 0x07, 0, 0, 24, 79);
  platform::videoSetCursor(0, 0);
}

void putRepeated(uint8_t c, int count) {
  for (int i = 0; i < count; ++i) lib::putChar(c);
}

// LEDs first..last (descending) as " (*)" for the one under test and " ( )" for the others.
void putLedRow(unsigned lit, unsigned first, unsigned last) {
  // The test compares before it decrements, so the unsigned counter reaches 0 without wrapping
  // inside the body: first 3 and last 0 give 3, 2, 1, 0.
  for (unsigned led = first + 1; led-- > last;) {
    lib::putText(" (");
    lib::putChar(led == lit ? '*' : ' ');
    lib::putChar(')');
  }
}

bool testLed(unsigned n) {
  putLedRow(n, 7, 4);
  lib::printMessage("  Testing LED #");
  lib::putDec(static_cast<int16_t>(n));
  lib::printMessage(", verify that it is on.\r\n");
  putLedRow(n, 3, 0);
  lib::printMessage("  Hit ENTER if it is, CTRL-C if not.\r\n");
  // The whole byte is replaced, so the LED of the previous step goes out: n = 3 writes 0x08.
  boardio::writeLeds(static_cast<uint8_t>(1u << n));
  return waitForEnter();
}

// One row of the switch picture, switches D to A: `closedShade` for switch s, the other shade
// for the switches that stay open.
void putSwitchRow(unsigned s, uint8_t closedShade, uint8_t openShade) {
  lib::putChar(lineDown);
  // Four pairs of space and shade plus the closing space make 9 characters, the width of the
  // frame's top and bottom lines.
  for (unsigned sw = 4; sw-- > 0;) {
    lib::putChar(' ');
    lib::putChar(sw == s ? closedShade : openShade);
  }
  lib::putChar(' ');
  lib::putChar(lineDown);
}

void showSwitchPicture(unsigned s) {
  lib::putChar(cornerTopLeft);
  putRepeated(lineAcross, 9);
  lib::putChar(cornerTopRight);
  lib::printMessage("   Testing switch ");
  lib::putChar(static_cast<uint8_t>('A' + s));
  lib::printMessage(".  Please put the switch\r\n");
  putSwitchRow(s, shadeDark, shadeLight);
  lib::printMessage("   in the closed position (ON).\r\n");
  // The shades are swapped here, so switch s is dark in the upper row and the others are dark in
  // the lower one.
  putSwitchRow(s, shadeLight, shadeDark);
  lib::printMessage("   Press ENTER when the switches are in\r\n");
  lib::putChar(cornerBottomLeft);
  putRepeated(lineAcross, 9);
  lib::putChar(cornerBottomRight);
  lib::printMessage("   this configuration.\r\n\n");
}

bool testSwitch(unsigned s) {
  for (;;) {
    showSwitchPicture(s);
    if (!waitForEnter()) return false;
    // The lines are read only after ENTER, and afresh on each round, so a corrected setting is
    // seen at the next try.
    switch (judgeSwitchLines(s, boardio::readSwitchLines())) {
      case SwitchReading::Passed:
        return true;
      case SwitchReading::Reversed:
        lib::printMessage(
            "The switch seems to be working, but you've set the switches in their opposite\r\n"
            "positions.  Please reverse the switches and try again or press CTRL-C to quit.\r\n"
            "\n");
        break;
      case SwitchReading::NotSet:
        lib::printMessage(
            "The switches do not seem to be set properly.\r\n"
            "Please reset them and try again or press CTRL-C to abort.\r\n\n");
        break;
    }
  }
}

}  // namespace

SwitchReading judgeSwitchLines(unsigned s, uint8_t lines) {
  // Unused status bits must not affect the exact comparisons below. The index s has to be below 4,
  // as it is not checked.
  lines &= platform::switchLinesMask;
  if (lines == closedLines[s]) return SwitchReading::Passed;
  if (lines == reversedLines[s]) return SwitchReading::Reversed;
  return SwitchReading::NotSet;
}

bool runBoardChk() {
  clearScreen();
  for (unsigned n = 0; n < 8; ++n)
    if (!testLed(n)) return false;
  boardio::writeLeds(0);
  clearScreen();
  for (unsigned s = 0; s < 4; ++s)
    if (!testSwitch(s)) return false;
  lib::printMessage(
      "The circuit seems to be working fine\r\n"
      "you may now proceed with the laboratory exercises.\r\n\n\n");
  return true;
}

}  // namespace boardchk
