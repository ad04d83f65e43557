// Display output in the browser: the PC glyphs on the page's terminal, and the display output
// stream handed to the page byte for byte as the program wrote it (what a redirected standard
// output receives on Linux), so a session can be checked or saved exactly.
#include "platform/display.h"

#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/session.h"
#include "platform/web/bridge.h"

namespace platform {
namespace {

struct Buffer {
  uint8_t data[8192];
  int length = 0;
};

struct Display {
  Buffer terminal;  // glyphs in UTF-8 and terminal control sequences
  Buffer stream;    // display output as written
  int column = 0;   // the page terminal's column after the glyphs written so far
};
Display output;

void putTerminalByte(uint8_t c) {
  if (output.terminal.length == int(sizeof output.terminal.data)) web::flushTerminal();
  output.terminal.data[output.terminal.length++] = c;
}

// A full buffer of display output is where the break is looked at, as on Linux, and where a
// program that writes without reading keys (a long I) gives the browser its turn.
void putStreamByte(uint8_t c) {
  if (output.stream.length == int(sizeof output.stream.data)) {
    display::flush();
    checkPendingSignals();
    breaks::checkAtOutput();
    web::yieldIfDue(session::nowNs());
  }
  output.stream.data[output.stream.length++] = c;
}

// The byte as the PC screen shows it; only bell, backspace, line feed and carriage return act.
void putGlyph(uint8_t c) {
  if (c == 8 && output.column > 0) --output.column;
  if (c == 13) output.column = 0;
  if (c != 7 && c != 8 && c != 10 && c != 13) ++output.column;
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    putTerminalByte(c);
    return;
  }
  for (const char* g = glyphUtf8(c); *g != 0; ++g) putTerminalByte(uint8_t(*g));
}

}  // namespace

namespace web {

void flushTerminal() {
  if (output.terminal.length == 0) return;
  writeTerminal(output.terminal.data, output.terminal.length);
  output.terminal.length = 0;
}

}  // namespace web

namespace display {

void flush() {
  if (output.stream.length > 0) {
    web::writeDisplayStream(output.stream.data, output.stream.length);
    output.stream.length = 0;
  }
  web::flushTerminal();
}

// Standard error of the platform (messages such as "no keyboard") goes to the terminal too.
void writeAll(int, const uint8_t* data, size_t length) {
  web::flushTerminal();
  for (size_t i = 0; i < length; ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) putTerminalByte('\r');
    putTerminalByte(data[i]);
  }
  web::flushTerminal();
}

int standardOutputFailure() { return 0; }

}  // namespace display

void displayPut(uint8_t c) {
  putStreamByte(c);
  if (session::screenHooks().put != nullptr)
    session::screenHooks().put(c);
  else
    putGlyph(c);
}

void displayWrite(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) displayPut(data[i]);
}

void terminalPut(uint8_t c) {
  if (session::screenHooks().put != nullptr)
    session::screenHooks().put(c);
  else
    putGlyph(c);
}

bool displayPosition(int& column, int& width) {
  const ScreenHooks& hooks = session::screenHooks();
  int rows = 0;
  terminalSize(rows, width);
  if (hooks.put != nullptr) {
    if (hooks.column == nullptr) return false;
    column = hooks.column();
    width = 80;
    return true;
  }
  if (output.column >= width) return false;  // wrapped: the row is no longer known
  column = output.column;
  return true;
}

void flushDisplay() {
  display::flush();
  checkPendingSignals();
}

void terminalWriteRaw(const char* data, unsigned length) {
  display::flush();
  web::writeTerminal(reinterpret_cast<const uint8_t*>(data), int(length));
}

}  // namespace platform
