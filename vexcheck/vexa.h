// VEXDB's side of the checker. A submission is a command file (E, A, R, W and Z lines: what a
// student saves with the editor or downloads from the page), loaded by VEXDB's own shell and
// assembler in check mode, with no display and no board open (the shell's switches read open,
// its LEDs go nowhere): C, I, G, T and Q are refused with a note naming their line, so nothing
// outside the simulated machine changes. Each case then starts from a copy of the loaded
// memory, with the case's set-up, and runs from the exercise's start address as G does, on the
// engine's own interface (vexdb/engineio.h): the switches are the case's, GET reads the case's
// input, PUT writes the run's output, and no key ends the run. It ends at a HALT, a refused
// instruction, a GET past the input, or the exercise's instruction limit.
//
// Call heapInit() once first.
//
//   LoadedProgram program = loadProgram(text);
//   CaseRun run = runCase(*program.machine, kase.setup, exercise, false);
//   std::vector<std::string> messages = differences(kase, run, exercise);  // empty: passed
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexcheck/exercise.h"
#include "vexdb/machine.h"

namespace vexcheck {

struct LoadedProgram {
  std::unique_ptr<vexdb::Machine> machine;  // as the submission left it
  std::vector<std::string> notes;    // "line 12: G refused: ..."
};

LoadedProgram loadProgram(const std::string& text);

struct CaseRun {
  enum End : uint8_t { Halted, Refused, InputExhausted, Limit } end = Halted;
  std::string refusal;            // the engine's message, when Refused
  uint64_t instructions = 0;
  uint64_t cycles = 0;            // counted when runCase was asked to
  std::vector<uint16_t> output;   // the values PUT wrote (at most outputLimit)
  bool outputOverflow = false;    // more were written
  std::unique_ptr<vexdb::Machine> machine;  // the state at the end
};

constexpr std::size_t outputLimit = 65536;

// countCycles: count every cycle exactly (the run goes in shorter pieces).
CaseRun runCase(const vexdb::Machine& loaded, const Setup& setup, const Exercise& exercise,
                bool countCycles);

// What differs from the case's expectation, one message per difference; empty when it passes.
std::vector<std::string> differences(const VexaCase& kase, const CaseRun& run,
                                     const Exercise& exercise);

// The set-up of a case, for the student to repeat it in VEXDB: registers, memory, switches,
// input and where G starts.
std::vector<std::string> describeSetup(const Setup& setup, const Exercise& exercise);

// Makes the cases of the exercise's [[random]] tables, each expecting what the reference
// solution does with it. False with the problem (a reference that does not halt, ...).
bool generateCases(Exercise& exercise, std::string& error);

}  // namespace vexcheck
