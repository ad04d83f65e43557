// The BIOS timer tick: a 16-bit count that advances 1193182/65536 (about 18.2065) times a second,
// taken from the monotonic clock. Tests inject a clock of their own.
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

// Clock in nanoseconds of a monotonic time line. nullptr restores the system's monotonic clock.
// With an injected clock, waitForTickChange advances nothing itself: it calls the clock until the
// tick changes, so the clock must move on by itself (for example a step per call).
using ClockSource = uint64_t (*)();
void setClockSource(ClockSource clock);

}  // namespace platform
