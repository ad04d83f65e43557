// The instruction table, in Kind order.
#include "vexdb/isa.h"

const InstructionInfo instructionTable[kindCount] = {
    {"load   ", opLoad, 0, Form::RegisterOperand},
    {"store  ", opStore, 0, Form::RegisterOperand},
    {"add    ", opAdd, 0, Form::RegisterOperand},
    {"sub    ", opSub, 0, Form::RegisterOperand},
    {"ifeq   ", opIfeq, 0, Form::RegisterRegisterTarget},
    {"iflt   ", opIflt, 0, Form::RegisterRegisterTarget},
    {"ifgt   ", opIfgt, 0, Form::RegisterRegisterTarget},
    {"halt   ", opSpecial, spHalt, Form::Nothing},
    {"goto   ", opSpecial, spGoto, Form::Operand},
    {"get    ", opSpecial, spGet, Form::Operand},
    {"put    ", opSpecial, spPut, Form::Operand},
};

const char* const registerNames[4] = {"ax", "bx", "cx", "dx"};
