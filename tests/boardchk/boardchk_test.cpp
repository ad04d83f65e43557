// BOARDCHK's judgement of a switch reading, over every switch setting and every value of the
// status bits that are not switch lines.
#include "boardchk/boardchk.h"

#include <gtest/gtest.h>

namespace {

using boardchk::SwitchReading;

// Raw status byte of a board whose closed switches are the bits of `nibble` (a closed switch
// pulls its line, bit 3 + s, to 0), with `other` in bits 0-2 and 7.
uint8_t statusOf(unsigned nibble, unsigned other) {
  unsigned lines = 0x78;
  for (unsigned s = 0; s < 4; ++s)
    if (nibble & (1u << s)) lines &= ~(0x08u << s);
  return static_cast<uint8_t>(lines | (other & 0x87));
}

TEST(SwitchJudgement, OnlyTheSwitchUnderTestClosedPassesAndItsReverseIsRecognised) {
  const unsigned otherBits[] = {0x00, 0x87, 0x01, 0x02, 0x04, 0x80, 0x85};
  for (unsigned s = 0; s < 4; ++s) {
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
      SwitchReading expected = nibble == (1u << s)          ? SwitchReading::Passed
                               : nibble == (0x0Fu ^ (1u << s)) ? SwitchReading::Reversed
                                                              : SwitchReading::NotSet;
      for (unsigned other : otherBits) {
        EXPECT_EQ(boardchk::judgeSwitchLines(s, statusOf(nibble, other) & 0x78), expected)
            << "switch " << char('A' + s) << ", closed nibble " << nibble;
        EXPECT_EQ(boardchk::judgeSwitchLines(s, statusOf(nibble, other)), expected)
            << "switch " << char('A' + s) << ", closed nibble " << nibble << ", other bits "
            << other << " left in";
      }
    }
  }
}

TEST(SwitchJudgement, CasesOfTheTestOfA) {
  struct Case {
    const char* name;
    uint8_t lines;
    SwitchReading expected;
  } cases[] = {
      {"all open", 0x78, SwitchReading::NotSet},
      {"A open, B C D closed", 0x08, SwitchReading::Reversed},
      {"A and B closed", 0x60, SwitchReading::NotSet},
      {"only A closed", 0x70, SwitchReading::Passed},
      {"all closed", 0x00, SwitchReading::NotSet},
  };
  for (const Case& c : cases) EXPECT_EQ(boardchk::judgeSwitchLines(0, c.lines), c.expected) << c.name;
}

}  // namespace
