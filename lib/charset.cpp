// Character-set operations on the shared-table layout: set k's membership of byte c is the
// set's mask bit in table byte k + c, which lies 8 + c bytes after the mask byte itself.
#include "lib/charset.h"

namespace lib {

namespace {

// Sets of one group overlap in the table: set 2 with c = 65 and set 0 with c = 67 both use table
// byte 67. Writers must therefore change only their own mask bit.
uint8_t& member(const CharSet& set, uint8_t c) { return set.mask[8 + c]; }

}  // namespace

void charSetCopy(const CharSet& destination, const CharSet& source) {
  const uint8_t bit = destination.mask[0];
  // An int counter, since a uint8_t would wrap to 0 and never reach 256.
  for (int c = 0; c < 256; ++c) {
    uint8_t& byte = member(destination, static_cast<uint8_t>(c));
    if (charSetContains(source, static_cast<uint8_t>(c))) {
      byte = static_cast<uint8_t>(byte | bit);
    } else {
      byte = static_cast<uint8_t>(byte & ~bit);
    }
  }
}

void charSetEmpty(const CharSet& set) {
  const uint8_t bit = set.mask[0];
  for (int c = 0; c < 256; ++c) {
    uint8_t& byte = member(set, static_cast<uint8_t>(c));
    byte = static_cast<uint8_t>(byte & ~bit);
  }
}

void charSetAdd(const CharSet& set, uint8_t c) {
  uint8_t& byte = member(set, c);
  byte = static_cast<uint8_t>(byte | set.mask[0]);
}

// The terminator is not added; byte 0 needs charSetAdd.
void charSetAddText(const CharSet& set, const char* text) {
  for (; *text != '\0'; ++text) charSetAdd(set, static_cast<uint8_t>(*text));
}

void charSetRemove(const CharSet& set, uint8_t c) {
  uint8_t& byte = member(set, c);
  byte = static_cast<uint8_t>(byte & ~set.mask[0]);
}

void charSetRemoveText(const CharSet& set, const char* text) {
  for (; *text != '\0'; ++text) charSetRemove(set, static_cast<uint8_t>(*text));
}

bool charSetHas(const CharSet& set, uint8_t c) { return charSetContains(set, c); }

// Repeated calls empty the set in ascending order. A member with code 0 also returns 0, so ask
// charSetHas first where that matters.
uint8_t charSetTakeFirst(const CharSet& set) {
  for (int c = 0; c < 256; ++c) {
    if (charSetContains(set, static_cast<uint8_t>(c))) {
      charSetRemove(set, static_cast<uint8_t>(c));
      return static_cast<uint8_t>(c);
    }
  }
  return 0;
}

}  // namespace lib
