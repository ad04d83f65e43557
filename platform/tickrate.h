// The PC timer's rate, for the tick (platform/tick.cpp): tick n begins at n * 65536 / 1193182
// seconds of a monotonic clock's nanoseconds.
#pragma once
#include <cstdint>

namespace platform::tickrate {

// The tick count since the clock's origin, not wrapped: floor(ns * 1193182 / (65536 * 1e9)).
uint64_t ticksAt(uint64_t ns);

// The first nanosecond of tick n: ceil(n * 65536 * 1e9 / 1193182).
uint64_t tickStart(uint64_t n);

}  // namespace platform::tickrate
