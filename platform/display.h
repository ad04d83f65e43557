// Display output inside the platform layer: the one output buffer behind displayPut and
// terminalPut (console.h), shared with the other parts of the console.
//
// Bytes are collected for one file descriptor at a time (standard output or the terminal); a
// switch to the other one or a full buffer writes them out. A full buffer of standard output is a
// place where the break is taken (breaks.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform::display {

// Writes out what is buffered. Not a safe point (flushDisplay in console.h is one), except
// while a write has to wait for its reader: SIGTERM, SIGHUP and SIGINT (breaks.h) are acted on
// then. Once the program ends by a signal or the break, a write waits for its reader a second
// at most.
void flush();
// Writes all of data to fd, waiting while a non-blocking descriptor is full. A failure on
// standard output is remembered for standardOutputFailure.
void writeAll(int fd, const uint8_t* data, size_t length);
// The errno of the first write to standard output that failed (disk full, a closed pipe with
// SIGPIPE ignored), 0 when every write succeeded.
int standardOutputFailure();
// After a stop and fg, when no screen is shown: writes the terminal's row as it was on the fresh
// line the shell left, and puts the cursor back in its column. Does nothing otherwise (a resize).
void resumeRow();
// A line (with its line end) for standard error, on a line of its own: when standard error is
// the terminal and the terminal's row holds display output (a prompt, the line being typed), the
// line goes below it and the row is written again after it with the cursor in its column, as a
// shell does for its job notices. Elsewhere the line is just written.
void writeBelowRow(const uint8_t* line, size_t length);

}  // namespace platform::display
