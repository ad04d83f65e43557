// Text utilities: text to number, the argument rule, character classes, upper-casing, copies and
// comparison.
#include "lib/text.h"

#include <cstring>

#include "lib/heap.h"

namespace lib {

// a-z become A-Z; every other byte, 128-255 included, stays as it is.
const uint8_t upcaseTable[256] = {
      0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,
     16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
     32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
     64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
     96,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
    144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};

namespace {

bool isDecDigit(uint8_t c) { return c >= '0' && c <= '9'; }

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

void report(bool* overflow, bool value, const char** end, const uint8_t* at) {
  if (overflow) *overflow = value;
  if (end) *end = reinterpret_cast<const char*>(at);
}

// A digit that would shift a set bit out of the top (`topNibble` holds the bits that would
// leave) stops the conversion with the overflow flag, so leading zeros never overflow.
uint32_t hexTo(const char* text, uint32_t topNibble, bool* overflow, const char** end) {
  const uint8_t* p = bytes(text);
  uint32_t value = 0;
  bool over = false;
  while (isHexDigit(*p)) {
    if (value & topNibble) {
      over = true;
      break;
    }
    value = (value << 4) | hexDigitValue(*p++);
  }
  report(overflow, over, end, p);
  return value;
}

// Unsigned decimal; stops with the overflow flag at the digit that takes the value past 65535
// and returns the value before it.
uint16_t decTo(const uint8_t* p, bool* overflow, const char** end) {
  uint32_t value = 0;
  bool over = false;
  while (isDecDigit(*p)) {
    uint32_t next = value * 10 + (*p - '0');
    if (next > 0xFFFF) {
      over = true;
      break;
    }
    value = next;
    ++p;
  }
  report(overflow, over, end, p);
  return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t hexToWord(const char* text, bool* overflow, const char** end) {
  return static_cast<uint16_t>(hexTo(text, 0xF000, overflow, end));
}

uint32_t hexToDword(const char* text, bool* overflow, const char** end) {
  return hexTo(text, 0xF0000000, overflow, end);
}

uint16_t decToWord(const char* text, bool* overflow, const char** end) {
  return decTo(bytes(text), overflow, end);
}

// After a minus sign the magnitude is negated with 16-bit wrap and not checked against 32768;
// a magnitude past 65535 overflows as in decToWord, with or without the sign.
int16_t decToInt(const char* text, bool* overflow, const char** end) {
  const uint8_t* p = bytes(text);
  bool negative = *p == '-';
  if (negative) ++p;
  bool over = false;
  uint16_t magnitude = decTo(p, &over, end);
  if (!negative && magnitude > 32767) over = true;
  if (overflow) *overflow = over;
  uint16_t value = negative ? static_cast<uint16_t>(0u - magnitude) : magnitude;
  return static_cast<int16_t>(value);
}

uint16_t readArgument(const char* text, uint16_t defaultValue) {
  while (*text == ' ') ++text;
  if (!isHexDigit(static_cast<uint8_t>(*text))) return defaultValue;
  bool overflow = false;
  uint16_t value = hexToWord(text, &overflow);
  return overflow ? defaultValue : value;
}

bool isAlnum(uint8_t c) {
  return isDecDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isHexDigit(uint8_t c) {
  return isDecDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned hexDigitValue(uint8_t c) {
  if (c <= '9') return c - '0';
  return upcaseTable[c] - 'A' + 10u;
}

uint16_t textLength(const char* text) { return static_cast<uint16_t>(std::strlen(text)); }

void textUpcase(char* text) {
  for (;; ++text) {
    *text = static_cast<char>(upcaseTable[static_cast<uint8_t>(*text)]);
    if (*text == 0) return;
  }
}

char* textCopy(const char* text) {
  std::size_t length = std::strlen(text);
  if (length > 0xFFFE) return nullptr;  // the copy would not fit a block
  char* copy = static_cast<char*>(heapAlloc(static_cast<uint16_t>(length + 1)));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

char* textUpcaseCopy(const char* text) {
  char* copy = textCopy(text);
  if (copy) textUpcase(copy);
  return copy;
}

TextMatch matchText(const char* text, const char* literal) {
  const uint8_t* a = bytes(text);
  const uint8_t* b = bytes(literal);
  uint16_t i = 0;
  for (;; ++i) {
    if (a[i] != b[i]) return {false, a[i] < b[i] ? -1 : 1, i};
    if (b[i] == 0) return {true, 0, i};
  }
}

}  // namespace lib
