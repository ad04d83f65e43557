// The BIOS keyboard as GATELAB's variable screen and simulation read it: a replaceable key
// source, so tests can play keys. It starts as the terminal keyboard.
//
// Keys are BIOS key words: scan code in the high byte, character code in the low byte.
#pragma once
#include <cstdint>

namespace gatelab {

struct KeySource {
  bool (*waiting)();   // a key is waiting; never waits
  uint16_t (*read)();  // takes the next key, waiting for one
  void (*pause)();     // called while polling finds no key: about a millisecond
};

void setKeySource(const KeySource& source);
KeySource terminalKeySource();

bool keyIsWaiting();
uint16_t takeKey();
void pauseWithoutKey();

// a-z folded to A-Z; other codes unchanged.
uint8_t foldKey(uint8_t c);

// The character codes of the keys the screens answer besides the letters.
constexpr uint8_t keyBreak = 3;  // Ctrl-C
constexpr uint8_t keyEnter = 13;
constexpr uint8_t keyEscape = 27;

}  // namespace gatelab
