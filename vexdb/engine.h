// The execution engine: T's one instruction (step) and G's run (runProgram) on a Machine.
//
// Both reach the world only through the EngineIo they are given (vexdb/engineio.h). step
// samples the switches, fetches, decodes and executes the instruction at IP, reports the LEDs
// and adds the instruction's cycles to globalCycles; with trace on it writes one commented line
// per micro-step. Without trace it builds no text (GET, PUT, HALT and refusals give their
// messages either way). haltFlag is set on HALT and on a refused instruction, never cleared.
#pragma once
#include <cstdint>

#include "vexdb/debugging.h"
#include "vexdb/engineio.h"
#include "vexdb/machine.h"

namespace vexdb {

// With `debugging` (VEXDB's extended mode), the step is recorded in its history and checked
// against its watches (debugging->hit says when one saw a change).
void step(Machine& machine, const EngineIo& io, bool trace, Debugging* debugging = nullptr);

// How a G run ended: at a HALT or a refused instruction (haltFlag), at the end of GET's input
// (inputEnded), at the key poll (Ctrl-C), after `limit` instructions, or (with debugging) before
// an instruction at a breakpoint or after one that changed a watched word.
enum class RunEnd : uint8_t { halted, inputEnded, broken, limit, breakpoint, watch };

struct RunOutcome {
  RunEnd end;
  uint64_t executed;  // instructions of the run (instructionCount keeps them modulo 65536)
};

// G: clears haltFlag and instructionCount, then runs instructions from IP as T would run them,
// one after the other, each counted in instructionCount and its cycles in globalCycles, until
// the run ends. `limit` 0 sets no bound. Switch words read as if sampled before every
// instruction, the LEDs follow their words as each instruction ends, programs may rewrite their
// own code. instructionCycles holds the cycles of the instruction that ended the run (0 after
// a break or at the limit). With `debugging`, the run stops at its breakpoints (not at the
// first instruction, so that G goes on from a breakpoint) and watches, and its history
// records the run.
RunOutcome runProgram(Machine& machine, const EngineIo& io, uint32_t limit = 0,
                      Debugging* debugging = nullptr);

// Undoes the last `count` instructions of the history (at most historyDepth): registers, IP,
// memory, the cycle counter and the instruction count as they were before them; the switch
// words are sampled again (switches are inputs), and the GETs undone give the same values when
// their instructions run again. Returns how many were undone.
uint32_t stepBack(Machine& machine, Debugging& debugging, uint32_t count, const EngineIo& io);

// For the tests: G's loop with the portable dispatch (a switch, as in builds without computed
// goto, the browser's among them) instead of the threaded one.
void usePortableDispatch(bool portable);

}  // namespace vexdb
