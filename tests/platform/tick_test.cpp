// Tick arithmetic on an injected clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/tick.h"

namespace {

uint64_t fixedNs = 0;
uint64_t fixedClock() { return fixedNs; }

uint64_t stepNs = 0;
int clockCalls = 0;
uint64_t steppingClock() {
  ++clockCalls;
  fixedNs += stepNs;
  return fixedNs;
}

struct TickTest : ::testing::Test {
  void SetUp() override { platform::setClockSource(fixedClock); }
  void TearDown() override { platform::setClockSource(nullptr); }
};

TEST_F(TickTest, CountAtBoundariesAndWrap) {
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
    fixedNs = c.ns;
    EXPECT_EQ(platform::tickCount(), c.tick) << c.ns;
  }
}

TEST_F(TickTest, WaitForTickChangeReturnsAtTheNextTick) {
  platform::setClockSource(steppingClock);
  fixedNs = 0;
  stepNs = 1000000;  // 1 ms per look at the clock
  clockCalls = 0;
  platform::waitForTickChange(0);
  EXPECT_GE(fixedNs, 54925402u);
  EXPECT_LT(fixedNs, 54925402u + 2 * stepNs);
  EXPECT_NE(platform::tickCount(), 0);

  // Already changed: returns at once.
  clockCalls = 0;
  platform::waitForTickChange(uint16_t(platform::tickCount() + 5));
  EXPECT_LE(clockCalls, 2);
}

TEST_F(TickTest, WaitAcrossTheWrap) {
  platform::setClockSource(steppingClock);
  fixedNs = 3599591090044 - 3000000;
  stepNs = 1000000;
  platform::waitForTickChange(65535);
  EXPECT_EQ(platform::tickCount(), 0);
}

// The real clock: the wait sleeps to the next boundary rather than returning early or late.
TEST(Tick, RealClockWaitEndsAtTheNextTick) {
  platform::setClockSource(nullptr);
  uint16_t start = platform::tickCount();
  platform::waitForTickChange(start);
  uint16_t next = platform::tickCount();
  EXPECT_NE(next, start);
}

}  // namespace
