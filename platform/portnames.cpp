// The port names and switch letters of ports.h, shared by every backend of the platform.
#include "platform/ports.h"

namespace platform {

const char* portName(unsigned port) {
  static const char* const names[] = {"LPT1", "LPT2", "LPT3"};
  // Any other number gives a printable placeholder, not null.
  return port >= 1 && port <= 3 ? names[port - 1] : "LPT?";
}

unsigned portFromName(const char* text) {
  for (unsigned port = 1; port <= 3; ++port) {
    const char* name = portName(port);
    unsigned i = 0;
    while (name[i] != 0 && text[i] == name[i]) ++i;
    // The whole name must match, then end or one final colon: "LPT12" and "LPT1:x" give 0.
    if (name[i] == 0 && (text[i] == 0 || (text[i] == ':' && text[i + 1] == 0))) return port;
  }
  return 0;
}

bool switchesFromLetters(const char* letters, uint8_t& nibble) {
  if (letters[0] == '-' && letters[1] == 0) {
    nibble = 0;
    return true;
  }
  // Without this, empty text would pass as 0, like "-".
  if (letters[0] == 0) return false;
  uint8_t result = 0;
  for (const char* c = letters; *c != 0; ++c) {
    const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    if (upper < 'A' || upper > 'D') return false;
    // Repeats are harmless: "AC" and "caa" both give 5.
    result = static_cast<uint8_t>(result | (1u << (upper - 'A')));
  }
  // Stored only after every letter passed; a failure leaves the caller's value unchanged.
  nibble = result;
  return true;
}

}  // namespace platform
