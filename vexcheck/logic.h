// GATELAB's side of the checker. A submission is the text a student types into GATELAB's
// function dialogue (function lines, the Y or N answer to each truth-table question, the key
// after a table shown, the closing blank line), read by GATELAB's own dialogue as it reads a
// redirected standard input. Each defined function is then evaluated as GATELAB's simulation
// evaluates the circuit: the inputs A to D set, every other variable 0, the clock # low, the
// functions propagated through one another.
//
// Call heapInit() once first; the dialogue's state is GATELAB's own, reset for each call.
//
//   LogicFunctions f = runLogicDialogue(submissionText);
//   if (f.defined['S' - 'A']) compare(f.numbers['S' - 'A'], expected);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vexcheck {

// Function numbers: bit n is the function's value for the inputs n = 8D + 4C + 2B + A.
struct LogicFunctions {
  bool defined[26] = {};
  uint16_t numbers[26] = {};
  std::vector<std::string> notes;  // lines GATELAB refused; an early or missing end
};

LogicFunctions runLogicDialogue(const std::string& text);

// What differs between the function found and the one expected: empty when they are equal,
// else a heading line and one line per differing row of the inputs that either depends on
// ("CBA 101: expected 1, found 0").
std::vector<std::string> functionDifferences(uint8_t name, uint16_t expected, uint16_t found);

// The function number of an expression of GATELAB's language in the inputs A to D (and the
// constants 0 and 1), checked and evaluated by GATELAB's grammars. False with the reason.
bool expressionFunction(const std::string& expression, uint16_t& number, std::string& problem);

}  // namespace vexcheck
