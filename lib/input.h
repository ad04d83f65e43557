// Console input of the runtime library: one replaceable input routine from which every character
// is read, a stack of 16 saved routines, edited line input (echoed through putChar), text to
// number conversions, character and text utilities, and the command-line arguments.
//
// The input slot starts with standardInput. VEXDB's command files push a file reader, which may
// pop itself when its file ends. readLine, argText, textCopy and textUpcaseCopy draw on the heap:
// call heapInit() first.
#pragma once
#include <cstdint>

struct InputResult {
  uint8_t ch = 0;
  bool delivered = false;  // true: ch holds a character; false: end of input (or a failure)
  bool failed = false;     // true: the read failed with `error`
  uint16_t error = 0;
};

using InputRoutine = InputResult (*)();

InputResult standardInput();
InputResult keyboardInput();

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
// One key press, where a single key is awaited. At the keyboard (standard input at the terminal,
// or keyboardInput) an extended key (0, then its scan code) is taken whole: ch is 0 and *scan
// receives the scan code; Ctrl-D at the terminal is the end of input. Any other routine (a file,
// a pipe, a command file) is read as getChar reads it: one byte per call.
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

// Text to number. Conversions stop at the first character that is not a digit of their base;
// no digits give 0. When `end` is given it receives the position of that first character (the
// advancing form); otherwise the caller's position is untouched. *overflow is set as the rules
// of each conversion say (and cleared otherwise).
uint16_t hexToWord(const char* text, bool* overflow = nullptr, const char** end = nullptr);
uint32_t hexToDword(const char* text, bool* overflow = nullptr, const char** end = nullptr);
uint16_t decToWord(const char* text, bool* overflow = nullptr, const char** end = nullptr);
int16_t decToInt(const char* text, bool* overflow = nullptr, const char** end = nullptr);

extern const uint8_t upcaseTable[256];

bool isAlnum(uint8_t c);
bool isHexDigit(uint8_t c);
uint16_t textLength(const char* text);
void textUpcase(char* text);
char* textCopy(const char* text);        // heap block; nullptr when the heap has no room
char* textUpcaseCopy(const char* text);  // heap block; nullptr when the heap has no room

struct TextMatch {
  bool equal;       // the text ends exactly where the literal ends
  int order;        // < 0 text sorts before the literal, 0 equal, > 0 after
  uint16_t agreed;  // leading characters that agree (the literal's length when equal)
};
TextMatch matchText(const char* text, const char* literal);

// Command-line arguments, taken from the command tail.
uint16_t argCount();
// A heap block holding argument n (1 = first) without its quotes; for a missing argument a shared
// static empty text that must not be released (*failed false). nullptr with *failed true only
// when the heap has no room.
char* argText(uint16_t n, bool* failed = nullptr);
// True when the text is the shared empty text of a missing argument (not a heap block).
bool isMissingArgument(const char* text);
// The same two for a command tail given as text (ended by a carriage return or the terminator).
uint16_t argCountOf(const char* tail);
char* argTextOf(const char* tail, uint16_t n, bool* failed = nullptr);
