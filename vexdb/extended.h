// VEXDB's extended mode: breakpoints, watches, stepping back, T with a count, numbers in every
// base and D's character column. The shell's table (shell.cpp) holds their rows, which exist
// only with extendedMode; the engine does the stopping and the undoing (vexdb/debugging.h).
//
// Letters: B and K set and clear breakpoints, M and O set and end watches, P steps back, H turns
// the history off and on, N shows a number. None is a standard command, and each takes its
// arguments as the standard ones do (hexadecimal, optional, blanks optional), so no form reads
// as another command with an address.
#pragma once
#include <cstdint>

#include "vexdb/engine.h"
#include "vexdb/shell.h"

namespace vexdb {

void breakpointCommand(Shell& shell, CommandCall& call);       // B <adrs>
void clearBreakpointCommand(Shell& shell, CommandCall& call);  // K <adrs>
void watchCommand(Shell& shell, CommandCall& call);            // M <adrs>
void unwatchCommand(Shell& shell, CommandCall& call);          // O <adrs>
void stepBackCommand(Shell& shell, CommandCall& call);         // P <count>
void historyCommand(Shell& shell, CommandCall& call);          // H <0|1>
void numberCommand(Shell& shell, CommandCall& call);           // N <val>

// T in extended mode: T <adrs> <count> traces up to count instructions, stopping at a
// breakpoint (not the first), a watch, a HALT or Ctrl-C.
void traceCount(Shell& shell, CommandCall& call);

// What ended a G or T of the extended mode besides the program: the breakpoint's or the
// watch's line.
void reportHit(const Hit& hit);

// D's character column in extended mode: the bytes of the line from `start` (blanks before it),
// the printable ones as themselves (in the PC character set at a terminal), a dot for the rest.
void putCharacterColumn(const Machine& m, uint16_t line, uint16_t start);

}  // namespace vexdb
