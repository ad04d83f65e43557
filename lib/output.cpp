// Console output: the output slot and stack, number output and the formatted print.
#include "lib/output.h"

#include <cstring>

#include "lib/text.h"
#include "platform/console.h"

namespace lib {

namespace {

constexpr int stackLimit = 16;

void dosPut(uint8_t c) { platform::displayPut(c); }
void dosWrite(const char* data, std::size_t length) {
  platform::displayWrite(reinterpret_cast<const uint8_t*>(data), length);
}
void biosPut(uint8_t c) { platform::terminalPut(c); }

void gatherByte(uint8_t c);
void gatherBlock(const char* data, std::size_t length);
constexpr OutputRoutine gatherOutput{gatherByte, gatherBlock};

}  // namespace

constexpr OutputRoutine dosOutput{dosPut, dosWrite};
constexpr OutputRoutine biosOutput{biosPut};

namespace {

// The module's state: the output slot and the routines saved below it.
struct Output {
  OutputRoutine current = dosOutput;
  OutputRoutine saved[stackLimit] = {};
  int depth = 0;
};
Output output;

// The gathering in effect, or nullptr. Whenever the routine has a piece of it the slot holds
// that routine again: a break may end the program there, and what its exit hooks print must go
// straight out.
GatheredOutput* gathering = nullptr;

void sendGathered(GatheredOutput& g) {
  const std::size_t length = g.length;
  if (length == 0) return;
  g.length = 0;
  output.current = g.target;
  gathering = nullptr;
  g.target.putBlock(g.data, length);
  gathering = &g;
  output.current = gatherOutput;
}

void gatherByte(uint8_t c) {
  GatheredOutput& g = *gathering;
  if (g.length == sizeof g.data) sendGathered(g);
  g.data[g.length++] = static_cast<char>(c);
}

void gatherBlock(const char* data, std::size_t length) {
  GatheredOutput& g = *gathering;
  while (length > 0) {
    if (g.length == sizeof g.data) sendGathered(g);
    const std::size_t room = sizeof g.data - g.length;
    const std::size_t n = length < room ? length : room;
    std::memcpy(g.data + g.length, data, n);
    g.length += n;
    data += n;
    length -= n;
  }
}

// Writes the decimal digits of a 32-bit magnitude. While the high word is non-zero each digit
// takes two 16-bit divisions (high word first, its remainder carried into the low word).
void putMagnitude32(uint32_t value) {
  char digits[10];
  int n = 0;
  uint16_t high = static_cast<uint16_t>(value >> 16);
  uint16_t low = static_cast<uint16_t>(value);
  while (high != 0) {
    uint16_t carry = high % 10;
    high = static_cast<uint16_t>(high / 10);
    uint32_t part = (static_cast<uint32_t>(carry) << 16) | low;
    low = static_cast<uint16_t>(part / 10);
    digits[n++] = static_cast<char>('0' + part % 10);
  }
  do {
    digits[n++] = static_cast<char>('0' + low % 10);
    low = static_cast<uint16_t>(low / 10);
  } while (low != 0);
  while (n > 0) putChar(static_cast<uint8_t>(digits[--n]));
}

uint16_t digitCount32(uint32_t value) {
  uint16_t n = 1;
  for (uint32_t limit = 10; n < 10 && value >= limit; limit *= 10) ++n;
  return n;
}

// Little-endian reads from a value variable; the 32-bit values are stored low word first.
uint16_t readWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readDword(const uint8_t* p) {
  return readWord(p) | (static_cast<uint32_t>(readWord(p + 2)) << 16);
}

uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

void putFill(uint8_t fill, int32_t count) {
  for (; count > 0; --count) putChar(fill);
}

// `letter` is the lower-cased conversion letter; `wide` marks the l prefix.
bool isConversion(uint8_t letter, bool wide) {
  if (wide) return letter == 'd' || letter == 'i' || letter == 'u' || letter == 'x';
  switch (letter) {
    case 'd': case 'i': case 'u': case 'x': case 'h': case 'c': case 's':
      return true;
    default:
      return false;
  }
}

// One recognised conversion of the value at `value`, with its fill.
void convert(uint8_t letter, bool wide, const uint8_t* value, bool leftJustify, uint8_t fill,
             uint16_t width) {
  int32_t length = 0;
  // Work out the length first, so that fill can go before the value.
  if (wide) {
    uint32_t v = readDword(value);
    if (letter == 'x') length = 8;
    else if (letter == 'u') length = uDec32Width(v);
    else length = dec32Width(static_cast<int32_t>(v));
  } else {
    switch (letter) {
      case 'd': case 'i': length = decWidth(static_cast<int16_t>(readWord(value))); break;
      case 'u': length = uDecWidth(readWord(value)); break;
      case 'x': length = 4; break;
      case 'h': length = 2; break;
      case 'c': length = 1; break;
      default: {  // 's'
        const uint8_t* p = value;
        while (*p) ++p;
        length = static_cast<int32_t>(p - value);
      }
    }
  }
  int32_t fillCount = static_cast<int32_t>(width) - length;
  if (!leftJustify) putFill(fill, fillCount);
  if (wide) {
    uint32_t v = readDword(value);
    if (letter == 'x') {
      putHexWord(static_cast<uint16_t>(v >> 16));
      putHexWord(static_cast<uint16_t>(v));
    } else if (letter == 'u') {
      putUDec32(v);
    } else {
      putDec32(static_cast<int32_t>(v));
    }
  } else {
    switch (letter) {
      case 'd': case 'i': putDec(static_cast<int16_t>(readWord(value))); break;
      case 'u': putUDec(readWord(value)); break;
      case 'x': putHexWord(readWord(value)); break;
      case 'h': putHexByte(value[0]); break;
      case 'c': putChar(value[0]); break;
      default: putText(reinterpret_cast<const char*>(value));
    }
  }
  if (leftJustify) putFill(fill, fillCount);
}

}  // namespace

void putChar(uint8_t c) { output.current.put(c); }
void setOutputRoutine(OutputRoutine routine) { output.current = routine; }
OutputRoutine getOutputRoutine() { return output.current; }

bool pushOutputRoutine(OutputRoutine routine) {
  if (output.depth == stackLimit) return false;
  output.saved[output.depth++] = output.current;
  output.current = routine;
  return true;
}

OutputRoutine popOutputRoutine() {
  OutputRoutine was = output.current;
  output.current = output.depth > 0 ? output.saved[--output.depth] : dosOutput;
  return was;
}

GatheredOutput::GatheredOutput()
    : target(output.current), outer_(gathering == nullptr && target.putBlock != nullptr) {
  if (outer_) {
    gathering = this;
    output.current = gatherOutput;
  }
}

GatheredOutput::~GatheredOutput() {
  if (!outer_) return;
  sendGathered(*this);
  output.current = target;
  gathering = nullptr;
}

void putBlock(const char* data, std::size_t length) {
  const OutputRoutine routine = output.current;
  if (routine.putBlock != nullptr) {
    routine.putBlock(data, length);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) routine.put(static_cast<uint8_t>(data[i]));
}

void putNewline() {
  putChar(13);
  putChar(10);
}

void putText(const char* text) { putBlock(text, std::strlen(text)); }

void printMessage(const char* text) { putText(text); }

void putHexByte(uint8_t value) {
  putChar(static_cast<uint8_t>(hexDigit(value >> 4)));
  putChar(static_cast<uint8_t>(hexDigit(value)));
}

void putHexWord(uint16_t value) {
  putHexByte(static_cast<uint8_t>(value >> 8));
  putHexByte(static_cast<uint8_t>(value));
}

void putUDec(uint16_t value) { putMagnitude32(value); }

void putDec(int16_t value) {
  uint16_t magnitude = static_cast<uint16_t>(value);
  if (value < 0) {
    putChar('-');
    magnitude = static_cast<uint16_t>(0u - magnitude);
  }
  putMagnitude32(magnitude);
}

void putUDec32(uint32_t value) { putMagnitude32(value); }

void putDec32(int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    putChar('-');
    magnitude = 0u - magnitude;
  }
  putMagnitude32(magnitude);
}

