// The definition language: the character sets, the checking grammar and the evaluating
// grammar, both matched by the pattern engine, with this program's actions.
//
// Call buildSets() once at start-up. checkLine() takes an upper-cased line, prints the
// rejection message itself and, when it accepts, leaves the current name, the seen-operand set
// and the operand count behind for the caller. evaluateLine() gives the value of an accepted
// line's right-hand side under the given 32 value cells, which it only reads.
#pragma once
#include <cstdint>

#include "lib/pattern.h"

namespace gatelab {

enum class CheckResult : uint8_t { Accepted, IllegalName, SyntaxError, TooManyVariables };

void buildSets();

CheckResult checkLine(const char* line);
// The message checkLine prints for a rejection (CR LF line ends); nullptr for Accepted.
const char* checkMessage(CheckResult result);
uint8_t currentName();
const lib::CharSet& seenOperandSet();
uint16_t operandCount();

const lib::CharSet& operandSet();
const lib::CharSet& nameSet();
void removeName(uint8_t letter);

uint8_t evaluateLine(const char* line, const uint8_t* cells);

// The value stack holds one entry per character a line can hold, so no accepted line can
// overflow it.
constexpr int valueStackSize = 256;

}  // namespace gatelab
