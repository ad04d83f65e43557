// Shared helpers of GATELAB's tests: captured output, the in-memory screen and defining
// functions the way the dialogue does.
#pragma once
#include <cstdint>
#include <string>

#include "gatelab/functions.h"

namespace gatelab {

// Output routed into a string (captured()) instead of standard output.
void captureOutput();
std::string& captured();
// Output routed onto the in-memory screen at its cursor, as on a terminal; the bytes are also
// kept in captured().
void outputToScreen();

// The virtual lab board of LPT1 (the memory host's in-process board), opened as GATELAB opens
// it: its LEDs and switches.
void openTestBoard();
uint8_t boardLeds();
void setBoardSwitches(uint8_t nibble);

// A clock that moves on 5 ms at every reading, so tick waits pass at once.
void useFastClock();

// heapInit() once, the sets built, the function list empty.
void resetLab();

// Checks, fills and computes `line` (upper-cased first) like the dialogue and, when `store`,
// stores it. Returns false when the check rejected it. The work record holds the result.
bool defineFunction(const std::string& line, bool store = true);

uint8_t screenChar(int row, int column);
uint8_t screenAttr(int row, int column);
std::string screenText(int row, int column, int length);

}  // namespace gatelab
