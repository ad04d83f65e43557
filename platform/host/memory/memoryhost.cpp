// The memory host (see memoryhost.h): the host calls over strings and a clock of the test's.
#include "platform/host/memory/memoryhost.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/host/posix/descriptors.h"

namespace platform {
namespace {

// The terminal's handle, far above the descriptors of the files a test opens.
constexpr int memoryTerminal = 1 << 20;

// The state behind the host calls below. Tests fill typed, input and the clock through memoryhost;
// readHandle uses up the first two, writeHandle appends to terminal, output and errors, and the
// take functions empty those. It is one global without a lock, and it carries over from one test
// to the next within a process.
struct Memory {
  memoryhost::Setup setup;
  std::string typed;  // what the terminal sends, not yet read
  std::string terminal, output, errors;
  std::string input;
  // Offset of the first unread byte of input; never past its end, so the substr in readHandle
  // cannot throw.
  std::size_t inputRead = 0;
  uint64_t clock = 0;
  uint64_t step = 0;
  uint64_t (*clockFunction)() = nullptr;
  unsigned terminalReads = 0;
};
Memory memory;

std::string take(std::string& s) {
  std::string taken;
  taken.swap(s);
  return taken;
}

}  // namespace

namespace memoryhost {

void setUp(const Setup& setup) { memory.setup = setup; }
void type(std::string_view bytes) { memory.typed.append(bytes); }
std::string takeTerminal() { return take(memory.terminal); }
std::string takeOutput() { return take(memory.output); }
std::string takeErrors() { return take(memory.errors); }

void setInput(std::string_view bytes) {
  memory.input.assign(bytes);
  memory.inputRead = 0;
}

void setClock(uint64_t ns, uint64_t stepNs) {
  // Setting a time also drops a clock function, which would otherwise go on answering nowNs.
  memory.clockFunction = nullptr;
  memory.clock = ns;
  memory.step = stepNs;
}

void setClockFunction(uint64_t (*clock)()) { memory.clockFunction = clock; }
// The stored time, read without adding the step; it does not follow a clock function.
uint64_t clock() { return memory.clock; }
unsigned terminalReads() { return memory.terminalReads; }

}  // namespace memoryhost

namespace host {

void startProcess() {}
void exitProcess(int status) { std::exit(status); }
void exitAtOnce(int status) { std::_Exit(status); }
bool suspendForKey() { return false; }

Streams streams() {
  const memoryhost::Setup& s = memory.setup;
  return Streams{s.outputIsTerminal, false, s.inputIsDevice, s.inputIsFile, false, false};
}

int openTerminal(bool& raw) {
  raw = memory.setup.terminal;
  return memory.setup.terminal ? memoryTerminal : -1;
}

bool terminalPresent() { return memory.setup.terminal; }
void restoreTerminalModes() {}
void resumeTerminalModes() {}

bool terminalSize(int, int& rows, int& columns) {
  rows = 25;
  columns = 80;
  return true;
}

long readHandle(int handle, uint8_t* buffer, std::size_t count) {
  std::string_view from;
  if (handle == memoryTerminal) {
    // Counted even when nothing is typed and the read returns 0.
    ++memory.terminalReads;
    from = memory.typed;
  } else if (handle == standardInput) {
    from = std::string_view(memory.input).substr(memory.inputRead);
  } else {
    return posix::readDescriptor(handle, buffer, count);  // a file
  }
  // At most count bytes are handed over and the rest stays for the next read: with 5 bytes typed
  // and a count of 3, 2 remain. Nothing left gives 0.
  const std::size_t n = from.size() < count ? from.size() : count;
  std::memcpy(buffer, from.data(), n);
  // Only after the copy, because from points into the string that erase changes.
  if (handle == memoryTerminal)
    memory.typed.erase(0, n);
  else
    memory.inputRead += n;
  return long(n);
}

long writeHandle(int handle, const uint8_t* data, std::size_t count) {
  std::string* to = handle == standardOutput ? &memory.output
                    : handle == standardError ? &memory.errors
                    : handle == memoryTerminal ? &memory.terminal
                                               : nullptr;
  if (to == nullptr) return posix::writeDescriptor(handle, data, count);  // a file
  to->append(reinterpret_cast<const char*>(data), count);
  return long(count);
}

void seekHandle(int handle, long bytes) {
  // The terminal's number is above standardError too, so it has to be excluded by name; seeks on
  // the standard streams do nothing.
  if (handle != memoryTerminal && handle > standardError) posix::seekDescriptor(handle, bytes);
}
void writeTranscript(const uint8_t*, std::size_t) {}

// Nothing the test has not typed ever arrives: a wait for it without a limit would never end,
// so the terminal reports that it hung up instead.
bool waitFor(Wait* waits, int count, int64_t timeoutNs, bool (*interrupted)()) {
  bool ready = false;
  bool waitsForKeys = false;
  for (int i = 0; i < count; ++i) {
    Wait& w = waits[i];
    w.events = 0;
    // A negative handle, such as the -1 from wakeHandle, is never ready.
    if (w.handle < 0) continue;
    if (w.handle == memoryTerminal && (w.wanted & readable)) {
      waitsForKeys = true;
      if (!memory.typed.empty()) w.events = readable;
    } else {
      // Everything but a terminal read is ready at once for all it wanted, files and standard
      // input included.
      w.events = w.wanted;
    }
    ready = ready || w.events != 0;
  }
  // interrupted is asked only when nothing is ready, and a true answer ends the wait with false,
  // before the clock moves.
  if (ready || (interrupted != nullptr && interrupted())) return ready;
  if (timeoutNs >= 0) {
    // The whole timeout passes at once without real waiting: a wait of 5000 ns at clock 1000
    // returns false with the clock at 6000.
    memory.clock += uint64_t(timeoutNs);
    return false;
  }
  // Without a terminal read among the waits there is nothing to report as hung up, so even an
  // unlimited wait returns false.
  if (!waitsForKeys) return false;
  for (int i = 0; i < count; ++i)
    if (waits[i].handle == memoryTerminal) waits[i].events = hungUp;
  return true;
}

// No other thread has news for the program.
int wakeHandle() { return -1; }
void wake() {}
void drainWake() {}

uint64_t nowNs() {
  if (memory.clockFunction != nullptr) return memory.clockFunction();
  // The step is added before the answer: after setClock(1000, 10) the first reading is 1010 and
  // the second 1020.
  memory.clock += memory.step;
  return memory.clock;
}

void sleepUntil(uint64_t ns) {
  // A time already past leaves the clock alone, so it never runs backwards here. With a clock
  // function set, sleeping changes nothing.
  if (memory.clockFunction == nullptr && ns > memory.clock) memory.clock = ns;
}

bool outputAtTurns() { return false; }
bool turnDue(uint64_t) { return false; }
void takeTurn() {}

// The same -1 the Linux host gives for an absent port, so no register call gets a real handle from
// here.
int openRealPort(unsigned) { return -1; }
uint8_t realPortIn(int, unsigned) { return 0xFF; }
void realPortOut(int, unsigned, uint8_t) {}
void closeRealPort(int) {}
bool boardsPluggedByOthers() { return true; }

}  // namespace host
}  // namespace platform
