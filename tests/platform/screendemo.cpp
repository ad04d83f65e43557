// A small full-screen program for the terminal tests: boxes, shades and blocks, the colour and
// monochrome attributes, direct screen memory writes and console text through the teletype.
// It draws, waits for a key, writes one more line and ends.
#include "gatelab/textscreen.h"
#include "lib/output.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/screen.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  gatelab::detectDisplay();
  gatelab::clearScreen();
  gatelab::drawBox(0, 3, 0, 30);
  gatelab::putTextAt(1, 2, "Screen demo\rsecond row");

  const uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB};
  for (uint8_t i = 0; i < 4; ++i)
    gatelab::putCharAttr(5, static_cast<uint8_t>(2 + i), shades[i], 0x4E);
  gatelab::putCharAttr(6, 2, 'N', gatelab::screenSettings.normalAttribute);
  gatelab::putCharAttr(6, 4, 'H', gatelab::screenSettings.highlightAttribute);
  gatelab::putCharAttr(6, 6, 'L', gatelab::screenSettings.letterAttribute);
  gatelab::putCharAttr(6, 8, 'B', 0x8C);

  uint8_t* memory = platform::screenMemory();
  const char direct[] = "direct";
  for (int i = 0; direct[i] != '\0'; ++i) {
    memory[(8 * platform::screenColumns + 2 + i) * 2] = static_cast<uint8_t>(direct[i]);
    memory[(8 * platform::screenColumns + 2 + i) * 2 + 1] = 0x0E;
  }

  gatelab::setCursor(10, 0);
  lib::printMessage("Console line one\r\n  line two");
  gatelab::parkCursor();
  platform::readKey();
  gatelab::putTextAt(12, 0, "bye");
  platform::endProgram(platform::exitNormal);
}
