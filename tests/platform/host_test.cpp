// The platform's shared logic over the memory host: keys from the terminal's bytes, the poll
// budget, display output, the break and a hang-up, the tick on a clock of the test's, the
// printer-port table on the in-process boards, and the screen drawn into the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/host/inprocess/boards.h"
#include "platform/host/memory/memoryhost.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/tick.h"
#include "platform/virtualboard.h"

namespace {

namespace memoryhost = platform::memoryhost;

// Every test runs in a program that has taken the in-memory terminal.
struct Host : ::testing::Test {
  static void SetUpTestSuite() {
    memoryhost::setUp({});
    static char name[] = "hosttest";
    static char* argv[] = {name, nullptr};
    platform::startProgram(1, argv);
  }
  void SetUp() override {
    memoryhost::setClock(1'000'000'000);
    memoryhost::takeTerminal();
    memoryhost::takeOutput();
  }
};

TEST_F(Host, KeysFromTheTerminalsBytes) {
  struct Case {
    const char* bytes;
    uint16_t key;
  };
  const Case cases[] = {{"\x1b[A", 0x4800}, {"x", 0x2D78}, {"\r", 0x1C0D}, {"\x1bOP", 0x3B00}};
  for (const Case& c : cases) {
    memoryhost::type(c.bytes);
    EXPECT_EQ(platform::readKey(), c.key) << c.bytes + 1;
  }
  // Keys typed together come out one by one, in order.
  memoryhost::type("ab\x1b[B");
  EXPECT_EQ(platform::readKey(), 0x1E61);
  EXPECT_EQ(platform::readKey(), 0x3062);
  EXPECT_EQ(platform::readKey(), 0x5000);
}

// A lone ESC is the Escape key once 30 ms passed without a next byte; the wait moves the clock.
TEST_F(Host, LoneEscapeAfterItsWait) {
  memoryhost::type("\x1b");
  EXPECT_EQ(platform::readKey(), 0x011B);
  EXPECT_GE(memoryhost::clock(), 1'030'000'000u);
  EXPECT_LT(memoryhost::clock(), 1'031'000'000u);
}

// keyWaiting looks at the terminal about once a millisecond: a loop faster than that doubles
// the calls between two looks, a slower one looks at every call; a key typed is seen at the next
// look and stays waiting until read.
TEST_F(Host, PollBudgetFollowsThePace) {
  memoryhost::setClock(2'000'000'000, 1);  // a nanosecond per look: a fast loop
  unsigned before = memoryhost::terminalReads();
  for (int i = 0; i < 1'000'000; ++i) ASSERT_FALSE(platform::keyWaiting());
  const unsigned fastLooks = memoryhost::terminalReads() - before;
  EXPECT_LT(fastLooks, 40u);

  memoryhost::setClock(3'000'000'000, 3'000'000);  // 3 ms per look: a slow loop
  // The calls the fast loop's budget still allows, then the budget falls back to 1.
  for (int i = 0; i < 70'000; ++i) platform::keyWaiting();
  before = memoryhost::terminalReads();
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(platform::keyWaiting());
  EXPECT_EQ(memoryhost::terminalReads() - before, 100u);

  memoryhost::type("q");
  EXPECT_TRUE(platform::keyWaiting());
  EXPECT_TRUE(platform::keyWaiting());
  EXPECT_EQ(platform::readKey(), 0x1071);
  EXPECT_FALSE(platform::keyWaiting());
}

// The terminal shows PC bytes as their glyphs; a redirected standard output gets them as they
// are.
TEST_F(Host, DisplayOutputAndTheTerminal) {
  for (uint8_t c : {uint8_t(0xC9), uint8_t('A'), uint8_t(13), uint8_t(10)}) {
    platform::terminalPut(c);
    platform::displayPut(c);
  }
  platform::flushDisplay();
  EXPECT_EQ(memoryhost::takeTerminal(), "\xE2\x95\x94" "A\r\n");
  EXPECT_EQ(memoryhost::takeOutput(), "\xC9" "A\r\n");
}

using HostDeathTest = Host;

TEST_F(HostDeathTest, TypedCtrlCIsTheBreakAtConsoleInput) {
  auto typeCtrlC = [] {
    memoryhost::type("\x03");
    platform::readConsoleChar();
  };
  EXPECT_EXIT(typeCtrlC(), ::testing::ExitedWithCode(platform::exitBreak), "");
}

// Nothing the test did not type ever arrives: the program ends as when the terminal hangs up.
TEST_F(HostDeathTest, AKeyNeverTypedIsAHangUp) {
  EXPECT_EXIT(platform::readKey(), ::testing::ExitedWithCode(platform::exitHangUp), "");
}

TEST_F(Host, TickCountAtBoundariesAndWrap) {
  struct Case {
    uint64_t ns;
    uint16_t tick;
  };
  // Tick n starts at ceil(n * 65536e9 / 1193182) ns.
  const Case cases[] = {
      {0, 0},
      {54925401, 0},               // last nanosecond of tick 0
      {54925402, 1},               // first of tick 1
      {109850802, 1},
      {109850803, 2},
      {1000000000, 18},            // 18.2 ticks a second
      {3599536164643, 65535},      // the last tick before the wrap
      {3599591090043, 65535},
      {3599591090044, 0},          // tick 65536 wraps to 0
      {3600000000000, 7},          // one hour: 65543 ticks
      {86400000000000, 178},       // one day: 1573042 ticks
      {UINT64_C(10000000000000000000), 21663},  // 182065124511 ticks: past 64-bit scaling
  };
  for (const Case& c : cases) {
    memoryhost::setClock(c.ns);
    EXPECT_EQ(platform::tickCount(), c.tick) << c.ns;
  }
}

// The wait sleeps until the first nanosecond of the next tick, across the wrap too, and not at
// all when the tick has already changed.
TEST_F(Host, WaitForTickChangeSleepsToTheNextTick) {
  memoryhost::setClock(0);
  platform::waitForTickChange(0);
  EXPECT_EQ(memoryhost::clock(), 54925402u);
  platform::waitForTickChange(7);
  EXPECT_EQ(memoryhost::clock(), 54925402u);
  memoryhost::setClock(3599591090044 - 3000000);
  platform::waitForTickChange(65535);
  EXPECT_EQ(memoryhost::clock(), 3599591090044u);
  EXPECT_EQ(platform::tickCount(), 0);
}

// LPT1 has its in-process board, plugged in from the start; this program is its user; the
// board operations reach it. LPT2's board is not plugged in: no adapter, and a panel could
// plug one in.
TEST_F(Host, PortsOnTheInProcessBoards) {
  ASSERT_EQ(platform::printerPortBase(1), 0x378);
  platform::VirtualBoardState& lpt1 = platform::inprocess::board(1);
  EXPECT_EQ(lpt1.users[0].pid.load(), platform::host::processId());
  EXPECT_STREQ(lpt1.users[0].name, "hosttest");
  boardio::openBoard(0x378, true);
  const uint32_t changes = lpt1.changes.load();
  boardio::writeLeds(0xA5);
  EXPECT_EQ(lpt1.data.load(), 0xA5);
  EXPECT_GT(lpt1.changes.load(), changes);
  EXPECT_EQ(boardio::readSwitches(), 0x0);
  platform::closeVirtualSwitches(&lpt1, 0x5);
  EXPECT_EQ(boardio::readSwitches(), 0x5);
  EXPECT_EQ(boardio::readSwitchLines(), 0x50);
  EXPECT_EQ(platform::portIn(0x379), 0xD7);

  EXPECT_EQ(platform::printerPortBase(2), 0);
  EXPECT_TRUE(platform::portAwaitsVirtualBoard(2));
  EXPECT_EQ(platform::portIn(0x278), 0xFF);  // no port there
}

// Files are the file system's whatever handle they get, the terminal's bytes stay the
// terminal's.
TEST_F(Host, FilesBesideTheTerminal) {
  const std::string path = testing::TempDir() + "host_test_file";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("R\r\nQ\r\n", out);
  std::fclose(out);
  memoryhost::type("k");
  const platform::FileCall opened = platform::openFile(path.c_str(), platform::readAccess);
  ASSERT_TRUE(opened.ok);
  uint8_t buffer[16];
  const platform::FileCall read = platform::readFile(opened.value, buffer, sizeof buffer);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.value), "R\r\nQ\r\n");
  EXPECT_TRUE(platform::closeFile(opened.value).ok);
  EXPECT_EQ(platform::readKey(), 0x256B);
  std::remove(path.c_str());
}

// The screen is drawn into the terminal: the alternate screen, then the cells.
TEST_F(Host, ScreenIsDrawnIntoTheTerminal) {
  setenv("TERM", "xterm", 1);
  uint8_t* cells = platform::screenMemory();
  cells[0] = 0xC9;
  cells[2] = 'V';
  platform::screenPresent();
  const std::string shown = memoryhost::takeTerminal();
  EXPECT_EQ(shown.find("\x1b[?1049h"), 0u) << shown.substr(0, 40);
  EXPECT_NE(shown.find("\xE2\x95\x94V"), std::string::npos) << shown.substr(0, 80);
}

}  // namespace
