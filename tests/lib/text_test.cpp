// Text to number, character classes, upper-casing, copies, comparison and command tails.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/args.h"
#include "lib/text.h"

namespace lib {

namespace {

TEST(Text, Conversions) {
  // The order is used below: the trace message picks its letter from "HhDI" by this value.
  enum Fn { Hex, Hex32, Dec, Int };
  struct Case {
    Fn fn;
    const char* text;
    int64_t value;  // ignored on overflow
    bool overflow;
    // How far the end pointer moved. On overflow it stops at the digit that no longer fits:
    // "65536" stops after 4, since 6553 * 10 + 6 is over 65535.
    int consumed;
  };
  // For Int, "32768" still fits 16 bits, so all 5 digits are read before the sign range rules it
  // out. With a minus sign the magnitude may go up to 65535 and the result wraps: -40000 gives
  // 65536 - 40000 = 25536. Leading zeros do not count towards the size, and neither a plus sign
  // nor a leading space is accepted.
  const Case cases[] = {
      {Hex, "1aF", 0x1AF, false, 3},
      {Hex, "0001234", 0x1234, false, 7},
      {Hex, "00000000ffffx", 0xFFFF, false, 12},
      {Hex, "12345", 0, true, 4},
      {Hex, "10000", 0, true, 4},
      {Hex, "G1", 0, false, 0},
      {Hex, "", 0, false, 0},
      {Hex, " 1", 0, false, 0},
      {Hex, "FfFf:", 0xFFFF, false, 4},
      {Hex32, "aBcD1234z", 0xABCD1234, false, 8},
      {Hex32, "0000000012345678", 0x12345678, false, 16},
      {Hex32, "ffffffff", 0xFFFFFFFF, false, 8},
      {Hex32, "100000000", 0, true, 8},
      {Hex32, "g", 0, false, 0},
      {Dec, "65535", 65535, false, 5},
      {Dec, "0000065535", 65535, false, 10},
      {Dec, "65536", 0, true, 4},
      {Dec, "99999", 0, true, 4},
      {Dec, "12a", 12, false, 2},
      {Dec, "-1", 0, false, 0},
      {Dec, "", 0, false, 0},
      {Int, "32767", 32767, false, 5},
      {Int, "32768", 0, true, 5},
      {Int, "65535", 0, true, 5},
      {Int, "-32768", -32768, false, 6},
      {Int, "-40000", 25536, false, 6},
      {Int, "-65535", 1, false, 6},
      // A magnitude past 65535 overflows as in decToWord, with or without the minus sign.
      {Int, "-65536", 0, true, 5},
      {Int, "-70000", 0, true, 5},
      {Int, "-", 0, false, 1},
      {Int, "-0", 0, false, 2},
      {Int, "-12x", -12, false, 3},
      {Int, "+5", 0, false, 0},
      {Int, " 5", 0, false, 0},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so a conversion that does not set the flag fails
    // the test.
    bool overflow = !c.overflow;
    const char* end = nullptr;
    int64_t value = 0;
    switch (c.fn) {
      case Hex: value = hexToWord(c.text, &overflow, &end); break;
      case Hex32: value = hexToDword(c.text, &overflow, &end); break;
      case Dec: value = decToWord(c.text, &overflow, &end); break;
      case Int: value = decToInt(c.text, &overflow, &end); break;
    }
    SCOPED_TRACE(std::string("conversion ") + "HhDI"[c.fn] + " of \"" + c.text + "\"");
    EXPECT_EQ(overflow, c.overflow);
    // The table gives no value for overflow cases, so the result is left unchecked there.
    if (!c.overflow) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(end - c.text, c.consumed);
  }
  // The flag and the position are optional.
  EXPECT_EQ(hexToWord("ff"), 0xFF);
  EXPECT_EQ(decToInt("-7"), -7);
}

TEST(Text, ArgumentRule) {
  struct Case {
    const char* text;
    // The default is a value that no argument in the table spells, so a result of 0xBEEF can only
    // mean that the default was used.
    uint16_t value;  // with the default 0xBEEF
  };
  // Arguments are read as hexadecimal: "100" gives 0x0100. Leading zeros do not make a number too
  // long, so eleven digits can still give 0xFFFF.
  const Case cases[] = {
      {"", 0xBEEF},
      {"   ", 0xBEEF},
      {"100", 0x0100},
      {"   1aF", 0x01AF},
      {"0000000FFFF", 0xFFFF},
      {"12 34", 0x0012},    // what follows the digits is ignored
      {"7,8", 0x0007},
      {"10000", 0xBEEF},    // more than 16 bits
      {"g12", 0xBEEF},      // no digit first
      {"\t5", 0xBEEF},      // only spaces are skipped
      {"-1", 0xBEEF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readArgument(c.text, 0xBEEF), c.value) << "argument \"" << c.text << "\"";
  }
}

TEST(Text, CharacterClassesAndUpcase) {
  for (int c = 0; c < 256; ++c) {
    // Expected results are held to the ASCII range, so bytes from 128 up must not count as letters
    // or digits.
    bool ascii = c < 128;
    EXPECT_EQ(isAlnum(static_cast<uint8_t>(c)), ascii && std::isalnum(c)) << c;
    EXPECT_EQ(isHexDigit(static_cast<uint8_t>(c)), ascii && std::isxdigit(c)) << c;
    EXPECT_EQ(upcaseTable[c], (c >= 'a' && c <= 'z') ? c - 32 : c) << c;
  }
  // Includes the neighbours of the lower-case range, '`' before 'a' and '{' after 'z', and two
  // high bytes; all four have to stay as they are. It is an array because the text is changed in
  // place.
  char text[] = "ab\x81z{`Az09\xe1";
  textUpcase(text);
  EXPECT_STREQ(text, "AB\x81Z{`AZ09\xe1");
  EXPECT_EQ(textLength(""), 0);
  EXPECT_EQ(textLength("LPT1:"), 5);
}

TEST(Text, CopiesAreHeapBlocks) {
  // Four paragraphs of 16 bytes: room for both short copies, but not for the long one after them.
  HeapInfo heap = heapInitBlock(0x1000, 4);
  char* copy = textCopy("lpt2:");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "lpt2:");
  // A block holds the text, its zero byte and 8 bytes more, rounded up to paragraphs: 6 + 8 = 14
  // bytes, so 1.
  EXPECT_EQ(heapBlockSize(copy), 1);  // 6 bytes
  char* upper = textUpcaseCopy("lpt2:");
  ASSERT_NE(upper, nullptr);
  EXPECT_STREQ(upper, "LPT2:");
  std::string longText(40, 'q');
  // 40 characters need 41 + 8 = 49 bytes, which is 4 paragraphs. The failed copies take nothing,
  // as the total at the end confirms.
  EXPECT_EQ(textCopy(longText.c_str()), nullptr);  // 4 paragraphs needed, 2 left
  EXPECT_EQ(textUpcaseCopy(longText.c_str()), nullptr);
  EXPECT_TRUE(heapFree(copy));
  EXPECT_TRUE(heapFree(upper));
  EXPECT_EQ(heapTotalFree(), heap.size);
}

TEST(Text, MatchText) {
  struct Case {
    const char* text;
    const char* literal;
    bool equal;
    int order;  // sign only
    // The number of leading characters that are the same in both texts: "ABD" and "ABC" agree in
    // 2.
    uint16_t agreed;
  };
  // When one text is the beginning of the other, the longer one is greater. Bytes compare as
  // unsigned, so \x80 comes after 'A' even where char is signed.
  const Case cases[] = {
      {"LPT1", "LPT1", true, 0, 4},     {"LPT1:", "LPT1", false, 1, 4},
      {"LPT", "LPT1", false, -1, 3},    {"", "", true, 0, 0},
      {"ABD", "ABC", false, 1, 2},      {"ABB", "ABC", false, -1, 2},
      {"lpt1", "LPT1", false, 1, 0},    {"\x80", "A", false, 1, 0},
      {"", "X", false, -1, 0},
  };
  for (const Case& c : cases) {
    TextMatch m = matchText(c.text, c.literal);
    SCOPED_TRACE(std::string("\"") + c.text + "\" against \"" + c.literal + "\"");
    EXPECT_EQ(m.equal, c.equal);
    // Reduces the order to -1, 0 or 1, since only its sign is part of the contract tested here.
    EXPECT_EQ((m.order > 0) - (m.order < 0), c.order);
    EXPECT_EQ(m.agreed, c.agreed);
  }
}

TEST(Text, CommandTails) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  };
  // A quote opens a quoted argument only at its beginning; in a"b it is an ordinary character. The
  // closing quote ends the argument even without a space, so "a b"c gives two. Only the same kind
  // of quote closes, a missing one is supplied by the end of the tail, and a tab does not
  // separate. A carriage return or the zero byte ends the tail.
  const Case cases[] = {
      {"  lpt1:  x\r", {"lpt1:", "x"}},
      {" lpt2\r", {"lpt2"}},
      {"\"a b\"c\r", {"a b", "c"}},
      {"'it''s' \"x\"\r", {"it", "s", "x"}},
      {"\"open quote\r", {"open quote"}},
      {"'a\"b' c'd\r", {"a\"b", "c'd"}},
      {"a\"b c\r", {"a\"b", "c"}},
      {"\"\" x\r", {"", "x"}},
      {"a\tb\r", {"a\tb"}},
      {"x\ry\r", {"x"}},
      {"lpt 1\r", {"lpt", "1"}},
      {"\r", {}},
      {"    \r", {}},
      {"", {}},
  };
  HeapInfo heap = heapInitBlock(0x1000, 0x100);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    // An assertion that stops the test, because the loop below takes its range from this count.
    ASSERT_EQ(argCountOf(c.tail), c.args.size());
    // Arguments count from 1, so 0 and the two numbers after the last are outside the range as far
    // as the loop goes, and each must give the missing argument.
    for (size_t i = 0; i <= c.args.size() + 1; ++i) {
      bool failed = true;
      char* text = argTextOf(c.tail, static_cast<uint16_t>(i), &failed);
      ASSERT_NE(text, nullptr);
      EXPECT_FALSE(failed);
      if (i == 0 || i > c.args.size()) {
        EXPECT_TRUE(isMissingArgument(text)) << i;
        EXPECT_STREQ(text, "");
        // The missing argument is not a heap block, so freeing it is refused, and a caller may
        // pass any result to heapFree.
        EXPECT_FALSE(heapFree(text));
        continue;
      }
      EXPECT_EQ(std::string(text), c.args[i - 1]);
      // An argument written as "" is empty but present. Its text alone would not tell it from a
      // missing one, so callers need this test.
      EXPECT_FALSE(isMissingArgument(text));
      // Characters, zero byte and 8 bytes more, rounded up to paragraphs of 16.
      EXPECT_EQ(heapBlockSize(text), (c.args[i - 1].size() + 1 + 8 + 15) / 16);
      EXPECT_TRUE(heapFree(text));
    }
  }
  EXPECT_EQ(heapTotalFree(), heap.size);
  // Only a full heap makes argText fail.
  heapInitBlock(0x1000, 1);
  bool failed = false;
  // 8 characters, the zero byte and 8 bytes more make 17, one byte over the single paragraph of
  // this heap.
  EXPECT_EQ(argTextOf(" 12345678\r", 1, &failed), nullptr);
  EXPECT_TRUE(failed);
  // Asking for a missing argument needs no memory, so it succeeds and clears the flag even on this
  // heap.
  EXPECT_TRUE(isMissingArgument(argTextOf(" 12345678\r", 2, &failed)));
  EXPECT_FALSE(failed);
}

}  // namespace

}  // namespace lib
