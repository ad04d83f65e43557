// The terminfo reader: cursor addressing in compiled descriptions of both formats, and TERM
// values that cannot show a screen.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminfo.h"

namespace {

using platform::terminfoHasCursorAddress;

void putWord(std::vector<uint8_t>& out, int value) {
  out.push_back(uint8_t(value & 0xFF));
  out.push_back(uint8_t((value >> 8) & 0xFF));
}

// A compiled description with `strings` string capabilities, cup (index 10) at `cup` (-1 absent,
// -2 cancelled, otherwise an offset), an odd-sized names section so the numbers need padding.
std::vector<uint8_t> description(int magic, int strings, int cup) {
  const std::string names = "test|a test";  // 11 bytes + NUL = 12, plus 1 boolean: odd
  const int numbers = 2;
  std::vector<uint8_t> out;
  for (int value : {magic, int(names.size() + 1), 1, numbers, strings, 4}) putWord(out, value);
  out.insert(out.end(), names.begin(), names.end());
  out.push_back(0);
  out.push_back(1);  // the boolean
  out.push_back(0);  // padding to an even byte
  for (int i = 0; i < numbers; ++i) {
    putWord(out, 80);
    if (magic == 01036) putWord(out, 0);
  }
  for (int i = 0; i < strings; ++i) putWord(out, i == 10 ? cup : -1);
  for (char c : std::string("\x1b[H")) out.push_back(uint8_t(c));
  out.push_back(0);
  return out;
}

TEST(Terminfo, CursorAddressInCompiledDescriptions) {
  struct Case {
    const char* name;
    int magic, strings, cup;
    int expected;
  };
  const Case cases[] = {
      {"legacy with cup", 0432, 20, 0, 1},
      {"legacy without cup", 0432, 20, -1, 0},
      {"cup cancelled", 0432, 20, -2, 0},
      {"too few strings for cup", 0432, 8, 0, 0},
      {"32-bit numbers with cup", 01036, 20, 0, 1},
      {"32-bit numbers without cup", 01036, 20, -1, 0},
      {"not a description", 0x1234, 20, 0, -1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = description(c.magic, c.strings, c.cup);
    EXPECT_EQ(terminfoHasCursorAddress(data.data(), data.size()), c.expected) << c.name;
  }
  // Cut short before cup's entry.
  const std::vector<uint8_t> data = description(0432, 20, 0);
  EXPECT_EQ(terminfoHasCursorAddress(data.data(), 30), -1);
  EXPECT_EQ(terminfoHasCursorAddress(data.data(), 4), -1);
}

TEST(Terminfo, TermValues) {
  EXPECT_FALSE(platform::terminalCanAddressCursor(nullptr));
  EXPECT_FALSE(platform::terminalCanAddressCursor(""));
  EXPECT_FALSE(platform::terminalCanAddressCursor("dumb"));
  // A type with no description anywhere is taken to be an ANSI terminal.
  EXPECT_TRUE(platform::terminalCanAddressCursor("no-such-terminal-type"));
}

TEST(Terminfo, DescriptionFromTheTerminfoVariable) {
  char folder[] = "/tmp/terminfo-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string sub = std::string(folder) + "/v";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct Entry {
    const char* name;
    int cup;
  };
  for (const Entry& e : {Entry{"vexa-plain", -1}, Entry{"vexa-screen", 0}}) {
    const std::vector<uint8_t> data = description(0432, 20, e.cup);
    FILE* f = std::fopen((sub + "/" + e.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  setenv("TERMINFO", folder, 1);
  EXPECT_FALSE(platform::terminalCanAddressCursor("vexa-plain"));
  EXPECT_TRUE(platform::terminalCanAddressCursor("vexa-screen"));
  unsetenv("TERMINFO");
  for (const char* name : {"vexa-plain", "vexa-screen"}) std::remove((sub + "/" + name).c_str());
  rmdir(sub.c_str());
  rmdir(folder);
}

}  // namespace
