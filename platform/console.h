// The console: what takes the place of DOS's display output and console input and of the BIOS
// keyboard. Only the console's modules (display.cpp, keyqueue.cpp, standardinput.cpp and
// console.cpp, which they share) and program.cpp talk to the terminal, through the host
// (platform/host.h).
//
// The terminal is the host's: on Linux the process's controlling terminal (/dev/tty), in the
// browser the page's. When there is one, it is put into raw mode at startProgram() (no echo, no
// signals from keys, no output processing) and restored on every exit path. While it is raw a line
// feed moves down only, so whatever else writes to the terminal (standard error included) ends its
// lines with CR LF.
//
// Display output (displayPut) goes to standard output, buffered. When standard output is the
// terminal, each byte is shown as its PC character set glyph in UTF-8; bytes 7, 8, 10 and 13 act as
// bell, backspace, line feed (down one line, same column) and carriage return; every other control
// byte, ESC included, is shown as its glyph. When standard output is redirected the bytes are
// written unchanged. terminalPut writes to the terminal whatever the redirection, and to nothing
// when there is no terminal. A screen module may take over both while it shows the screen (see
// setScreenHooks).
//
// Keys are held as BIOS key words: scan code in the high byte, character code in the low byte
// (character code 0 for cursor, editing and function keys). Console input and the keyboard share
// one decoder and one key queue.
//
// The break (a Ctrl-C typed, or the Ctrl-C key a SIGINT queues) is taken where DOS took it: at
// console input (also while a redirected standard input keeps the reader waiting), at display
// output when its buffer fills, and at a tick change. A program that polled the keyboard within
// the last second gets the Ctrl-C as a key instead at output (VEXDB's G stops on it). The whole
// policy is in breaks.h.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// ---- display output ----
void displayPut(uint8_t c);   // DOS display output: standard output
void displayWrite(const uint8_t* data, std::size_t length);  // displayPut of each byte, in bulk
void terminalPut(uint8_t c);  // BIOS teletype: the terminal even when standard output is redirected
void flushDisplay();          // write out what is buffered
// Where display output's next character lands in its row, and the row's width: on the screen,
// the cursor's column of 80; on a plain terminal, the column display output has reached (counted
// from its own bytes) of the terminal's width. False when display output does not reach the
// terminal (standard output redirected, no screen) or the column is unknown.
bool displayPosition(int& column, int& width);
// How many times the terminal was taken back after a stop (Ctrl-Z or SIGTSTP, then fg). On a
// plain terminal the shell wrote below the row display output was on; that row is written again
// on the shell's fresh line, with the cursor in its column (a row too wide to keep is not, and
// displayPosition counts from the left edge again). The screen is redrawn as it was.
unsigned terminalResumes();
// Set while a line is being edited on the terminal's row (the line editor): news from other
// threads (the virtual board's watcher) then goes below the row at the program's next safe point,
// and the row (the prompt, the line typed so far) is written again after it.
void editingRow(bool editing);
bool standardOutputIsTerminal();
bool haveTerminal();          // a controlling terminal could be opened

// ---- standard input (DOS handle 0) ----
// Device information: true when standard input is the terminal (a character device).
bool standardInputIsDevice();

struct ByteRead {
  enum Kind : uint8_t { Byte, End, Failure } kind;
  uint8_t byte;
  uint16_t error;  // errno of a failed read
};
// File or pipe: one byte as it comes; End at end of file; Failure with errno.
ByteRead readStandardInputByte();
// Terminal: one character without echo, waiting for it (DOS function 08h). Extended keys arrive
// as 0 and then their scan code on the next call. Ctrl-C is the break: "^C" and a line end are
// written and the program ends with exitBreak. Ctrl-D arrives as 4 (the library turns it into end
// of input). Ctrl-Z never arrives: wherever the terminal's keys are read it suspends the program
// as the terminal's suspend key does (fg brings it back, raw mode and screen restored).
uint8_t readConsoleChar();
// The same for one key press whole, as a BIOS key word (an extended key in one call).
uint16_t readConsoleKey();

// ---- BIOS keyboard (interrupt 16h) ----
// The keyboard is the terminal even when standard input is redirected. keyWaiting() never waits
// and costs no system call in the common case (it looks at the terminal about once a
// millisecond). A lone ESC is told from an escape sequence by waiting 30 ms for a next byte.
// Without a terminal no key is ever waiting (except the Ctrl-C key of a SIGINT), and readKey()
// ends the program with a message on standard error ("<program>: no keyboard: not running in a
// terminal") and status exitRefused instead of hanging.
inline bool keyWaiting();
uint16_t readKey();  // waits; scan code << 8 | character code

// ---- hooks for the screen module ----
// While set, display output to the terminal and terminalPut go to `put` instead of the byte
// stream; `present` is called before every wait for input, at key polls that find no key (about
// once a millisecond in a busy poll loop) and whenever the tick count changes; `redraw` after a
// terminal resize or a return from a suspend. Pass nullptr to remove a hook.
struct ScreenHooks {
  void (*put)(uint8_t c);
  void (*present)();
  void (*redraw)();
  int (*column)();  // the column where `put` writes next (may be nullptr: column unknown)
};
void setScreenHooks(const ScreenHooks& hooks);
// Raw bytes to the terminal, unbuffered by this layer's glyph mapping (for the renderer).
void terminalWriteRaw(const char* data, unsigned length);
// The terminal's size in cells; false when unknown.
bool terminalSize(int& rows, int& columns);

// ---- tests ----
// Decodes the bytes a terminal sends for one key press (or several) into BIOS key words.
// Returns the number of keys stored in `keys` (at most `capacity`). `complete` tells that no more
// bytes follow (a lone ESC is then the Escape key, not the start of a sequence).
int decodeKeys(const uint8_t* bytes, int length, bool complete, uint16_t* keys, int capacity);
// The UTF-8 text of a PC character set glyph.
const char* glyphUtf8(uint8_t c);

// ---- keyWaiting's fast path ----
// Inline, because VEXDB's G asks after every simulated instruction: one decrement of a call
// budget. The console sets the budget to 1 whenever it must look (a key in the queue, a signal
// arrived), and otherwise to as many calls as take about a millisecond.
namespace detail {
extern std::atomic<uint32_t> keyPollCountdown;
bool keyWaitingLook();
}  // namespace detail

inline bool keyWaiting() {
  uint32_t left = detail::keyPollCountdown.load(std::memory_order_relaxed) - 1;
  detail::keyPollCountdown.store(left, std::memory_order_relaxed);
  return left == 0 && detail::keyWaitingLook();
}

}  // namespace platform
