// The BIOS timer tick: a 16-bit count that advances 1193182/65536 (about 18.2065) times a second,
// taken from the host's monotonic clock (tests run on the memory host's clock).
#pragma once
#include <cstdint>

namespace platform {

// The tick count (the word at 0040:006C), wrapping at 65536.
uint16_t tickCount();

// Sleeps until the tick count has changed from `from` (returns at once if it already has).
// Processes that wait for the next tick use this instead of a busy loop.
void waitForTickChange(uint16_t from);

// Sleeps for about the given number of milliseconds (polling loops that must not burn a core).
void pauseMilliseconds(unsigned milliseconds);

}  // namespace platform
