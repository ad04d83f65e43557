// The BIOS timer tick from the host's monotonic clock: tick n begins at n * 65536 / 1193182
// seconds.
#include "platform/tick.h"

#include "platform/host.h"
#include "platform/program.h"
#include "platform/session.h"
#include "platform/tickrate.h"

namespace platform {
namespace {

using tickrate::ticksAt;
using tickrate::tickStart;

struct Tick {
  uint16_t lastSeen = 0;  // the tick count the program last saw
  bool seenOnce = false;
};
Tick tick;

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

// A program that only watches the clock gives a host that takes turns (a browser page) its
// turn where the tick changes, before it sees the new count, and not in between: a loop that
// counts its iterations within one tick (DELAYCAL's calibration) then counts its own work
// alone, as on a PC, where the timer's interrupt costs next to nothing, and a loop of that many
// iterations (DELAYCAL's delay) lasts a tick again.
uint16_t tickCount() {
  uint64_t ns = host::nowNs();
  uint16_t count = uint16_t(ticksAt(ns));
  if (host::outputAtTurns() && (count != tick.lastSeen || !tick.seenOnce)) {
    observe(count);
    session::giveTurn();
    ns = host::nowNs();
    count = uint16_t(ticksAt(ns));
  }
  observe(count);
  return count;
}

void waitForTickChange(uint16_t from) {
  for (;;) {
    const uint64_t ns = host::nowNs();
    const uint64_t ticks = ticksAt(ns);
    if (uint16_t(ticks) != from) {
      observe(uint16_t(ticks));
      return;
    }
    session::tickChanged();  // output and screen are up to date while the program sleeps
    // An interrupting signal ends the sleep early; the loop looks at the flags and sleeps again.
    host::sleepUntil(tickStart(ticks + 1));
    checkPendingSignals();
  }
}

void pauseMilliseconds(unsigned milliseconds) {
  session::beforeSleep();
  host::sleepUntil(host::nowNs() + uint64_t(milliseconds) * 1'000'000u);
  checkPendingSignals();
}

}  // namespace platform
