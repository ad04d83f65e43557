// GATELAB's key source.
#include "gatelab/keys.h"

#include "platform/console.h"
#include "platform/tick.h"

namespace gatelab {

namespace {

// Sends the key calls through one replaceable table of functions, which starts as the terminal
// keyboard; terminalKeySource builds that table afresh, so a caller can put it back after
// setKeySource.
bool terminalWaiting() { return platform::keyWaiting(); }
uint16_t terminalRead() { return platform::readKey(); }
void terminalPause() { platform::pauseMilliseconds(1); }

KeySource keys = {terminalWaiting, terminalRead, terminalPause};

}  // namespace

void setKeySource(const KeySource& source) { keys = source; }
KeySource terminalKeySource() { return {terminalWaiting, terminalRead, terminalPause}; }

bool keyIsWaiting() { return keys.waiting(); }
uint16_t takeKey() { return keys.read(); }
void pauseWithoutKey() { keys.pause(); }

// For example, 'c' is 99 and becomes 99 - 32 = 67, 'C'.
uint8_t foldKey(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace gatelab
