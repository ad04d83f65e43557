// Output routing, number output and the formatted print, captured through an output routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/output.h"
#include "tests/lib/fake_platform.h"

namespace lib {

namespace {

// Shared by all tests in this file. SetUp clears it once, so a test that checks a second output
// has to clear it in between or the old bytes stay in front.
std::string captured;
void capture(uint8_t c) { captured.push_back(static_cast<char>(c)); }

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sixteen pops empty even a full stack. The seventeenth hits the empty stack, which makes
    // dosOutput current, so nothing left by an earlier test can leak in.
    for (int i = 0; i < 17; ++i) popOutputRoutine();  // empty stack, dosOutput current
    // This replaces the current routine instead of pushing, so all sixteen places of the stack
    // stay free for the tests. Only put is given, so there is no block call.
    setOutputRoutine({capture});
    captured.clear();
  }
};

// The references are addresses, not values. Their count goes along, so the print can tell when a
// conversion has none left. The capture is cleared first, so each call returns its own output
// alone.
std::string printed(const char* format, const std::vector<const void*>& refs) {
  captured.clear();
  printFormattedRefs(format, refs.data(), refs.size());
  return captured;
}

TEST_F(Output, FormattedPrintCases) {
  // The conversion decides how the bytes behind a reference are read, not the variable's type:
  // wMax holds 65535 and comes out as -1 under %d but as 65535 under %u.
  uint16_t w10 = 10, w1234 = 0x1234, w261 = 261, w3 = 3, wMax = 65535;
  int16_t i7 = 7, i123 = 123, iMinus5 = -5, i5 = 5, iMin = -32768;
  uint8_t b224 = 224, bA = 'A';
  char empty[] = "";
  char abc[] = "abc";
  int32_t dMinus = -123456;
  uint32_t dBig = 4000000000u;
  // A 32-bit value as two words, low word first: 0x12AB * 65536 + 0x34CD = 313210061, the number
  // expected from %lu.
  uint16_t lowFirst[2] = {0x34CD, 0x12AB};
  int32_t dMin = INT32_MIN;
  // A conversion with ^ goes through one more pointer, so its reference is the address of toI7,
  // not of i7.
  const int16_t* toI7 = &i7;
  const char* toAbc = abc;

  struct Case {
    const char* format;
    std::vector<const void*> refs;
    // A std::string rather than a char pointer, because one expected output ends in a zero byte
    // and needs its length of 4 stated.
    std::string expected;
  };
  // A width is a minimum and cuts nothing. A backslash inside a conversion names the fill
  // character, so "%\\04d" fills with zeros while "%04d" is just width 4 with spaces. The fill
  // goes before the sign, hence "00-5". An unknown conversion, a second % included, prints nothing
  // and uses up no reference: in "%q%lq%d" the %d still gets i5. A literal percent sign is written
  // "\\%".
  const Case cases[] = {
      {"%x", {&w10}, "000A"},
      {"%X", {&w10}, "000A"},
      {"%h", {&w1234}, "34"},
      {"%2d", {&i7}, " 7"},
      {"%2d", {&i123}, "123"},
      {"%2d", {&iMinus5}, "-5"},
      {"%-4d|", {&i5}, "5   |"},
      {"%\\04d", {&i5}, "0005"},
      {"%04d", {&i5}, "   5"},
      {"%\\04d", {&iMinus5}, "00-5"},
      {"%-\\*5u|", {&w3}, "3****|"},
      {"%d %u %i", {&wMax, &wMax, &iMin}, "-1 65535 -32768"},
      {"%3x|%-6h|", {&w10, &b224}, "000A|E0    |"},
      {"%c%3c", {&bA, &bA}, "A  A"},
      {"[%s]", {empty}, "[ ]"},
      {"[%5s][%-5s][%2s]", {abc, abc, abc}, "[  abc][abc  ][abc]"},
      {"[%-\\.3s]", {empty}, "[...]"},
      {"%ld|%LI", {&dMinus, &dMin}, "-123456|-2147483648"},
      {"%12ld|", {&dMinus}, "     -123456|"},
      {"%lu %lX", {&dBig, lowFirst}, "4000000000 12AB34CD"},
      {"%lu", {lowFirst}, "313210061"},
      {"%^d %-4^s|", {&toI7, &toAbc}, "7 abc |"},
      {"a%%b%d", {&i5}, "ab5"},
      {"%q%lq%d", {&i5}, "5"},
      {"\\%\\\\", {}, "%\\"},
      {"\\n\\N", {}, "\r\n\r\n"},
      {"\r\n\\n", {}, "\r\n\r\n"},
      {"\\r\\l\\t\\b\\f\\R\\L\\T\\B\\F", {}, "\r\n\t\b\f\r\n\t\b\f"},
      {"\\0x41\\0Xfe\\0x4a", {}, "A\xfeJ"},
      {"\\0a\\0\\0x", {}, std::string("0a0\0", 4)},
      {"\\q\\\"", {}, "q\""},
      {"%x (%2d): %h", {&w261, &w3, &b224}, "0105 ( 3): E0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed(c.format, c.refs), c.expected) << "format \"" << c.format << "\"";
  }
}

// Sequences cut off by the terminator, and conversions without a reference, print nothing more.
TEST_F(Output, MalformedFormatsStopSafely) {
  int16_t i5 = 5;
  const char* formats[] = {"ab%", "ab\\", "ab%-\\", "ab%l", "ab%3", "ab\\0x", "ab%d"};
  // Except for "ab%d", these formats end in the middle of a sequence, so a parser that steps over
  // the terminator would run on into other memory.
  for (const char* f : formats) {
    EXPECT_EQ(printed(f, {}).substr(0, 2), "ab") << f;
    EXPECT_LE(printed(f, {}).size(), 3u) << f;
  }
  // One reference for two conversions: the first prints 5, the second finds none left and adds
  // nothing.
  EXPECT_EQ(printed("%d%d", {&i5}), "5");
}

TEST_F(Output, ValuesAreReadWhenPrinted) {
  // Static, so that the lambda below can use it without capturing it; a capturing lambda would not
  // convert to a plain function pointer.
  static int16_t value;
  value = 1;
  setOutputRoutine({[](uint8_t c) {
    capture(c);
    // The change happens while the print is still running, between the two conversions. Had both
    // values been fetched up front, the result would be "1|1".
    if (c == '|') value = 9;
  }});
  printFormatted("%d|%d", &value, &value);
  EXPECT_EQ(captured, "1|9");
}

TEST_F(Output, TemplateInterface) {
  uint16_t w = 0xBEEF;
  uint8_t b = 7;
  // The template form takes the addresses as separate arguments. Hex output has a fixed number of
  // digits, so the byte 7 prints as "07".
  printFormatted("%x-%h\\n", &w, &b);
  EXPECT_EQ(captured, "BEEF-07\r\n");
  captured.clear();
  printFormatted("plain\\t");
  EXPECT_EQ(captured, "plain\t");
}

TEST_F(Output, NumberOutput) {
  struct Case {
    // Lambdas without captures convert to this pointer type, which lets one table hold calls with
    // different parameters.
    void (*print)();
    std::string expected;
  };
  // The limits of each type, plus values around the 16-bit border: 655360 / 10 is 65536, a
  // quotient that no longer fits 16 bits. printMessage and putText pass their text through
  // unchanged, so "%d\\n" stays as it is.
  const Case cases[] = {
      {[] { putHexByte(0xA5); }, "A5"},
      {[] { putHexWord(0x0F3C); }, "0F3C"},
      {[] { putDec(0); }, "0"},
      {[] { putDec(-32768); }, "-32768"},
      {[] { putDec(32767); }, "32767"},
      {[] { putUDec(65535); }, "65535"},
      {[] { putUDec(0); }, "0"},
      {[] { putDec32(INT32_MIN); }, "-2147483648"},
      {[] { putDec32(-1); }, "-1"},
      {[] { putUDec32(4294967295u); }, "4294967295"},
      {[] { putUDec32(655360); }, "655360"},
      {[] { putUDec32(65536); }, "65536"},
      {[] { putDecField(-5, 4); }, "  -5"},
      {[] { putDecField(123, 2); }, "123"},
      {[] { putUDecField(7, 3); }, "  7"},
      {[] { putUDecField(100, 0); }, "100"},
      {[] { putNewline(); }, "\r\n"},
      {[] { printMessage("%d\\n\r\n"); }, "%d\\n\r\n"},
      {[] { putText("x\ty"); }, "x\ty"},
  };
  for (const Case& c : cases) {
    captured.clear();
    c.print();
    EXPECT_EQ(captured, c.expected);
  }
}

TEST_F(Output, Widths) {
  struct Case {
    // 64 bits wide, so that INT32_MIN and 4294967295 fit the same column.
    int64_t value;
    // 0 can serve as the mark because a printed number takes at least one character. For example,
    // 65535 has no dec entry, since it would turn into -1 as an int16_t.
    uint16_t dec, uDec, dec32, uDec32;  // 0 where the form does not apply
  };
  const Case cases[] = {
      {0, 1, 1, 1, 1},         {9, 1, 1, 1, 1},          {10, 2, 2, 2, 2},
      {99, 2, 2, 2, 2},        {100, 3, 3, 3, 3},        {9999, 4, 4, 4, 4},
      {10000, 5, 5, 5, 5},     {32767, 5, 5, 5, 5},      {65535, 0, 5, 5, 5},
      {-1, 2, 0, 2, 0},        {-10, 3, 0, 3, 0},        {-32768, 6, 0, 6, 0},
      {999999999, 0, 0, 9, 9}, {1000000000, 0, 0, 10, 10},
      {4294967295, 0, 0, 0, 10}, {INT32_MIN, 0, 0, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.dec) {
      EXPECT_EQ(decWidth(static_cast<int16_t>(c.value)), c.dec);
    }
    if (c.uDec) {
      EXPECT_EQ(uDecWidth(static_cast<uint16_t>(c.value)), c.uDec);
    }
    if (c.dec32) {
      EXPECT_EQ(dec32Width(static_cast<int32_t>(c.value)), c.dec32);
    }
    if (c.uDec32) {
      EXPECT_EQ(uDec32Width(static_cast<uint32_t>(c.value)), c.uDec32);
    }
  }
}

// Sixteen distinct routines, each tagging what it writes.
template <int N>
void tagged(uint8_t c) {
  // The tag comes before the byte: tagged<15> turns 'x' into "px", since 'a' + 15 is 'p'.
  captured.push_back(static_cast<char>('a' + N));
  captured.push_back(static_cast<char>(c));
}
// Expands to tagged<0>, tagged<1> and so on. Each is a function of its own, so comparing routines
// tells which one is current.
template <int... N>
std::vector<OutputRoutine> routines(std::integer_sequence<int, N...>) {
  return {OutputRoutine{tagged<N>}...};
}

TEST_F(Output, StackHoldsSixteen) {
  // Seventeen routines: sixteen to fill the stack and one that has to be refused.
  std::vector<OutputRoutine> r = routines(std::make_integer_sequence<int, 17>());
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(pushOutputRoutine(r[i])) << i;
  EXPECT_FALSE(pushOutputRoutine(r[16]));
  // A refused push must leave the current routine alone, so this is still the sixteenth.
  EXPECT_EQ(getOutputRoutine(), r[15]);
  putChar('x');
  EXPECT_EQ(captured, "px");
  // Popping returns the current routine and reinstates the saved ones in reverse order.
  for (int i = 15; i >= 1; --i) {
    EXPECT_EQ(popOutputRoutine(), r[i]);
    EXPECT_EQ(getOutputRoutine(), r[i - 1]);
  }
  EXPECT_EQ(popOutputRoutine(), r[0]);
  // The first push saved the fixture's capture routine at the bottom, so it comes back last.
  // Popping it finds the stack empty and falls back to dosOutput.
  EXPECT_EQ(getOutputRoutine().put, capture);
  EXPECT_EQ(popOutputRoutine().put, capture);
  EXPECT_EQ(getOutputRoutine(), dosOutput);
  // setOutputRoutine replaces the current routine only.
  ASSERT_TRUE(pushOutputRoutine(r[1]));
  // Only the current routine changes, so the pop returns r[2] and r[1] is gone, while the saved
  // dosOutput comes back.
  setOutputRoutine(r[2]);
  EXPECT_EQ(popOutputRoutine(), r[2]);
  EXPECT_EQ(getOutputRoutine(), dosOutput);
}

// A routine with a block call, which counts the calls it takes.
int blockCalls = 0;
// The block comes with a length and is not taken to end in a zero byte.
void captureBlock(const char* data, std::size_t length) {
  ++blockCalls;
  captured.append(data, length);
}

// Output gathered for a routine with a block call: the bytes of every kind of output call, in
// their order, as ungathered output gives them; with a routine of put alone nothing is gathered.
TEST_F(Output, GatheredOutputGivesTheSameBytes) {
  // The same calls run under each routine, so the outputs can be compared byte for byte. A round
  // gives 37 bytes, 40 rounds 1480.
  const auto writeAll = [] {
    uint16_t w = 0xBEEF;
    int16_t d = -42;
    for (int round = 0; round < 40; ++round) {  // well past one gathered piece
      putChar('<');
      putText("text");
      putBlock("block", 5);
      printFormatted("%x|%4d|%s\\n", &w, &d, "formatted");
      putHexWord(static_cast<uint16_t>(round));
      putNewline();
    }
  };
  setOutputRoutine(dosOutput);
  fake::display.clear();
  writeAll();
  // Copied before the display is cleared for the gathered run; it is the reference for both
  // comparisons below.
  const std::string plain = fake::display;
  fake::display.clear();
  {
    const GatheredOutput gathered;
    {
      const GatheredOutput inner;  // within another: adds nothing
      writeAll();
    }
  }
  // Compared only after the scope has closed, since bytes may still be held back while the outer
  // object lives.
  EXPECT_EQ(fake::display, plain);
  EXPECT_EQ(getOutputRoutine(), dosOutput);

  const OutputRoutine blocks{capture, captureBlock};
  setOutputRoutine(blocks);
  captured.clear();
  blockCalls = 0;
  {
    const GatheredOutput gathered;
    writeAll();
  }
  EXPECT_EQ(captured, plain);
  // Rounds up to pieces of 256 bytes: 1480 bytes make five full pieces and a last one of 200, so 6
  // calls.
  EXPECT_EQ(blockCalls, static_cast<int>((plain.size() + 255) / 256));  // whole pieces
  EXPECT_EQ(getOutputRoutine(), blocks);

  setOutputRoutine({capture});
  captured.clear();
  fake::display.clear();
  {
    const GatheredOutput gathered;
    putText("to the routine");
    // Checked inside the scope: without a block call the bytes must arrive at once, not when the
    // object goes away.
    EXPECT_EQ(captured, "to the routine");
  }
  EXPECT_EQ(fake::display, "");
  EXPECT_EQ(getOutputRoutine().put, capture);
}

}  // namespace

}  // namespace lib
