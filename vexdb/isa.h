// The Vexa instruction set, described once for the engine, the unassembler and the assembler.
//
// Instruction byte:
//
//     7   6   5   4   3   2   1   0
//   +-----------+-------+-----------+
//   |  opcode   |  reg  | adrsmode  |     then, for adrsmode 5-7 or opcode 4-6,
//   +-----------+-------+-----------+     a 16-bit constant, low byte first
//
//   opcode 0-6: reg is the register (0 ax, 1 bx, 2 cx, 3 dx).
//   opcode 7 (special group): reg selects halt (0), goto (1), get (2), put (3).
//   adrsmode: 0-3 register ax-dx, 4 [bx], 5 constant[bx], 6 [constant], 7 constant.
//   The compare instructions (opcode 4-6) always carry a constant: their branch target.
//
// Use kindOf() to turn an instruction byte into a row of instructionTable.
#pragma once
#include <cstdint>

namespace vexdb {

enum Opcode : uint8_t { opLoad, opStore, opAdd, opSub, opIfeq, opIflt, opIfgt, opSpecial };

// Special group operations, the reg field of opcode 7.
enum SpecialOp : uint8_t { spHalt, spGoto, spGet, spPut };

enum AddressMode : uint8_t {
  modeAx, modeBx, modeCx, modeDx,  // register operands, numbered like the registers
  modeIndirect,                     // [bx]
  modeIndexed,                      // constant[bx]
  modeDirect,                       // [constant]
  modeImmediate                     // the constant itself
};

// One instruction of the eleven. ORDER: opcodes 0-6, then the special group by reg.
enum Kind : uint8_t {
  kindLoad, kindStore, kindAdd, kindSub, kindIfeq, kindIflt, kindIfgt,
  kindHalt, kindGoto, kindGet, kindPut
};
constexpr int kindCount = 11;

constexpr uint8_t opcodeOf(uint8_t byte) { return byte >> 5; }
constexpr uint8_t regOf(uint8_t byte) { return (byte >> 3) & 3; }
constexpr uint8_t modeOf(uint8_t byte) { return byte & 7; }
constexpr uint8_t encodeInstruction(uint8_t opcode, uint8_t reg, uint8_t mode) {
  return static_cast<uint8_t>(opcode << 5 | reg << 3 | mode);
}
constexpr bool isCompare(uint8_t opcode) { return opcode >= opIfeq && opcode <= opIfgt; }
constexpr bool hasConstant(uint8_t byte) {
  return modeOf(byte) >= modeIndexed || isCompare(opcodeOf(byte));
}
constexpr uint8_t instructionLength(uint8_t byte) { return hasConstant(byte) ? 3 : 1; }
constexpr Kind kindOf(uint8_t byte) {
  return static_cast<Kind>(opcodeOf(byte) < opSpecial ? opcodeOf(byte) : kindHalt + regOf(byte));
}

// The operands written after an instruction's keyword: the forms the assembler reads, each with
// its own grammar, and the unassembler lists.
enum class Form : uint8_t {
  RegisterOperand,        // LOAD ax, operand
  RegisterRegisterTarget, // IFEQ ax, bx, target
  Operand,                // GOTO operand
  Nothing                 // HALT
};

// One row per instruction: the assembler takes its keywords and forms from here, the
// unassembler its listing text, so a new instruction of a known form is one new row.
struct InstructionInfo {
  const char* mnemonic;  // listing text: lower case, padded with spaces to 7 characters; the
                         // assembler's keyword is the text before the padding, in upper case
  uint8_t opcode;
  uint8_t reg;           // the reg field for the special group; 0 otherwise
  Form form;
  bool writesOperand;    // the operand is a place written by the instruction: never immediate
};
extern const InstructionInfo instructionTable[kindCount];  // indexed by Kind

extern const char* const registerNames[4];  // "ax", "bx", "cx", "dx"

// Cycle costs of the timing model (16-bit, wrapping; ws is the number of wait states).
constexpr uint16_t costUpdateIp = 1;    // IP := IP + 1, and IP := IP + 2
constexpr uint16_t costDecode = 1;
constexpr uint16_t costRegister = 1;    // read or write of a register operand
constexpr uint16_t costIndirect = 1;    // effective address [bx]
constexpr uint16_t costIndexed = 2;     // effective address constant[bx]
constexpr uint16_t costStep = 1;        // one internal step: store result, compute, copy to IP
constexpr uint16_t byteCost(uint16_t ws) { return static_cast<uint16_t>(ws + 1); }
constexpr uint16_t wordCost(uint16_t ws, uint16_t address) {
  return static_cast<uint16_t>((address & 1) ? 2 * (ws + 1) : ws + 1);
}

}  // namespace vexdb
