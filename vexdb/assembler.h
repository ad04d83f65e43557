// The A command: Vexa instructions typed in assembly form, one per line, parsed by the pattern
// engine (lib/pattern.h) against the instruction grammar, stored at the assembly address and
// listed back by the unassembler. An empty line ends the command.
//
// The shell calls assembleCommand with the text after the letter A; the start address comes from
// that text with shell.assembleAddress as the default, and assembleAddress follows every
// instruction stored, so a later A without an address continues after the last one.
#pragma once
#include <cstdint>

namespace vexdb {

struct Shell;

void assembleCommand(Shell& shell, const char* argumentText);

// The fields of one instruction line, as the grammar records them.
struct ParsedInstruction {
  uint8_t opcode;
  uint8_t reg;
  uint8_t adrsmode;
  uint16_t constant;
};

// Parses one upper-cased line; false when it does not follow the grammar. (For tests.)
bool parseInstruction(const char* line, ParsedInstruction& parsed);

}  // namespace vexdb
