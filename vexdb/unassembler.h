// The unassembler: lists instructions of the simulated memory as text lines, such as
//   0100: 07 34 12 load   ax, 1234
// Reads memory uncharged and never changes the Machine. Output goes through putChar.
#pragma once
#include <cstdint>

#include "vexdb/machine.h"

namespace vexdb {

struct Shell;

// Lists the instruction at address (one line, CR LF) and returns the address after it.
uint16_t listInstruction(const Machine& machine, uint16_t address);

// Lists count instructions from shell.unassembleAddress, advancing it past each.
void listInstructions(Shell& shell, uint16_t count);

// The U command: start address from the argument text (default unassembleAddress), 15 lines.
void unassembleCommand(Shell& shell, const char* argumentText);

}  // namespace vexdb
