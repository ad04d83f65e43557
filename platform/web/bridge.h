// The browser backend's link to the page (internal to platform/web): what the page's terminal
// shows and sends, and the waits that give control back to the browser. The page sets the
// callbacks on the module object it creates for each run (see web/app.js).
#pragma once
#include <cstdint>

namespace platform {

// The page's terminal is the 80 x 25 screen, always.
constexpr int screenRowsShown = 25;
constexpr int screenColumnsShown = 80;

namespace web {

// ---- bridge.cpp: the page's side ----
// Bytes for the terminal: UTF-8 text and terminal control sequences.
void writeTerminal(const uint8_t* data, int length);
// Display output as the program wrote it (what a redirected standard output receives).
void writeDisplayStream(const uint8_t* data, int length);
// Moves up to `capacity` bytes that the terminal sent for keys into `buffer`; returns how many.
int takeInput(uint8_t* buffer, int capacity);
// Waits that let the browser run while the program's stack is saved. waitForInput returns when
// the terminal has sent something (true) or after the timeout (false; < 0: none).
bool waitForInput(int timeoutMs);
void yieldToBrowser();  // one turn of the browser's event loop, without a timer's delay
void sleepMilliseconds(int milliseconds);

// ---- display.cpp ----
void flushTerminal();  // writes out the terminal bytes buffered

// ---- console.cpp ----
// Gives the browser its turn when the last one is a few milliseconds ago (key polls, full
// output buffers), or at once (a clock read that sees the tick change), showing the output and
// the screen first.
void yieldIfDue(uint64_t nowNs);
void yieldNow();
// A pause that shows the output and the screen first.
void pauseFor(unsigned milliseconds);

// ---- keyqueue.cpp ----
// The next byte a raw terminal read would give: a key's character, or 0 and then the scan code
// of an extended key. Waits for a key.
uint8_t readTerminalByte();

}  // namespace web
}  // namespace platform
