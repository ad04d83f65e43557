// DELAYCAL's loop, calibration and program flow, run against a tick that changes every N reads
// and with its output captured.
#include "delaycal/delaycal.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/input.h"
#include "lib/output.h"
#include "platform/host/memory/memoryhost.h"
#include "platform/tick.h"

namespace {

// ---- a clock that moves the tick on every `readsPerTick` reads ----
uint64_t clockReads = 0;
uint64_t readsPerTick = 1;

// One tick lasts 65536 / 1193182 s, just under 54925494 ns; a tick number times that lands
// safely inside the tick, and the reads within a tick add a nanosecond each.
uint64_t steppingClock() {
  uint64_t read = clockReads++;
  return (read / readsPerTick) * 54925494ull + read % readsPerTick;
}

struct SteppingClock {
  explicit SteppingClock(uint64_t reads) {
    clockReads = 0;
    readsPerTick = reads;
    platform::memoryhost::setClockFunction(steppingClock);
  }
  ~SteppingClock() { platform::memoryhost::setClockFunction(nullptr); }
};

// ---- captured output and scripted keys ----
std::string output;
void captureOutput(uint8_t c) { output += static_cast<char>(c); }

std::string keys;
size_t keysRead = 0;
size_t outputAtKeyWait = 0;
lib::InputResult scriptedKeys() {
  outputAtKeyWait = output.size();
  if (keysRead >= keys.size()) return lib::InputResult{};
  return lib::InputResult{static_cast<uint8_t>(keys[keysRead++]), true, false, 0};
}

struct Console {
  explicit Console(std::string typed) {
    output.clear();
    keys = std::move(typed);
    keysRead = 0;
    outputAtKeyWait = 0;
    lib::setOutputRoutine({captureOutput});
    lib::setInputRoutine({scriptedKeys});
  }
  ~Console() {
    lib::setOutputRoutine(lib::dosOutput);
    lib::setInputRoutine(lib::standardInput);
  }
};

// ---- the loop itself, with a word that changes after a number of reads ----
uint32_t wordReads = 0;
uint32_t readsBeforeChange = 0;
uint16_t countingWord() { return ++wordReads > readsBeforeChange ? 1 : 0; }

TEST(DelayLoop, RunsUntilTheCountEndsOrTheWordChanges) {
  struct Case {
    const char* name;
    uint16_t count;
    uint32_t readsBeforeChange;
    uint32_t iterations;
    uint16_t left;
  } cases[] = {
      {"count 5, word steady", 5, 1000000, 5, 0},
      {"count 1, word steady", 1, 1000000, 1, 0},
      {"count 0 runs 65536 iterations", 0, 1000000, 65536, 0},
      {"word changes at the 4th read", 10, 3, 4, 6},
      {"word changes at the 1st read", 10, 0, 1, 9},
      {"count 0, word changes at the 3rd read", 0, 2, 3, 65533},
      {"count and word end together", 3, 2, 3, 0},
  };
  for (const Case& c : cases) {
    wordReads = 0;
    readsBeforeChange = c.readsBeforeChange;
    uint16_t left = delaycal::runIterations<countingWord>(c.count, 0);
    EXPECT_EQ(wordReads, c.iterations) << c.name;
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST(Calibration, CountsTheIterationsOfOneTickModulo65536) {
  struct Case {
    uint64_t iterationsPerTick;
    uint16_t timedValue;
  } cases[] = {
      {1, 1}, {1000, 1000}, {40000, 40000}, {65535, 65535}, {65536, 0}, {100000, 0},
  };
  for (const Case& c : cases) {
    SteppingClock clock(c.iterationsPerTick);
    EXPECT_EQ(delaycal::calibrate(), c.timedValue) << c.iterationsPerTick << " per tick";
    // It waited one whole tick for the boundary, then read once per iteration up to the next
    // tick or to the end of the 16-bit count.
    uint64_t iterations = c.iterationsPerTick < 65536 ? c.iterationsPerTick : 65536;
    EXPECT_EQ(clockReads, 1 + c.iterationsPerTick + iterations) << c.iterationsPerTick;
  }
}

TEST(Delay, RunsTimedValueIterationsReadingTheClockAsTheCalibrationDoes) {
  // One clock read per iteration in both loops, so that their iterations cost alike; the clock
  // moving on changes nothing in the delay.
  struct Case {
    uint16_t timedValue;
    uint64_t iterations;
  } cases[] = {{1, 1}, {1000, 1000}, {40000, 40000}, {0, 65536}};
  for (const Case& c : cases) {
    SteppingClock clock(7);
    delaycal::delayTick(c.timedValue);
    EXPECT_EQ(clockReads, c.iterations) << "TimedValue " << c.timedValue;
  }
}

TEST(Calibration, StartsAtATickBoundaryWhereverTheClockStands) {
  // The clock starts in the middle of a tick: the partial tick must not be measured.
  SteppingClock clock(500);
  clockReads = 317;
  EXPECT_EQ(delaycal::calibrate(), 500);
}

std::string expectedText(const char* count) {
  return std::string("Delay test routine\r\nTimedValue = ") + count +
         "\r\nPress any key to continue\r\nThis will begin a delay of five seconds\r\n";
}

TEST(DelayCalProgram, PrintsTheCountAsASignedWordThenWaitsForOneKey) {
  struct Case {
    const char* name;
    uint64_t iterationsPerTick;
    const char* shown;
  } cases[] = {
      {"slow machine", 1000, "1000"},
      {"40000 iterations read as a signed word", 40000, "-25536"},
      {"too fast: 65536 or more", 70000, "0"},
  };
  for (const Case& c : cases) {
    SteppingClock clock(c.iterationsPerTick);
    // A function key: its first byte (0) satisfies the wait and the scan code stays unread.
    Console console(std::string("\0;", 2));
    delaycal::runDelayCal();
    EXPECT_EQ(output, expectedText(c.shown)) << c.name;
    EXPECT_EQ(outputAtKeyWait, output.size()) << c.name << ": the key wait comes last";
    EXPECT_EQ(keysRead, 1u) << c.name;
  }
}

TEST(DelayCalProgram, EndOfInputLetsTheDelayBegin) {
  SteppingClock clock(1000);
  Console console("");
  delaycal::runDelayCal();
  EXPECT_EQ(output, expectedText("1000"));
}

}  // namespace
