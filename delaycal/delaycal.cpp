#include "delaycal/delaycal.h"

#include "lib/input.h"
#include "lib/output.h"
#include "platform/tick.h"

namespace delaycal {
namespace {

// The word the delay compares with itself; nothing ever changes it.
volatile uint16_t constantWord = 0;

// Read through a call, as the tick count is, so that both loops compare a word fetched the same
// way. The tick count is a clock read here, not a word in memory, so the delay reads the clock
// as well and drops it: otherwise a delay iteration would cost a good deal less than a
// calibration iteration and the delay would fall short of a tick. The call must stay opaque:
// inlined, or with its register use known to the caller (GCC's interprocedural register
// allocation), it would give the delay loop a different body.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
uint16_t readConstantWord() {
  static_cast<void>(platform::tickCount());
  return constantWord;
}

}  // namespace

uint16_t calibrate() {
  uint16_t start = platform::tickCount();
  uint16_t remembered;
  do {
    remembered = platform::tickCount();
  } while (remembered == start);
  uint16_t left = runIterations<platform::tickCount>(0, remembered);
  return static_cast<uint16_t>(0u - left);
}

void delayTick(uint16_t timedValue) {
  runIterations<readConstantWord>(timedValue, constantWord);
}

void runDelayCal() {
  lib::printMessage("Delay test routine\r\n");
  uint16_t timedValue = calibrate();
  lib::printFormatted("TimedValue = %d\r\n"
                      "Press any key to continue\r\n"
                      "This will begin a delay of five seconds\r\n",
                      &timedValue);
  // Any key will do, a cursor or function key as one; end of input simply lets the delay begin.
  lib::getKey();
  for (int i = 0; i < delayTicks; ++i) delayTick(timedValue);
}

}  // namespace delaycal
