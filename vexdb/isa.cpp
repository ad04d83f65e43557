// The instruction table, in Kind order.
#include "vexdb/isa.h"

const InstructionInfo instructionTable[kindCount] = {
    {"load   ", "LOAD", opLoad, 0, Form::RegisterOperand},
    {"store  ", "STORE", opStore, 0, Form::RegisterOperand},
    {"add    ", "ADD", opAdd, 0, Form::RegisterOperand},
    {"sub    ", "SUB", opSub, 0, Form::RegisterOperand},
    {"ifeq   ", "IFEQ", opIfeq, 0, Form::RegisterRegisterTarget},
    {"iflt   ", "IFLT", opIflt, 0, Form::RegisterRegisterTarget},
    {"ifgt   ", "IFGT", opIfgt, 0, Form::RegisterRegisterTarget},
    {"halt   ", "HALT", opSpecial, spHalt, Form::Nothing},
    {"goto   ", "GOTO", opSpecial, spGoto, Form::Operand},
    {"get    ", "GET", opSpecial, spGet, Form::Operand},
    {"put    ", "PUT", opSpecial, spPut, Form::Operand},
};

const char* const registerNames[4] = {"ax", "bx", "cx", "dx"};
