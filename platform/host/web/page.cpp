// The browser host: the page's terminal is standard input, output and error and the keyboard,
// display output is handed to the page as written too (what a redirected standard output
// receives on Linux, so that a session can be checked or saved exactly), waits and sleeps give
// the browser its turn with the program's stack saved, and a busy program gives it a turn every
// few milliseconds. There are no signals: a Ctrl-C typed reaches the program as a key, and the
// page's Stop button does what SIGINT does on Linux (breaks.h).
#include <emscripten.h>

#include <cerrno>
#include <cstdlib>

#include "platform/breaks.h"
#include "platform/host.h"
#include "platform/host/posix/descriptors.h"
#include "platform/host/web/bridge.h"
#include "platform/program.h"

namespace platform::host {
namespace {

// The page's terminal's handle, far above the descriptors of the page's file system.
constexpr int pageTerminal = 1 << 20;

// The browser gets its turn at least this often while a program computes; a key typed then is
// seen within a few milliseconds.
constexpr uint64_t turnIntervalNs = 10'000'000;

struct Page {
  uint64_t lastTurn = 0;  // when the browser last had its turn
};
Page page;

// The page's terminal shows 24-bit colour and has an alternate screen; programs learn that from
// the environment before main() runs (a full-screen program checks TERM first thing).
const bool terminalNamed = [] {
  setenv("TERM", "xterm-256color", 0);
  setenv("COLORTERM", "truecolor", 0);
  return true;
}();

bool isTerminal(int handle) {
  return handle == pageTerminal || handle == standardInput || handle == standardOutput ||
         handle == standardError;
}

// Standard error is the page's terminal: a line feed alone would not return to the first
// column there.
void writeError(const uint8_t* data, std::size_t count) {
  uint8_t line[512];
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (length + 2 > sizeof line) {
      web::writeTerminal(line, int(length));
      length = 0;
    }
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) line[length++] = '\r';
    line[length++] = data[i];
  }
  web::writeTerminal(line, int(length));
}

}  // namespace

void startProcess() { page.lastTurn = nowNs(); }

// The page's onExit receives the status.
void exitProcess(int status) {
  emscripten_force_exit(status);
  __builtin_unreachable();
}

void exitAtOnce(int status) { exitProcess(status); }

// The page never stops a program: Ctrl-Z is a key.
bool suspendForKey() { return false; }

Streams streams() { return Streams{true, true, true, false, true, true}; }

int openTerminal(bool& raw) {
  raw = true;
  return pageTerminal;
}

bool terminalPresent() { return true; }
void restoreTerminalModes() {}
void resumeTerminalModes() {}

bool terminalSize(int, int& rows, int& columns) {
  rows = web::screenRowsShown;
  columns = web::screenColumnsShown;
  return true;
}

// Any other handle is a file of the page's file system.
long readHandle(int handle, uint8_t* buffer, std::size_t count) {
  if (handle == pageTerminal) return web::takeInput(buffer, int(count));
  if (isTerminal(handle)) return -EBADF;
  return posix::readDescriptor(handle, buffer, count);
}

long writeHandle(int handle, const uint8_t* data, std::size_t count) {
  if (!isTerminal(handle)) return posix::writeDescriptor(handle, data, count);
  if (handle == standardInput) return -EBADF;
  if (handle == standardError)
    writeError(data, count);
  else
    web::writeTerminal(data, int(count));
  return long(count);
}

void seekHandle(int handle, long bytes) {
  if (!isTerminal(handle)) posix::seekDescriptor(handle, bytes);
}

void writeTranscript(const uint8_t* data, std::size_t count) {
  web::writeDisplayStream(data, int(count));
}

// The page's terminal is the only thing that makes a program wait here: it is always writable,
// and the files of the page's file system are always ready.
bool waitFor(Wait* waits, int count, int64_t timeoutNs, bool (*interrupted)()) {
  bool terminalRead = false;
  bool ready = false;
  for (int i = 0; i < count; ++i) {
    Wait& w = waits[i];
    w.events = 0;
    if (w.handle < 0) continue;
    if (w.handle == pageTerminal && (w.wanted & readable)) {
      terminalRead = true;
    } else {
      w.events = w.wanted;
      ready = true;
    }
  }
  if (ready || (interrupted != nullptr && interrupted())) return ready;
  if (!terminalRead && timeoutNs < 0) return false;
  const int timeoutMs = timeoutNs < 0 ? -1 : int((timeoutNs + 999'999) / 1'000'000);
  const bool input = terminalRead ? web::waitForInput(timeoutMs) : false;
  if (!terminalRead) web::sleepMilliseconds(timeoutMs);
  page.lastTurn = nowNs();
  if (!input) return false;
  for (int i = 0; i < count; ++i)
    if (waits[i].handle == pageTerminal) waits[i].events = readable;
  return true;
}

// No other thread has news for the program.
int wakeHandle() { return -1; }
void wake() {}
void drainWake() {}

uint64_t nowNs() { return uint64_t(emscripten_get_now() * 1e6); }

void sleepUntil(uint64_t ns) {
  const uint64_t now = nowNs();
  web::sleepMilliseconds(ns > now ? int((ns - now + 999'999) / 1'000'000) : 0);
  page.lastTurn = nowNs();
}

bool outputAtTurns() { return true; }

bool turnDue(uint64_t now) { return now - page.lastTurn >= turnIntervalNs; }

void takeTurn() {
  web::yieldToBrowser();
  page.lastTurn = nowNs();
}

// The page has no parallel ports, and plugs its boards in itself.
int openRealPort(unsigned) { return -1; }
uint8_t realPortIn(int, unsigned) { return 0xFF; }
void realPortOut(int, unsigned, uint8_t) {}
void closeRealPort(int) {}
bool boardsPluggedByOthers() { return false; }

}  // namespace platform::host

extern "C" {

// The page's Stop button: what SIGINT does on Linux. The first press queues a Ctrl-C key (G
// stops on it, console input takes the break); a second before that key was read takes the
// break at the next safe point; a third ends the program at once.
EMSCRIPTEN_KEEPALIVE void vexa_interrupt() {
  platform::breaks::interruptSignal();
  platform::web::wakeProgram();  // a wait for a key ends, as a signal ends the wait on Linux
}

// The page goes away (a reload, a closed tab): what a hang-up does on Linux, at once. The
// orderly exit writes out what the program still holds (a capture's last bytes), so that the
// page can store it before it goes.
EMSCRIPTEN_KEEPALIVE void vexa_hang_up() { platform::endProgram(platform::exitHangUp); }

}
