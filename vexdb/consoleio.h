// The engine's interface on VEXDB's console and lab board, and the shell's own transfers
// between the board and the switch and LED words.
//
// The board must be open (board/board.h) for the switches and LEDs to reach it. consoleIo()
// gives the EngineIo of the session: text through the routed output (lib/output.h), the
// switches and LEDs of the board, the key poll of G on the keyboard (Ctrl-C ends the run, any
// other key is read and dropped), GET's line from the routed input after "Input value: ", and
// PUT's "Output: " line. runOnConsole is G's run on it.
#pragma once
#include <cstdint>

#include "vexdb/engine.h"
#include "vexdb/engineio.h"
#include "vexdb/machine.h"

namespace vexdb {

const EngineIo& consoleIo();

// G on the console: the virtual board's watchers are told of LED changes about once a
// millisecond during the run, and at its end. `debugging` as for runProgram.
RunOutcome runOnConsole(Machine& m, uint32_t limit, Debugging* debugging = nullptr);

// The board's switches into the switch words.
void sampleSwitches(Machine& m);
// The LED byte to the board.
void driveLeds(const Machine& m);

}  // namespace vexdb
