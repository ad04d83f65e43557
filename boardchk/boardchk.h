// BOARDCHK: tests a freshly built lab board, LED by LED and switch by switch.
//
// Call runBoardChk() after the heap is prepared and the board opened (openBoard, without the
// control register). It clears the screen, lights each LED in turn for the student to confirm,
// then asks for four switch settings in turn, each with one switch closed, and compares the
// raw switch lines with what a good board reads. It talks through the library's output and
// input routines, so tests can capture both.
#pragma once
#include <cstdint>

namespace boardchk {

// Raw switch lines (see readSwitchLines) for switches A-D: only that switch closed, and
// the reverse (only that switch open).
extern const uint8_t closedLines[4];
extern const uint8_t reversedLines[4];

// What one switch reading means at the test of switch s.
enum class SwitchReading { Passed, Reversed, NotSet };
SwitchReading judgeSwitchLines(unsigned s, uint8_t lines);

// The whole test. Returns false when input ended (or failed) before the test was complete,
// true after the final message.
bool runBoardChk();

}  // namespace boardchk
