// The browser backend's link to the page (internal to platform/web): what the page's terminal
// shows and sends, and the waits that give control back to the browser. The page sets the
// callbacks on the module object it creates (see web/app.js).
#pragma once
#include <cstdint>

namespace platform {

// The page's terminal is the 80 x 25 screen, always.
constexpr int screenRowsShown = 25;
constexpr int screenColumnsShown = 80;

namespace web {

// Bytes for the terminal: UTF-8 text and terminal control sequences.
void writeTerminal(const uint8_t* data, int length);
// Display output as the program wrote it (what a redirected standard output receives).
void writeDisplayStream(const uint8_t* data, int length);
// Moves up to `capacity` bytes that the terminal sent for keys into `buffer`; returns how many.
int takeInput(uint8_t* buffer, int capacity);

// Waits that let the browser run; the program's stack is saved meanwhile.
void waitForInput(int timeoutMs);  // until the terminal sends something, or the timeout (< 0: none)
void yieldToBrowser();             // one turn of the browser's event loop, no timer delay
void sleepMilliseconds(int milliseconds);

// Console hooks for the clock (console.cpp): every read of the clock may give the browser its
// turn, and a pause shows the output first.
void clockRead(uint64_t nowNs);
void pauseFor(unsigned milliseconds);

}  // namespace web
}  // namespace platform
