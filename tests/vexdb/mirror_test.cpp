// The switch and LED words meet the board at the start and end of every instruction, on LPT1's
// virtual board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/board.h"
#include "platform/ports.h"
#include "platform/virtualboard.h"
#include "vexdb/engine.h"
#include "vexdb/machine.h"

namespace {

TEST(Mirror, SwitchesSampledBeforeAndLedsDrivenAfterEveryInstruction) {
  char name[] = "/tmp/vexdb-mirror-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  setenv("XDG_RUNTIME_DIR", name, 1);
  openBoard(platform::printerPortBase(1), true);
  platform::VirtualBoardState* board = platform::openVirtualBoard(1, false);
  ASSERT_NE(board, nullptr);

  Machine m;
  const uint8_t program[] = {0x06, 0xFA, 0xFF,   // load ax, [FFFA]   switch B
                             0x26, 0xE0, 0xFF};  // store ax, [FFE0]  LED 0
  for (unsigned i = 0; i < sizeof program; ++i) pokeByte(m, static_cast<uint16_t>(0x100 + i), program[i]);

  struct Case {
    uint8_t closed;
    uint16_t ax;
    uint8_t leds;
  };
  const Case cases[] = {{0x2, 1, 0x01}, {0xD, 0, 0x00}, {0xF, 1, 0x01}};
  for (const Case& c : cases) {
    platform::setVirtualSwitches(board, c.closed);
    m.ip = 0x100;
    step(m, false);
    EXPECT_EQ(m.reg[regAx], c.ax) << "switches " << int(c.closed);
    step(m, false);
    EXPECT_EQ(board->data.load(), c.leds) << "switches " << int(c.closed);
  }

  // A plain write of an LED word reaches the board only when the LEDs are driven next.
  pokeWord(m, 0xFFEE, 0x0001);
  EXPECT_EQ(board->data.load(), 0x01);
  driveLeds(m);
  EXPECT_EQ(board->data.load(), 0x81);

  platform::closeVirtualBoard(board);
  std::filesystem::remove_all(name);
}

}  // namespace
