// The execution engine: one Vexa instruction per call of step().
//
// step samples the switches, fetches, decodes and executes the instruction at IP, drives the
// LEDs and adds the instruction's cycles to globalCycles. With trace on it prints one commented
// line per micro-step; without, it builds no text, allocates nothing and makes no system call of
// its own (GET, PUT, HALT and refusals print their messages either way). It sets haltFlag on
// HALT and on a refused instruction and never clears it.
#pragma once
#include "vexdb/machine.h"

void step(Machine& machine, bool trace);

// The run of G: untraced steps back to back, each counted in instructionCount, until one sets
// haltFlag or meets the end of the input in GET, or until the keyboard poll after an instruction
// finds Ctrl-C (any other waiting key is read and thrown away). The poll never waits. The caller
// clears haltFlag and instructionCount first.
void runProgram(Machine& machine);

// For the fuzz target, which has no keyboard: a G run also stops after this many instructions,
// as if Ctrl-C had been pressed. 0 (the default) sets no bound.
extern uint32_t runInstructionLimit;
