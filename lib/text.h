// Text utilities of the runtime library: text to number conversions, the number rule of VEXDB's
// commands, character classes, upper-casing, copies and comparison.
//
// Texts are zero-terminated byte strings. textCopy and textUpcaseCopy draw on the heap: call
// heapInit() first; the caller releases the copy with heapFree.
#pragma once
#include <cstdint>

namespace lib {

// Text to number. Conversions stop at the first character that is not a digit of their base;
// no digits give 0. When `end` is given it receives the position of that first character (the
// advancing form); otherwise the caller's position is untouched. *overflow is set as the rules
// of each conversion say (and cleared otherwise).
uint16_t hexToWord(const char* text, bool* overflow = nullptr, const char** end = nullptr);
uint32_t hexToDword(const char* text, bool* overflow = nullptr, const char** end = nullptr);
uint16_t decToWord(const char* text, bool* overflow = nullptr, const char** end = nullptr);
int16_t decToInt(const char* text, bool* overflow = nullptr, const char** end = nullptr);

// The number rule of an optional command argument: skip spaces; hexadecimal digits up to the
// first other character give the value; no digit, or more than 16 bits, gives defaultValue.
// What follows is ignored.
uint16_t readArgument(const char* text, uint16_t defaultValue);

extern const uint8_t upcaseTable[256];

// The upper-case hexadecimal digit of the low four bits, as every number output writes it.
constexpr char hexDigit(unsigned nibble) { return "0123456789ABCDEF"[nibble & 0x0F]; }

bool isAlnum(uint8_t c);
bool isHexDigit(uint8_t c);
unsigned hexDigitValue(uint8_t c);  // 0-15 for a character of which isHexDigit holds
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

}  // namespace lib
