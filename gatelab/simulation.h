// The logic simulation: the current and next value cells, propagation over the function
// list's truth tables, the display (letter row, seven segments, LEDs, the lab board) and the
// simulation loop with its clock pulse.
//
// calibrateDelay(base) runs once at start-up, after the board is open. runSimulation() asks for
// the input mode and runs until ESC. Keys come from the key source of gatelab/keys.h.
#pragma once
#include <cstdint>

#include "gatelab/functions.h"

namespace gatelab {

struct ValueCells {
  uint8_t current[cellCount];
  uint8_t next[cellCount];
};

// The cells the truth-table computation writes and the simulation runs on.
ValueCells& labCells();

// 32 sweeps over the function list, each sweep seeing only the values of the one before.
void propagate(ValueCells& cells, const FunctionRecord* first);

// D C B A W X Y Z from bit 7 down to bit 0.
uint8_t ledByte(const uint8_t* current);

// Redraws the letter row, the seven-segment and LED simulations, writes the LED byte to the
// board and parks the cursor.
void drawDisplay(const uint8_t* current);

// Counts the loop iterations that fill one timer tick, counted in 16 bits; an iteration is four
// reads of the board's data port (which only pace the loop) and one read of the tick count.
uint16_t calibrateDelay(uint16_t dataPort);
uint16_t loopCount();
void setLoopCount(uint16_t count);
// Four rounds of a tick boundary followed by a run of loopCount() iterations: about four ticks.
void delayStep();

enum class InputMode : uint8_t { Hardware = 'H', Simulation = 'S' };
enum class PollResult : uint8_t { Clock, Stop };

// Waits for the key that ends a step, reading the switches into A-D on every pass in hardware
// mode (and pausing about a millisecond while no key waits). A-D invert their input and redraw;
// ENTER inverts the clock, redraws and gives Clock; ESC gives Stop; Ctrl-C ends the program;
// any other key redraws.
PollResult poll(InputMode mode);
// One pulse on #: a propagation with the clock low and one with it high, then the waveform
// animation in the top left corner over four delay steps. The clock ends low.
void clockPulse();
// The H/S question, the function list and the loop of propagate, draw, poll and pulse until ESC.
void runSimulation();

}  // namespace gatelab
