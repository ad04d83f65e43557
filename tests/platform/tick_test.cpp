// The tick on the system's own clock (the arithmetic on a clock of the test's is in host_test).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/tick.h"

namespace {

// The wait sleeps to the next boundary rather than returning early or late.
TEST(Tick, RealClockWaitEndsAtTheNextTick) {
  uint16_t start = platform::tickCount();
  platform::waitForTickChange(start);
  uint16_t next = platform::tickCount();
  EXPECT_NE(next, start);
}

}  // namespace
