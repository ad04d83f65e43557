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
