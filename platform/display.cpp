// Display output: the output buffer, the PC glyphs on the terminal, raw terminal writes, and
// for a host that keeps it, the transcript of display output as written.
#include "platform/display.h"

#include <cerrno>
#include <cstring>

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

struct Display {
  uint8_t data[8192];
  int length = 0;
  int fd = 1;                // where the buffered bytes go
  uint8_t transcript[8192];  // display output as written, for a host that keeps it
  int transcriptLength = 0;
  int standardOutputError = 0;  // errno of the first failed write to standard output
  // The terminal's column after the glyphs written so far (0 at the left edge), as a terminal
  // moves its cursor for them; `wrapPending` once a glyph filled the row's last column.
  int column = 0;
  bool wrapPending = false;
  int width = 0;  // the terminal's width, looked up again at every carriage return
  unsigned resumes = 0;  // terminalResumes() when the column was last counted
  // The glyphs of the terminal's row the cursor is on, so that the row can be written again on
  // the fresh line that the shell leaves after a stop and fg. Cells never written are blanks.
  uint8_t row[1024];
  int rowLength = 0;  // the cells known: up to the rightmost one written
};
Display output;

// How long a write of display output waits for its reader once the program ends by a signal.
constexpr uint64_t endingWriteWaitNs = 1'000'000'000;

// A full buffer of standard output (of the transcript, where the host keeps one) is where the
// break is looked at.
void putByte(int fd, uint8_t c) {
  if (output.fd != fd || output.length == int(sizeof output.data)) {
    const bool filled = output.fd == fd;
    display::flush();
    output.fd = fd;
    checkPendingSignals();
    if (filled && fd == host::standardOutput && !session::handles().transcript)
      breaks::checkAtOutput();
  }
  output.data[output.length++] = c;
}

void putTranscript(uint8_t c) {
  if (output.transcriptLength == int(sizeof output.transcript)) {
    display::flush();
    checkPendingSignals();
    breaks::checkAtOutput();
  }
  output.transcript[output.transcriptLength++] = c;
}

int terminalWidth() {
  if (output.width == 0) {
    int rows = 0;
    int columns = 0;
    output.width = terminalSize(rows, columns) ? columns : 80;
  }
  return output.width;
}

// Follows the terminal's cursor and its row: a line feed moves down only (raw mode) to a row not
// known, a backspace stops at the left edge, a glyph in the last column leaves the cursor there
// until the next one wraps.
void followColumn(uint8_t c) {
  switch (c) {
    case 7:
      return;
    case 10:
      output.rowLength = 0;
      return;
    case 8:
      if (output.column > 0) --output.column;
      output.wrapPending = false;
      return;
    case 13:
      output.column = 0;
      output.wrapPending = false;
      output.width = 0;
      return;
    default:
      break;
  }
  const int width = terminalWidth();
  if (output.wrapPending) {
    output.column = 0;
    output.wrapPending = false;
    output.rowLength = 0;
  }
  if (output.column < int(sizeof output.row)) {
    for (; output.rowLength < output.column; ++output.rowLength) output.row[output.rowLength] = ' ';
    output.row[output.column] = c;
    if (output.rowLength == output.column) ++output.rowLength;
  }
  if (output.column + 1 >= width) {
    output.column = width - 1;
    output.wrapPending = true;
  } else {
    ++output.column;
  }
}

// The byte as the PC screen shows it; only bell, backspace, line feed and carriage return act.
void putGlyph(int fd, uint8_t c) {
  followColumn(c);
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    putByte(fd, c);
    return;
  }
  for (const char* g = glyphUtf8(c); *g != 0; ++g) putByte(fd, uint8_t(*g));
}

// The cursor is at the start of a line below the row display output was on: the row (a prompt,
// the line being typed) is written there again and the cursor put back in its column.
void rewriteRow() {
  const session::Handles& h = session::handles();
  const int fd = h.stdoutTerminal ? 1 : h.terminal;
  if (fd < 0 || output.column >= int(sizeof output.row) || output.rowLength == 0) {
    output.column = 0;
    output.wrapPending = false;
    output.rowLength = 0;
    return;
  }
  display::flush();
  // All of a full row only when its last glyph was written last (the cursor waits there to
  // wrap); otherwise up to the last column but one, where the cursor can still move back.
  const int width = terminalWidth();
  int cells = output.rowLength;
  if (!output.wrapPending && cells > width - 1) cells = width - 1;
  putByte(fd, 13);
  for (int cell = 0; cell < cells; ++cell)
    for (const char* g = glyphUtf8(output.row[cell]); *g != 0; ++g) putByte(fd, uint8_t(*g));
  if (!output.wrapPending)
    for (int cell = cells; cell > output.column; --cell) putByte(fd, 8);
  display::flush();
}

// Back from a stop on a plain terminal: the shell left the cursor at the start of a line of its
// own, where the row is written again, so the user sees where the program stands.
void takeRowBack() {
  if (output.resumes == terminalResumes()) return;
  output.resumes = terminalResumes();
  rewriteRow();
}

}  // namespace

namespace display {

void writeAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const long n = host::writeHandle(fd, data, length);
    if (n > 0) {
      data += n;
      length -= size_t(n);
    } else if (n == -EAGAIN || n == -EWOULDBLOCK) {
      host::Wait wait{fd, host::writable, 0};
      host::waitFor(&wait, 1, -1, nullptr);
    } else {
      // Nowhere to put it: the output is lost and the program goes on, but it will not end
      // with a success status (see endProgram).
      if (fd == host::standardOutput && output.standardOutputError == 0)
        output.standardOutputError = n < 0 ? int(-n) : EIO;
      return;
    }
  }
}

