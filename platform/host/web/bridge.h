// The browser host's link to the page (internal to platform/host/web): what the page's terminal
// shows and sends, and the waits that give control back to the browser. The page sets the
// callbacks on the module object it creates for each run (see web/app.js).
#pragma once
#include <cstdint>

namespace platform::web {

// The page's terminal is the 80 x 25 screen, always.
constexpr int screenRowsShown = 25;
constexpr int screenColumnsShown = 80;

// Bytes for the terminal: UTF-8 text and terminal control sequences.
void writeTerminal(const uint8_t* data, int length);
// Display output as the program wrote it (what a redirected standard output receives).
void writeDisplayStream(const uint8_t* data, int length);
// Moves up to `capacity` bytes that the terminal sent for keys into `buffer`; returns how many.
int takeInput(uint8_t* buffer, int capacity);
// Waits that let the browser run while the program's stack is saved. waitForInput returns when
// the terminal has sent something (true), the program was woken, or after the timeout (false;
// < 0: none).
bool waitForInput(int timeoutMs);
void yieldToBrowser();  // one turn of the browser's event loop, without a timer's delay
void sleepMilliseconds(int milliseconds);
// Ends a waitForInput at once (the Stop button).
void wakeProgram();

}  // namespace platform::web
