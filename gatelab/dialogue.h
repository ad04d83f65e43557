// The function dialogue: the screen of the functions entered so far, the prompt for a new
// definition, its check, truth table and optional printout, and the storing of the function.
//
// runDialogue() returns true when the user enters a blank line while at least one function
// exists, false when the input ends first (the functions stored until then stay). The truth
// tables are computed on labCells().current (gatelab/simulation.h), which the main sequence
// clears afterwards.
#pragma once

namespace gatelab {

bool runDialogue();

}  // namespace gatelab
