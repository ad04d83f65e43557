// The BIOS timer tick in the browser: tick n begins at n * 65536 / 1193182 seconds of the page's
// monotonic clock. Waits for a tick sleep in the browser's event loop, so the page stays live.
#include "platform/tick.h"

#include <emscripten.h>

#include "platform/program.h"
#include "platform/session.h"
#include "platform/tickrate.h"
#include "platform/web/bridge.h"

namespace platform {
namespace {

using tickrate::ticksAt;
using tickrate::tickStart;

struct Tick {
  ClockSource source = nullptr;  // an injected clock, or the page's
  uint16_t lastSeen = 0;         // the tick count the program last saw
  bool seenOnce = false;
};
Tick tick;

uint64_t systemNs() { return uint64_t(emscripten_get_now() * 1e6); }

uint64_t now() { return tick.source ? tick.source() : systemNs(); }

void observe(uint16_t count) {
  if (count != tick.lastSeen || !tick.seenOnce) {
    tick.seenOnce = true;
    tick.lastSeen = count;
    session::tickChanged();
  }
  checkPendingSignals();
}

}  // namespace

// A program that only watches the clock gives the browser its turn where the tick changes,
// before it sees the new count: a loop that counts its iterations within one tick (DELAYCAL's
// calibration) then counts its own work alone, as on a PC, where the timer's interrupt costs
// next to nothing, and a loop of that many iterations (DELAYCAL's delay) lasts a tick again.
uint16_t tickCount() {
  uint64_t ns = now();
  uint16_t count = uint16_t(ticksAt(ns));
  if (tick.source == nullptr && (count != tick.lastSeen || !tick.seenOnce)) {
    observe(count);
    web::yieldNow();
    ns = now();
    count = uint16_t(ticksAt(ns));
  }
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
    session::tickChanged();
    uint64_t wake = tickStart(ticks + 1);
    web::pauseFor(unsigned((wake - ns + 999'999) / 1'000'000));
    checkPendingSignals();
  }
}

void pauseMilliseconds(unsigned milliseconds) {
  web::pauseFor(milliseconds);
  checkPendingSignals();
}

void setClockSource(ClockSource clock) {
  tick.source = clock;
  tick.seenOnce = false;
}

}  // namespace platform
