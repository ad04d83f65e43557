#include "platform/tick.h"

#include <time.h>

namespace platform {
namespace {
__extension__ typedef unsigned __int128 Wide;
ClockSource source = nullptr;
uint64_t now() {
  if (source) return source();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
}  // namespace

uint16_t tickCount() {
  return uint16_t(Wide(now()) * 1193182u / (65536ull * 1000000000ull));
}
void waitForTickChange(uint16_t from) {
  while (tickCount() == from) {
  }
}
void pauseMilliseconds(unsigned milliseconds) {
  timespec ts{};
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}
void setClockSource(ClockSource clock) { source = clock; }

}  // namespace platform
