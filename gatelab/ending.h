// The ways GATELAB ends: the normal end after the simulation, and the ends it takes when the
// input runs out or the heap has no room for a function.
#pragma once

namespace gatelab {

// Clears the screen, turns the LEDs off and ends with status 0.
[[noreturn]] void endNormally();
// Standard input ended while a dialogue waited for it: says so on the cleared screen, turns the
// LEDs off and ends with status 1.
[[noreturn]] void endAtInputEnd();
// Prints the message on the cleared screen, turns the LEDs off and ends with status 1.
[[noreturn]] void endWithMessage(const char* message);

}  // namespace gatelab
