// GATELAB's main sequence: the port, the sets, the delay calibration and the display at start,
// then the introduction, the function dialogue, the variable screen and the simulation.
//
// main() calls platform::startProgram() and then runGatelab(), which never returns.
#pragma once

namespace gatelab {

[[noreturn]] void runGatelab();

// The variable screen: letters A-Z invert their current cells until ENTER. Ctrl-C clears the
// screen and ends the program at once.
void runVariableScreen();

}  // namespace gatelab
