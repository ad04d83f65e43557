// The key decoder: ASCII, control characters, UTF-8 and the escape sequences that xterm-style
// terminals, rxvt and the Linux console send, turned into BIOS key words (scan code << 8 |
// character code; character code 0 for cursor, editing and function keys).
#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/keys.h"

namespace platform {
namespace {

// ---- printable and control characters ----

// Scan codes of the US keyboard: each row of keys with its shifted twin.
struct KeyRow {
  const char* plain;
  const char* shifted;
  uint8_t firstScan;
};
constexpr KeyRow keyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

constexpr std::array<uint16_t, 128> buildAsciiKeys() {
  std::array<uint16_t, 128> keys{};
  for (const KeyRow& row : keyRows) {
    for (int i = 0; row.plain[i] != 0; ++i) {
      uint16_t scan = uint16_t((row.firstScan + i) << 8);
      keys[uint8_t(row.plain[i])] = uint16_t(scan | uint8_t(row.plain[i]));
      keys[uint8_t(row.shifted[i])] = uint16_t(scan | uint8_t(row.shifted[i]));
    }
  }
  keys[' '] = 0x3920;
  // Ctrl with a letter gives the letter's scan code and the control character.
  for (int c = 1; c <= 26; ++c) keys[c] = uint16_t((keys['a' + c - 1] & 0xFF00) | c);
  keys[0] = 0x0300;  // Ctrl-2 (Ctrl-@, Ctrl-Space)
  keys[8] = keyBackspace;
  keys[9] = keyTab;
  keys[10] = 0x1C0A;  // Ctrl-Enter
  keys[13] = keyEnter;
  keys[27] = keyEscape;
  keys[28] = 0x2B1C;  // Ctrl-backslash
  keys[29] = 0x1B1D;  // Ctrl-]
  keys[30] = 0x071E;  // Ctrl-6
  keys[31] = 0x0C1F;  // Ctrl-minus
  keys[127] = keyBackspace;
  return keys;
}
constexpr std::array<uint16_t, 128> asciiKeys = buildAsciiKeys();

// ---- cursor, editing and function keys ----

enum Special : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kNone
};

// PC scan codes of each key alone and with Shift, Ctrl or Alt.
struct SpecialScans {
  uint8_t plain, shift, ctrl, alt;
};
constexpr SpecialScans specialScans[] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};

// Modifier bits as terminals encode them in the parameter after ';' (value - 1).
constexpr int modShift = 1, modAlt = 2, modCtrl = 4, modMeta = 8;

uint16_t specialKey(Special key, int modifiers) {
  const SpecialScans& s = specialScans[key];
  uint8_t scan = s.plain;
  if (modifiers & modCtrl)
    scan = s.ctrl;
  else if (modifiers & (modAlt | modMeta))
    scan = s.alt;
  else if (modifiers & modShift)
    scan = s.shift;
  return uint16_t(scan << 8);
}

// The number n of "ESC [ n ~" (xterm, rxvt, the Linux console).
Special tildeKey(int n, int& modifiers) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return Special(kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return Special(kF6 + n - 17);
    case 23: return kF11;
    case 24: return kF12;
    // rxvt and the Linux console send Shift-F3 to Shift-F10 as these.
    case 25: case 26: modifiers |= modShift; return Special(kF3 + n - 25);
    case 28: case 29: modifiers |= modShift; return Special(kF5 + n - 28);
    case 31: case 32: case 33: case 34: modifiers |= modShift; return Special(kF7 + n - 31);
    default: return kNone;
  }
}

Special letterKey(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return kNone;
  }
}

// ---- one step of decoding ----

struct Step {
  int used;      // bytes taken; 0: the bytes may be the start of a longer sequence
  uint16_t key;  // valid when hasKey
  bool hasKey;
};
constexpr Step needMore{0, 0, false};
constexpr Step skip(int used) { return {used, 0, false}; }
constexpr Step give(int used, uint16_t key) { return {used, key, true}; }

constexpr int sequenceLimit = 32;  // longer "sequences" are noise and are dropped

