// The JavaScript side of the bridge: each function calls what the page put on the module object.
#include "platform/host/web/bridge.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, vexa_write_terminal, (const uint8_t* data, int length), {
  if (Module.vexaTerminal) Module.vexaTerminal(HEAPU8.slice(data, data + length));
});

EM_JS(void, vexa_write_display, (const uint8_t* data, int length), {
  if (Module.vexaDisplay) Module.vexaDisplay(HEAPU8.slice(data, data + length));
});

EM_JS(int, vexa_take_input, (uint8_t* buffer, int capacity), {
  const queue = Module.vexaInput;
  if (!queue || queue.length == 0) return 0;
  const n = Math.min(capacity, queue.length);
  HEAPU8.set(queue.splice(0, n), buffer);
  return n;
});

EM_ASYNC_JS(int, vexa_wait_input, (int timeoutMs), {
  const waiting = () => Module.vexaInput && Module.vexaInput.length > 0;
  if (waiting()) return 1;
  await new Promise((resolve) => {
    let timer = null;
    const wake = () => {
      if (timer !== null) clearTimeout(timer);
      Module.vexaWake = null;
      resolve();
    };
    Module.vexaWake = wake;
    if (timeoutMs >= 0) timer = setTimeout(wake, timeoutMs);
  });
  return waiting() ? 1 : 0;
});

// A message to ourselves comes back after the browser's pending work, without the minimum
// delay that nested timers get. While the page's terminal has more output to draw than it
// takes at once, the turn lasts until it has caught up (or Stop is pressed): the program writes
// at the terminal's pace.
EM_ASYNC_JS(void, vexa_yield, (), {
  if (!Module.vexaYieldChannel) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const resume = Module.vexaYieldResume;
      Module.vexaYieldResume = null;
      if (resume) resume();
    };
    Module.vexaYieldChannel = channel;
  }
  await new Promise((resolve) => {
    Module.vexaYieldResume = resolve;
    Module.vexaYieldChannel.port2.postMessage(0);
  });
  if (Module.vexaTerminalBusy && Module.vexaTerminalBusy())
    await new Promise((resolve) => Module.vexaWhenTerminalReady(resolve));
});

EM_ASYNC_JS(void, vexa_sleep, (int milliseconds), {
  await new Promise((resolve) => setTimeout(resolve, milliseconds));
});

EM_JS(void, vexa_wake_program, (), {
  if (Module.vexaWake) Module.vexaWake();
});
// clang-format on

namespace platform::web {

void writeTerminal(const uint8_t* data, int length) {
  if (length > 0) vexa_write_terminal(data, length);
}
void writeDisplayStream(const uint8_t* data, int length) {
  if (length > 0) vexa_write_display(data, length);
}
int takeInput(uint8_t* buffer, int capacity) { return vexa_take_input(buffer, capacity); }
bool waitForInput(int timeoutMs) { return vexa_wait_input(timeoutMs) != 0; }
void yieldToBrowser() { vexa_yield(); }
void sleepMilliseconds(int milliseconds) { vexa_sleep(milliseconds < 0 ? 0 : milliseconds); }
void wakeProgram() { vexa_wake_program(); }

}  // namespace platform::web
