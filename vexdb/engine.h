// The execution engine: T's one instruction (step) and G's run (runProgram) on a Machine.
//
// Both reach the world only through the EngineIo they are given (vexdb/engineio.h). step
// samples the switches, fetches, decodes and executes the instruction at IP, reports the LEDs
// and adds the instruction's cycles to globalCycles; with trace on it writes one commented line
// per micro-step. Without trace it builds no text (GET, PUT, HALT and refusals give their
// messages either way). haltFlag is set on HALT and on a refused instruction, never cleared.
#pragma once
#include <cstdint>

#include "vexdb/engineio.h"
#include "vexdb/machine.h"

namespace vexdb {

void step(Machine& machine, const EngineIo& io, bool trace);

// How a G run ended: at a HALT or a refused instruction (haltFlag), at the end of GET's input
// (inputEnded), at the key poll (Ctrl-C), or after `limit` instructions.
enum class RunEnd : uint8_t { halted, inputEnded, broken, limit };

struct RunOutcome {
  RunEnd end;
  uint64_t executed;  // instructions of the run (instructionCount keeps them modulo 65536)
};

// G: clears haltFlag and instructionCount, then runs instructions from IP as T would run them,
// one after the other, each counted in instructionCount and its cycles in globalCycles, until
// the run ends. `limit` 0 sets no bound. Switch words read as if sampled before every
// instruction, the LEDs follow their words as each instruction ends, programs may rewrite their
// own code. instructionCycles holds the cycles of the instruction that ended the run (0 after
// a break or at the limit).
RunOutcome runProgram(Machine& machine, const EngineIo& io, uint32_t limit = 0);

// For the tests: G's loop with the portable dispatch (a switch, as in builds without computed
// goto, the browser's among them) instead of the threaded one.
void usePortableDispatch(bool portable);

}  // namespace vexdb