// Alt with a letter or digit: the terminal sends ESC and the character; the PC gives the key's
// scan code with character code 0.
bool altKey(uint8_t c, uint16_t& key) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    key = uint16_t(asciiKeys[c] & 0xFF00);
    return true;
  }
  if (c >= '1' && c <= '9') {
    key = uint16_t((0x78 + c - '1') << 8);
    return true;
  }
  if (c == '0') {
    key = 0x8100;
    return true;
  }
  return false;
}

// Parameters "n;m" of a sequence: the first number and the modifier bits of the second.
struct Params {
  int first = 0;   // 0 when absent
  int modifiers = 0;
  bool privateMarker = false;  // '<', '=', '>' or '?': replies and mouse reports, not keys
};

Params parseParams(const uint8_t* p, int n) {
  Params out;
  int field = 0, value = 0;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (value < 10000) value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      if (field == 0) out.first = value;
      if (field == 1 && any) out.modifiers = value > 0 ? value - 1 : 0;
      ++field;
      value = 0;
      any = false;
    } else {
      out.privateMarker = true;
    }
  }
  if (field == 0) out.first = value;
  if (field == 1 && any) out.modifiers = value > 0 ? value - 1 : 0;
  return out;
}

// ESC [ ...: the CSI forms. b[0] is ESC, b[1] '['.
Step decodeCsi(const uint8_t* b, int n, bool complete) {
  if (n >= 3 && b[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (n < 4) return complete ? give(1, keyEscape) : needMore;
    uint8_t f = b[3];
    if (f >= 'A' && f <= 'E') return give(4, specialKey(Special(kF1 + f - 'A'), 0));
    return skip(4);
  }
  int i = 2;
  bool marker = n > 2 && (b[2] == '<' || b[2] == '=' || b[2] == '>' || b[2] == '?');
  while (i < n && i < sequenceLimit) {
    uint8_t c = b[i];
    if (c >= 0x30 && c <= 0x3F) {
      ++i;
      continue;
    }
    // rxvt ends Shift-modified editing keys with '$' (ESC [ 2 $); elsewhere it is an
    // intermediate byte of a reply.
    bool rxvtShift = c == '$' && !marker;
    if (c >= 0x20 && c <= 0x2F && !rxvtShift) {
      ++i;
      continue;
    }
    if (!rxvtShift && (c < 0x40 || c > 0x7E)) return skip(i);  // broken off: drop it
    Params params = parseParams(b + 2, i - 2);
    int used = i + 1;
    if (params.privateMarker) return skip(used);
    int mods = params.modifiers;
    Special key = kNone;
    switch (c) {
      case '~': key = tildeKey(params.first, mods); break;
      case '$': key = tildeKey(params.first, mods); mods |= modShift; break;
      case '^': key = tildeKey(params.first, mods); mods |= modCtrl; break;
      case '@': key = tildeKey(params.first, mods); mods |= modCtrl | modShift; break;
      case 'Z': return give(used, 0x0F00);  // Shift-Tab
      case 'a': key = kUp; mods |= modShift; break;  // rxvt Shift-arrows
      case 'b': key = kDown; mods |= modShift; break;
      case 'c': key = kRight; mods |= modShift; break;
      case 'd': key = kLeft; mods |= modShift; break;
      default: key = letterKey(c); break;
    }
    if (key == kNone) return skip(used);
    return give(used, specialKey(key, mods));
  }
  if (i >= sequenceLimit) return skip(i);
  return complete ? give(1, keyEscape) : needMore;
}

// ESC O ...: the SS3 forms (application cursor keys, F1-F4, the keypad). b[1] is 'O'.
Step decodeSs3(const uint8_t* b, int n, bool complete) {
  int i = 2;
  while (i < n && i < 8 && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  if (i >= n) return complete ? give(2, uint16_t(asciiKeys['o'] & 0xFF00)) : needMore;
  uint8_t c = b[i];
  if (c < 0x40 || c > 0x7E) return give(2, uint16_t(asciiKeys['o'] & 0xFF00));  // Alt-O
  Params params = parseParams(b + 2, i - 2);
  // "ESC O 5 A": some terminals put the modifier alone before the final.
  int mods = params.modifiers != 0 ? params.modifiers : (params.first > 1 ? params.first - 1 : 0);
  int used = i + 1;
  static constexpr char keypadDigits[] = "0123456789";
  static constexpr uint8_t keypadScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                            0x4C, 0x4D, 0x47, 0x48, 0x49};
  switch (c) {
    case 'M': return give(used, keyEnter);
    case 'j': return give(used, 0x372A);  // keypad *
    case 'k': return give(used, 0x4E2B);  // keypad +
    case 'l': return give(used, 0x332C);  // keypad ,
    case 'm': return give(used, 0x4A2D);  // keypad -
    case 'n': return give(used, 0x532E);  // keypad .
    case 'o': return give(used, 0x352F);  // keypad /
    case 'X': return give(used, 0x0D3D);  // keypad =
    case 'a': return give(used, specialKey(kUp, modCtrl));  // rxvt Ctrl-arrows
    case 'b': return give(used, specialKey(kDown, modCtrl));
    case 'c': return give(used, specialKey(kRight, modCtrl));
    case 'd': return give(used, specialKey(kLeft, modCtrl));
    default: break;
  }
  if (c >= 'p' && c <= 'y')
    return give(used, uint16_t(keypadScans[c - 'p'] << 8 | uint8_t(keypadDigits[c - 'p'])));
  Special key = letterKey(c);
  if (key == kNone) return skip(used);
  return give(used, specialKey(key, mods));
}

Step decodeEscape(const uint8_t* b, int n, bool complete) {
  if (n == 1) return complete ? give(1, keyEscape) : needMore;
  uint8_t next = b[1];
  if (next == '[') return decodeCsi(b, n, complete);
  if (next == 'O') return decodeSs3(b, n, complete);
  uint16_t key = 0;
  if (altKey(next, key)) return give(2, key);
  // Alt-Backspace: ESC and the terminal's Backspace byte (DEL, or ^H where Backspace sends it).
  if (next == 0x7F || next == 0x08) return give(2, keyAltBackspace);
  return give(1, keyEscape);  // Escape, then the next byte on its own
}

// A UTF-8 character: its PC byte (scan code 0, as the PC gives for a character typed by its
// code), or nothing when the PC character set lacks it or the bytes are not UTF-8.
Step decodeUtf8(const uint8_t* b, int n, bool complete) {
  uint8_t lead = b[0];
  int length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return skip(1);
  }
  for (int i = 1; i < length; ++i) {
    if (i >= n) return complete ? skip(i) : needMore;
    if ((b[i] & 0xC0) != 0x80) return skip(i);
    code = code << 6 | (b[i] & 0x3F);
  }
  int pc = code >= 0x80 ? pcByteForCodePoint(code) : -1;
  if (pc < 0) return skip(length);
  return give(length, uint16_t(pc));
}

Step decodeOne(const uint8_t* b, int n, bool complete) {
  uint8_t c = b[0];
  if (c == 0x1B) return decodeEscape(b, n, complete);
  if (c < 0x80) return give(1, asciiKeys[c]);
  return decodeUtf8(b, n, complete);
}

}  // namespace

int decodeKeyBytes(const uint8_t* bytes, int length, bool complete, uint16_t* keys, int capacity,
                   int* consumed) {
  int pos = 0, count = 0;
  while (pos < length && count < capacity) {
    Step step = decodeOne(bytes + pos, length - pos, complete);
    if (step.used == 0) break;
    pos += step.used;
    if (step.hasKey) keys[count++] = step.key;
  }
  if (consumed) *consumed = pos;
  return count;
}

int decodeKeys(const uint8_t* bytes, int length, bool complete, uint16_t* keys, int capacity) {
  return decodeKeyBytes(bytes, length, complete, keys, capacity, nullptr);
}

}  // namespace platform
