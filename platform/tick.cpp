// The BIOS timer tick from the monotonic clock: tick n begins at n * 65536 / 1193182 seconds.
#include "platform/tick.h"

#include <errno.h>
#include <time.h>

#include "platform/program.h"
#include "platform/session.h"
#include "platform/tickrate.h"

namespace platform {
namespace {

using tickrate::ticksAt;
using tickrate::tickStart;

struct Tick {
  ClockSource source = nullptr;  // an injected clock, or the system's
  uint16_t lastSeen = 0;         // the tick count the program last saw
  bool seenOnce = false;
};
Tick tick;

uint64_t systemNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

uint64_t now() { return tick.source ? tick.source() : systemNs(); }

// Output and screen follow the program at every tick change it sees.
void observe(uint16_t count) {
  if (count != tick.lastSeen || !tick.seenOnce) {
    tick.seenOnce = true;
    tick.lastSeen = count;
    session::tickChanged();
  }
  checkPendingSignals();
}

}  // namespace

uint16_t tickCount() {
  uint16_t count = uint16_t(ticksAt(now()));
  observe(count);
  return count;
}

void waitForTickChange(uint16_t from) {
  for (;;) {
    uint64_t ns = now();
    uint64_t ticks = ticksAt(ns);
    if (uint16_t(ticks) != from) {
      observe(uint16_t(ticks));
      return;
    }
    if (tick.source != nullptr) {
      checkPendingSignals();
      continue;  // an injected clock moves on by itself
    }
    session::tickChanged();  // output and screen are up to date while the program sleeps
    timespec until{};
    uint64_t wake = tickStart(ticks + 1);
    until.tv_sec = time_t(wake / 1'000'000'000);
    until.tv_nsec = long(wake % 1'000'000'000);
    // An interrupting signal returns early; the loop looks at the flags and sleeps again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    checkPendingSignals();
  }
}

void pauseMilliseconds(unsigned milliseconds) {
  timespec ts{};
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
  checkPendingSignals();
}

void setClockSource(ClockSource clock) {
  tick.source = clock;
  tick.seenOnce = false;
}

}  // namespace platform
