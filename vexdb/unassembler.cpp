// The unassembler's listing lines.
#include "vexdb/unassembler.h"

#include "lib/output.h"
#include "lib/text.h"
#include "vexdb/shell.h"

// Turns the bytes at an address into one text line, raw bytes first, then mnemonic and operands,
// and returns the next address. The listing functions store that result in
// shell.unassembleAddress, so each line starts where the previous one ended.
uint16_t listInstruction(const Machine& m, uint16_t a) {
  const uint8_t b = peekByte(m, a);
  const uint8_t opcode = opcodeOf(b), reg = regOf(b), mode = modeOf(b);
  // Both bytes are read even if the instruction has no constant; the casts wrap, so after FFFF
  // come 0000 and 0001.
  const uint8_t low = peekByte(m, static_cast<uint16_t>(a + 1));
  const uint8_t high = peekByte(m, static_cast<uint16_t>(a + 2));
  // Low byte first: 34 12 gives 1234.
  const uint16_t constant = static_cast<uint16_t>(low | high << 8);

  putHexWord(a);
  putText(": ");
  putHexByte(b);
  putChar(' ');
  if (hasConstant(b)) {
    putHexByte(low);
    putChar(' ');
    putHexByte(high);
    putChar(' ');
  } else {
    // Six blanks match two hex bytes with their spaces, keeping mnemonics aligned.
    putText("      ");
  }
  const InstructionInfo& info = instructionTable[kindOf(b)];
  putText(info.mnemonic);
  if (opcode < opSpecial) {
    putText(registerNames[reg]);
    putText(", ");
  }
  if (info.form != Form::Nothing) {
    switch (mode) {
      case modeIndirect:
        putText("[bx]");
        break;
      case modeIndexed:
        putHexWord(constant);
        putText("[bx]");
        break;
      case modeDirect:
        putChar('[');
        putHexWord(constant);
        putChar(']');
        break;
      case modeImmediate:
        putHexWord(constant);
        break;
      default:
        putText(registerNames[mode]);
        // The mode already names a register here, so a compare prints its constant as an extra
        // operand.
        if (isCompare(opcode)) {
          putText(", ");
          putHexWord(constant);
        }
        break;
    }
  }
  putNewline();
  return static_cast<uint16_t>(a + instructionLength(b));
}

void listInstructions(Shell& shell, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    shell.unassembleAddress = listInstruction(shell.machine, shell.unassembleAddress);
}

void unassembleCommand(Shell& shell, const char* argumentText) {
  shell.unassembleAddress = readArgument(argumentText, shell.unassembleAddress);
  listInstructions(shell, 15);
}
