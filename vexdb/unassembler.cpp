// The unassembler's listing lines.
#include "vexdb/unassembler.h"

#include "lib/output.h"
#include "lib/text.h"
#include "vexdb/shell.h"

namespace vexdb {

uint16_t listInstruction(const Machine& m, uint16_t a) {
  const uint8_t b = peekByte(m, a);
  const uint8_t opcode = opcodeOf(b), reg = regOf(b), mode = modeOf(b);
  const uint8_t low = peekByte(m, static_cast<uint16_t>(a + 1));
  const uint8_t high = peekByte(m, static_cast<uint16_t>(a + 2));
  const uint16_t constant = static_cast<uint16_t>(low | high << 8);

  lib::putHexWord(a);
  lib::putText(": ");
  lib::putHexByte(b);
  lib::putChar(' ');
  if (hasConstant(b)) {
    lib::putHexByte(low);
    lib::putChar(' ');
    lib::putHexByte(high);
    lib::putChar(' ');
  } else {
    lib::putText("      ");
  }
  const InstructionInfo& info = instructionTable[kindOf(b)];
  lib::putText(info.mnemonic);
  if (opcode < opSpecial) {
    lib::putText(registerNames[reg]);
    lib::putText(", ");
  }
  if (info.form != Form::Nothing) {
    switch (mode) {
      case modeIndirect:
        lib::putText("[bx]");
        break;
      case modeIndexed:
        lib::putHexWord(constant);
        lib::putText("[bx]");
        break;
      case modeDirect:
        lib::putChar('[');
        lib::putHexWord(constant);
        lib::putChar(']');
        break;
      case modeImmediate:
        lib::putHexWord(constant);
        break;
      default:
        lib::putText(registerNames[mode]);
        if (isCompare(opcode)) {
          lib::putText(", ");
          lib::putHexWord(constant);
        }
        break;
    }
  }
  lib::putNewline();
  return static_cast<uint16_t>(a + instructionLength(b));
}

void listInstructions(Shell& shell, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    shell.unassembleAddress = listInstruction(shell.machine, shell.unassembleAddress);
}

void unassembleCommand(Shell& shell, const char* argumentText) {
  shell.unassembleAddress = lib::readArgument(argumentText, shell.unassembleAddress);
  listInstructions(shell, 15);
}

}  // namespace vexdb
