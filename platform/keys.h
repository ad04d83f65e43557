// Key decoding inside the platform layer: turns the bytes a terminal sends into BIOS key words. The
// key queue (keyqueue.cpp) feeds it what it reads from the terminal and keeps the bytes of an
// unfinished escape sequence for the next read; decodeKeys (console.h) is the same decoder for one
// buffer.
#pragma once
#include <cstdint>

namespace platform {

// BIOS key words of the keys that programs and tests name.
constexpr uint16_t keyEnter = 0x1C0D;
constexpr uint16_t keyEscape = 0x011B;
constexpr uint16_t keyBackspace = 0x0E08;
constexpr uint16_t keyAltBackspace = 0x0E00;
constexpr uint16_t keyTab = 0x0F09;
constexpr uint16_t keyCtrlC = 0x2E03;
constexpr uint16_t keyCtrlD = 0x2004;
constexpr uint16_t keyCtrlZ = 0x2C1A;

// Decodes bytes[0..length) into at most `capacity` keys; *consumed receives the number of bytes
// used. When `complete` is false, the bytes of a sequence that may still go on are left
// unconsumed; when it is true, a lone or unfinished ESC is the Escape key.
int decodeKeyBytes(const uint8_t* bytes, int length, bool complete, uint16_t* keys, int capacity,
                   int* consumed);

// The PC character set byte whose glyph is Unicode character `code` (code < 0x80 is ASCII),
// or -1 when the PC character set has no such glyph.
int pcByteForCodePoint(uint32_t code);

}  // namespace platform
