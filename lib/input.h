// Console input of the runtime library: one replaceable input routine from which every character
// is read, a stack of 16 saved routines, and edited line input (echoed through putChar).
//
// The input slot starts with standardInput. VEXDB's command files push a file reader, which may
// pop itself when its file ends. readLine draws on the heap: call heapInit() first.
//
// A routine is a small record: `get` delivers the next character; `getKey`, where the routine
// has one, one key press whole; `isTerminal` tells that it reads the keys typed at the terminal
// through console input, where readLine edits the line. A routine of a get alone is written as
// {get}. The library never tells routines apart; a test may compare two with ==.
#pragma once
#include <cstdint>

namespace lib {

struct InputResult {
  uint8_t ch = 0;
  bool delivered = false;  // true: ch holds a character; false: end of input (or a failure)
  bool failed = false;     // true: the read failed with `error`
  uint16_t error = 0;
};

struct InputRoutine {
  InputResult (*get)() = nullptr;
  // One key press: an extended key (0, then its scan code) in one call, the scan code in *scan
  // (which may be nullptr). nullptr: getKey reads one character with get.
  InputResult (*getKey)(uint8_t* scan) = nullptr;
  bool (*isTerminal)() = nullptr;  // nullptr: never
  bool operator==(const InputRoutine&) const = default;
};

extern const InputRoutine standardInput;  // standard input: the terminal, a file or a pipe
extern const InputRoutine keyboardInput;  // the BIOS keyboard

// True when the current routine reads the keys typed at the terminal through console input.
bool inputIsTerminal();

// Line ends of text read byte by byte (redirected standard input, VEXDB's command files): CR LF,
// a lone CR and a lone LF each end a line and arrive as one carriage return (13). The LF of a
// CR LF pair is dropped; the state starts as if after a CR, so a LF as the very first byte is
// dropped too. `lineOpen` tells that characters came since the last line end, so that a source
// can complete a last line that has none.
struct LineEnds {
  bool afterCarriageReturn = true;
  bool lineOpen = false;
};
// false: drop the byte. true: deliver *byte (a lone LF turned into 13).
bool takeLineEndByte(LineEnds& state, uint8_t* byte);

InputResult getChar();
// One key press, where a single key is awaited, through the routine's getKey. At the keyboard
// (standard input at the terminal, or keyboardInput) an extended key (0, then its scan code) is
// taken whole: ch is 0 and *scan receives the scan code; Ctrl-D at the terminal is the end of
// input. Any other routine (a file, a pipe, a command file) is read as getChar reads it: one
// byte per call.
InputResult getKey(uint8_t* scan = nullptr);
void setInputRoutine(InputRoutine routine);
InputRoutine getInputRoutine();
bool pushInputRoutine(InputRoutine routine);  // false (nothing changed) when 16 are saved
InputRoutine popInputRoutine();               // returns the routine that was current
void useStandardInput();
void useKeyboardInput();

constexpr int lineLimit = 254;      // characters in a line
constexpr int lineBufferSize = 256; // readLine's block; readLineInto wants at least 255 bytes

// Returns a heap block holding the line (release it with heapFree, or hold it in a HeapBlock),
// or nullptr with *code: 0 end of input, 1 no memory, otherwise the input routine's error code.
char* readLine(uint16_t* code);
// Reads a line into buffer (at least 255 bytes). false with *code: 0 end of input, else the
// input routine's error code.
bool readLineInto(char* buffer, uint16_t* code);

}  // namespace lib