void putDecField(int16_t value, uint16_t width) {
  putFill(' ', static_cast<int32_t>(width) - decWidth(value));
  putDec(value);
}

void putUDecField(uint16_t value, uint16_t width) {
  putFill(' ', static_cast<int32_t>(width) - uDecWidth(value));
  putUDec(value);
}

uint16_t uDecWidth(uint16_t value) { return digitCount32(value); }

uint16_t decWidth(int16_t value) {
  if (value >= 0) return digitCount32(static_cast<uint32_t>(value));
  return static_cast<uint16_t>(1 + digitCount32(0u - static_cast<uint32_t>(value)));
}

uint16_t uDec32Width(uint32_t value) { return digitCount32(value); }

uint16_t dec32Width(int32_t value) {
  if (value >= 0) return digitCount32(static_cast<uint32_t>(value));
  return static_cast<uint16_t>(1 + digitCount32(0u - static_cast<uint32_t>(value)));
}

// The format text is a literal of the calling program; a sequence cut off by the terminator
// stops the print there instead of reading past the end.
void printFormattedRefs(const char* format, const void* const* refs, std::size_t count) {
  const GatheredOutput gathered;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(format);
  std::size_t next = 0;
  while (*p) {
    uint8_t c = *p++;
    if (c == '\\') {
      uint8_t e = *p;
      if (e == 0) return;
      ++p;
      switch (lower(e)) {
        case 'n': putChar(13); putChar(10); break;
        case 'r': putChar(13); break;
        case 'l': putChar(10); break;
        case 't': putChar(9); break;
        case 'b': putChar(8); break;
        case 'f': putChar(12); break;
        case '0':
          if (lower(*p) == 'x') {
            // Up to two hexadecimal digits; a character that is not one is read normally.
            ++p;
            unsigned byte = 0;
            for (int i = 0; i < 2 && isHexDigit(*p); ++i)
              byte = byte * 16 + hexDigitValue(*p++);
            putChar(static_cast<uint8_t>(byte));
          } else {
            putChar('0');
          }
          break;
        default: putChar(e);
      }
      continue;
    }
    if (c != '%') {
      putChar(c);
      continue;
    }
    bool leftJustify = false;
    uint8_t fill = ' ';
    uint16_t width = 1;
    bool indirect = false;
    if (*p == '-') {
      leftJustify = true;
      ++p;
    }
    if (*p == '\\') {
      if (p[1] == 0) return;
      fill = p[1];
      p += 2;
    }
    if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = static_cast<uint16_t>(width * 10 + (*p++ - '0'));
    }
    if (*p == '^') {
      indirect = true;
      ++p;
    }
    if (*p == 0) return;
    uint8_t letter = lower(*p++);
    bool wide = false;
    if (letter == 'l') {
      if (*p == 0) return;
      wide = true;
      letter = lower(*p++);
    }
    if (!isConversion(letter, wide)) continue;
    // A conversion without a reference of its own prints nothing.
    if (next >= count) continue;
    const void* ref = refs[next++];
    if (ref == nullptr) continue;
    const uint8_t* value = static_cast<const uint8_t*>(ref);
    if (indirect) {
      const void* address;
      std::memcpy(&address, ref, sizeof address);
      if (address == nullptr) continue;
      value = static_cast<const uint8_t*>(address);
    }
    convert(letter, wide, value, leftJustify, fill, width);
  }
}

}  // namespace lib