void flush() {
  if (output.transcriptLength > 0) {
    host::writeTranscript(output.transcript, size_t(output.transcriptLength));
    output.transcriptLength = 0;
  }
  if (output.length == 0) return;
  const int fd = output.fd;
  const size_t length = size_t(output.length);
  size_t done = 0;
  uint64_t deadline = 0;
  uint64_t waitingSince = 0;
  while (done < length) {
    // A reader that does not read (a pipe, a FIFO, a frozen terminal) keeps a write waiting: the
    // wait is one that SIGTERM, SIGHUP and SIGINT end, as every other wait.
    if (!session::writableNow(fd)) {
      if (waitingSince == 0) waitingSince = session::nowNs();
      if (session::endingSignalsActionable()) {
        // The rest waits in the buffer while the signal is acted on: SIGTERM and SIGHUP end
        // the program; SIGINT queues its Ctrl-C key and takes the break unless the program
        // polls the keyboard (breaks.h). When the program goes on, the buffer is written as it
        // is then.
        std::memmove(output.data, output.data + done, length - done);
        output.length = int(length - done);
        checkPendingSignals();
        breaks::checkAtWrite(waitingSince);
        flush();
        return;
      }
      if (session::terminateRequested() || breaks::taking()) {
        // Ending by a signal or the break: what the reader does not take within a while is lost.
        const uint64_t now = session::nowNs();
        if (deadline == 0) deadline = now + endingWriteWaitNs;
        if (now >= deadline) break;
        session::waitWritable(fd, int64_t(deadline - now));
      } else {
        session::waitWritable(fd, -1);
      }
      continue;
    }
    const long n = host::writeHandle(fd, output.data + done, length - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n == -EAGAIN || n == -EWOULDBLOCK) {
      continue;
    } else {
      // Nowhere to put it: the output is lost and the program goes on, but it will not end
      // with a success status (see endProgram).
      if (fd == host::standardOutput && output.standardOutputError == 0)
        output.standardOutputError = n < 0 ? int(-n) : EIO;
      break;
    }
  }
  output.length = 0;
}

int standardOutputFailure() { return output.standardOutputError; }

void resumeRow() {
  if (session::screenHooks().put == nullptr) takeRowBack();
}

void writeBelowRow(const uint8_t* line, size_t length) {
  flush();
  const session::Handles& h = session::handles();
  const int rowFd = h.stdoutTerminal ? host::standardOutput : h.terminal;
  const bool below = rowFd >= 0 && session::screenHooks().put == nullptr &&
                     output.rowLength > 0 && host::streams().errorIsTerminal;
  if (below) {
    takeRowBack();  // a stop not yet seen: the row is on a line of the shell's first
    static const uint8_t lineEnd[] = {13, 10};
    writeAll(rowFd, lineEnd, sizeof lineEnd);
  }
  writeAll(host::standardError, line, length);
  if (below) rewriteRow();
}

}  // namespace display

void displayPut(uint8_t c) {
  const session::Handles& h = session::handles();
  if (h.transcript) putTranscript(c);
  if (!h.stdoutTerminal) {
    putByte(1, c);
  } else if (session::screenHooks().put != nullptr) {
    session::screenHooks().put(c);
  } else {
    putGlyph(1, c);
  }
}

void displayWrite(const uint8_t* data, size_t length) {
  const session::Handles& h = session::handles();
  if (h.stdoutTerminal) {
    for (size_t i = 0; i < length; ++i) displayPut(data[i]);
    return;
  }
  // Whole pieces into the buffer; where it is full, putByte flushes it and looks for the break.
  while (length > 0) {
    const size_t room = output.fd == 1 ? sizeof output.data - size_t(output.length) : 0;
    if (room == 0) {
      putByte(1, *data++);
      --length;
      continue;
    }
    const size_t n = length < room ? length : room;
    std::memcpy(output.data + output.length, data, n);
    output.length += int(n);
    data += n;
    length -= n;
  }
}

void terminalPut(uint8_t c) {
  const session::Handles& h = session::handles();
  if (session::screenHooks().put != nullptr)
    session::screenHooks().put(c);
  else if (h.terminal >= 0)
    putGlyph(h.terminal, c);
}

bool displayPosition(int& column, int& width) {
  const session::Handles& h = session::handles();
  if (!h.stdoutTerminal) return false;
  const ScreenHooks& hooks = session::screenHooks();
  if (hooks.put != nullptr) {
    if (hooks.column == nullptr) return false;
    column = hooks.column();
    width = 80;
    return true;
  }
  takeRowBack();
  if (output.wrapPending) return false;
  output.width = 0;  // the terminal may have been resized since
  width = terminalWidth();
  column = output.column < width ? output.column : width - 1;
  return true;
}

void flushDisplay() {
  display::flush();
  checkPendingSignals();
}

void terminalWriteRaw(const char* data, unsigned length) {
  const int terminal = session::handles().terminal;
  if (terminal < 0) return;
  display::flush();
  display::writeAll(terminal, reinterpret_cast<const uint8_t*>(data), length);
}

}  // namespace platform
