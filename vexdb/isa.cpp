// The instruction table, in Kind order.
#include "vexdb/isa.h"

namespace vexdb {

// kindOf() computes the row number from an instruction byte, so a row out of Kind order would give
// the wrong instruction. For example, byte F0 has opcode 7 and reg 2, which gives 7 + 2 = row 9,
// get.
const InstructionInfo instructionTable[kindCount] = {
    // mnemonic  opcode     reg     operands                      writes the operand
    {"load   ",  opLoad,    0,      Form::RegisterOperand,        false},
    {"store  ",  opStore,   0,      Form::RegisterOperand,        true},
    {"add    ",  opAdd,     0,      Form::RegisterOperand,        false},
    {"sub    ",  opSub,     0,      Form::RegisterOperand,        false},
    {"ifeq   ",  opIfeq,    0,      Form::RegisterRegisterTarget, false},
    {"iflt   ",  opIflt,    0,      Form::RegisterRegisterTarget, false},
    {"ifgt   ",  opIfgt,    0,      Form::RegisterRegisterTarget, false},
    {"halt   ",  opSpecial, spHalt, Form::Nothing,                false},
    {"goto   ",  opSpecial, spGoto, Form::Operand,                false},
    {"get    ",  opSpecial, spGet,  Form::Operand,                true},
    {"put    ",  opSpecial, spPut,  Form::Operand,                false},
};

// The index is the register number, which the reg field and address modes 0-3 share: byte 0A (reg
// 1, mode 2) names bx and cx.
const char* const registerNames[4] = {"ax", "bx", "cx", "dx"};

}  // namespace vexdb
