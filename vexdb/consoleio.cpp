// VEXDB's EngineIo: the routed console, the keyboard and the lab board.
#include "vexdb/consoleio.h"

#include "board/board.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/console.h"
#include "vexdb/engineloop.h"

namespace vexdb {

namespace {

constexpr uint8_t ctrlC = 3;

void writeText(void*, const char* text, unsigned length) { lib::putBlock(text, length); }

uint8_t boardSwitches(void*, uint32_t) { return boardio::readSwitches(); }

void boardLeds(void*, uint8_t ledByte) { boardio::writeLeds(ledByte); }

// The same for G's loop, inline: an LED store costs a store into the board.
struct BoardLeds {
  [[gnu::always_inline]] static void show(const EngineIo&, uint8_t ledByte) {
    boardio::writeLeds(ledByte);
  }
};

// The keyboard's budget counts calls of keyWaiting() between two of its looks, aiming at a
// millisecond, and doubles no further than 65536; G runs a nanosecond's worth of work per
// instruction, so it runs this many instructions per call of the budget (the keyboard still
// times its looks and starts its budget over when they come too far apart).
constexpr uint32_t instructionsPerCall = 16;

// About once a millisecond: the keyboard's call budget says how many instructions that is.
uint32_t pollKeyboard(void*) {
  boardio::settleLedChanges();
  std::atomic<uint32_t>& countdown = platform::detail::keyPollCountdown;
  countdown.store(1, std::memory_order_relaxed);
  if (platform::keyWaiting() && (platform::readKey() & 0xFF) == ctrlC) return 0;
  const uint32_t budget = countdown.load(std::memory_order_relaxed);
  return budget != 0 ? budget * instructionsPerCall : 1;
}

// GET's prompt and line, read by the shell's number rule with default 0000.
int32_t getValue(void*) {
  boardio::settleLedChanges();  // the line may be long in coming
  lib::printMessage("Input value: ");
  uint16_t code = 0;
  if (char* line = lib::readLine(&code)) {
    const uint16_t value = lib::readArgument(line, 0);
    lib::heapFree(line);
    return value;
  }
  lib::putNewline();  // the input ended in the middle of the prompt's line
  return -1;
}

void putValue(void*, uint16_t value) {
  boardio::settleLedChanges();  // the output may wait
  char text[] = "Output: 0000\r\n";
  for (int i = 0; i < 4; ++i) text[8 + i] = lib::hexDigit(value >> (12 - 4 * i));
  lib::putBlock(text, sizeof text - 1);
}

}  // namespace

const EngineIo& consoleIo() {
  static EngineIo io;
  io.write = writeText;
  io.switches = boardSwitches;
  io.switchesMark = boardio::mappedStatus();  // stable while the board is open
  io.leds = boardLeds;
  io.poll = pollKeyboard;
  io.get = getValue;
  io.put = putValue;
  return io;
}

RunOutcome runOnConsole(Machine& m, uint32_t limit, Debugging* debugging) {
  boardio::gatherLedChanges(true);
  const RunOutcome outcome = engine::runProgramWith<BoardLeds>(m, consoleIo(), limit, debugging);
  boardio::gatherLedChanges(false);
  return outcome;
}

void sampleSwitches(Machine& m) { storeSwitches(m, boardio::readSwitches()); }
void driveLeds(const Machine& m) { boardio::writeLeds(ledByte(m)); }

}  // namespace vexdb
