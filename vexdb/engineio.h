// What the execution engine needs from the world around it, and nothing more: where its text
// goes, the switches, the LEDs, the key poll of a G run, and the values of GET and PUT.
//
// Fill in an EngineIo and pass it to step() and runProgram() (vexdb/engine.h). VEXDB's console
// and lab board give one (vexdb/consoleio.h); a checker without a console gives its own, with
// GET reading a case's input and PUT writing its output. Every function receives `context`.
//
// Which calls may wait: poll and get may (the page gives the browser its turn there, a console
// waits for a line); write, switches, leds and put must return without waiting for long, since
// the G loop calls them from its innermost part.
#pragma once
#include <atomic>
#include <cstdint>

namespace vexdb {

struct EngineIo {
  void* context = nullptr;

  // Trace lines (T) and the messages of HALT and of refused instructions, in order.
  void (*write)(void* context, const char* text, unsigned length) = nullptr;

  // The switch nibble (bit s = switch s, 1 = closed) as it is before the instruction that has
  // `executed` instructions of the run before it (0 for T's one instruction).
  uint8_t (*switches)(void* context, uint32_t executed) = nullptr;
  // A byte that changes whenever switches() may give a new nibble (a board's status register
  // in shared memory, which another program changes at any time). While it keeps its value the
  // engine does not call switches() again. nullptr: switches() is asked at every sampling.
  const std::atomic<uint8_t>* switchesMark = nullptr;

  // The LED byte (bit n = LED n) at the end of an instruction that changed it; also once at the
  // start of a G run and at the end of every T, changed or not.
  void (*leds)(void* context, uint8_t ledByte) = nullptr;

  // The key poll of a G run, between stretches of instructions: returns how many instructions
  // may run before the next poll (about a millisecond's worth), or 0 to end the run (Ctrl-C).
  uint32_t (*poll)(void* context) = nullptr;

  // GET's value, or a negative number when the input has ended (the run stops, inputEnded is
  // set). PUT's value.
  int32_t (*get)(void* context) = nullptr;
  void (*put)(void* context, uint16_t value) = nullptr;
};

}  // namespace vexdb
