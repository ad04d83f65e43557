// Operations on the character sets of the pattern matcher (lib/pattern.h), for programs that
// build and change sets of their own at run time. Each operation touches only its own set's bit
// in the table its group shares, so the other seven sets of the group stay as they are.
//
//   CharSetGroup group = emptyCharSetGroup();
//   CharSet operands = charSetOf(group, 0);
//   charSetCopy(operands, csUpper);
//   charSetAddText(operands, "01#");
#pragma once
#include <cstdint>

#include "lib/pattern.h"

namespace lib {

// For all 256 byte values, the destination's membership becomes the source's.
void charSetCopy(const CharSet& destination, const CharSet& source);
void charSetEmpty(const CharSet& set);
void charSetAdd(const CharSet& set, uint8_t c);
void charSetAddText(const CharSet& set, const char* text);
void charSetRemove(const CharSet& set, uint8_t c);
void charSetRemoveText(const CharSet& set, const char* text);
bool charSetHas(const CharSet& set, uint8_t c);
// Removes and returns the member with the lowest code; 0 when the set is empty.
uint8_t charSetTakeFirst(const CharSet& set);

}  // namespace lib
