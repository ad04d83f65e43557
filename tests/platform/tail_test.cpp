// Building the command tail from the arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/session.h"

namespace {

TEST(CommandTail, JoinsAndQuotesArguments) {
  struct Case {
    std::vector<const char*> args;  // after the program name
    std::string tail;
  };
  const Case cases[] = {
      {{}, "\r"},
      {{"lpt1:"}, "lpt1:\r"},
      {{"x", "y"}, "x y\r"},
      {{"a b"}, "\"a b\"\r"},
      {{"x", "y  z", "w"}, "x \"y  z\" w\r"},
      {{""}, "\"\"\r"},                                     // an empty argument stays one
      {{"say \"hi there\""}, "'say \"hi there\"'\r"},      // double quotes inside
      {{"'q"}, "\"'q\"\r"},                                 // a leading quote is kept
      {{"a\"b"}, "a\"b\r"},                                 // a quote inside a word is plain
      {{"tab\there"}, "tab\there\r"},                       // tabs do not separate
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(platform::session::buildCommandTail(int(argv.size()), argv.data()), c.tail)
        << c.tail;
  }
}

}  // namespace
