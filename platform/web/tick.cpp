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

uint16_t tickCount() {
  const uint64_t ns = now();
  const uint16_t count = uint16_t(ticksAt(ns));
  observe(count);
  // A program that only watches the clock still lets the browser run.
  if (tick.source == nullptr) web::yieldIfDue(ns);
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
