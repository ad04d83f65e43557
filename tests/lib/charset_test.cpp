// Character-set operations: each touches only its own set of the shared group.
#include <gtest/gtest.h>

#include <string>

#include "lib/charset.h"

namespace lib {

namespace {

// Tests each code from 0 to 255 in rising order, so the result is sorted whatever order the
// members were added in, and its length is the member count. The counter is an int because a
// uint8_t would wrap from 255 to 0 and the loop would not end.
std::string members(const CharSet& set) {
  std::string s;
  for (int c = 0; c < 256; ++c) {
    if (charSetHas(set, static_cast<uint8_t>(c))) s.push_back(static_cast<char>(c));
  }
  return s;
}

TEST(CharSet, OperationsKeepToTheirOwnSet) {
  CharSetGroup group = emptyCharSetGroup();
  const CharSet sets[8] = {charSetOf(group, 0), charSetOf(group, 1), charSetOf(group, 2),
                           charSetOf(group, 3), charSetOf(group, 4), charSetOf(group, 5),
                           charSetOf(group, 6), charSetOf(group, 7)};
  // Every set but 3 holds everything; set 3 is worked on.
  for (int k = 0; k < 8; ++k) {
    // Full neighbours make a removal or copy that strays out of set 3 show up as a count below
    // 256.
    if (k != 3) {
      for (int c = 0; c < 256; ++c) charSetAdd(sets[k], static_cast<uint8_t>(c));
    }
  }
  const CharSet& s = sets[3];
  charSetCopy(s, csUpper);
  charSetAddText(s, "01#");
  EXPECT_EQ(members(s), "#01ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  charSetRemoveText(s, "ABCD#");
  charSetRemove(s, '0');
  charSetRemove(s, '1');
  charSetRemove(s, 'a');  // not a member: nothing changes
  EXPECT_EQ(members(s), "EFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_TRUE(charSetHas(s, 'E'));
  EXPECT_FALSE(charSetHas(s, 'D'));
  charSetAdd(s, 0xFF);
  EXPECT_TRUE(charSetHas(s, 0xFF));
  charSetCopy(s, csDigit);  // copy replaces, it does not merge
  EXPECT_EQ(members(s), "0123456789");
  for (int k = 0; k < 8; ++k) {
    if (k != 3) {
      EXPECT_EQ(members(sets[k]).size(), 256u) << "set " << k;
    }
  }
  charSetEmpty(s);
  EXPECT_EQ(members(s), "");
  for (int k = 0; k < 8; ++k) {
    if (k != 3) {
      EXPECT_EQ(members(sets[k]).size(), 256u) << "set " << k;
    }
  }
}

TEST(CharSet, TakeFirstGivesTheLowestCodeUntilEmpty) {
  CharSetGroup group = emptyCharSetGroup();
  const CharSet s = charSetOf(group, 7);
  const CharSet neighbour = charSetOf(group, 6);
  charSetAddText(neighbour, "#");
  charSetAddText(s, "QA1#\xFE");
  std::string order;
  // Code 0 doubles as the answer for an empty set, so a set drained this way must not hold code 0
  // itself.
  for (uint8_t c = charSetTakeFirst(s); c != 0; c = charSetTakeFirst(s)) {
    order.push_back(static_cast<char>(c));
  }
  // The order is by unsigned code: 0xFE comes last, although it is negative where char is signed.
  EXPECT_EQ(order, "#1AQ\xFE");
  EXPECT_EQ(charSetTakeFirst(s), 0);
  // Both sets held '#', so taking it from set 7 must leave this one in place.
  EXPECT_EQ(members(neighbour), "#");
}

}  // namespace

}  // namespace lib
