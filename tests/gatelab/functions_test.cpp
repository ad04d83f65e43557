// Work records, truth tables in loop order, the printout and canonical form byte for byte, and
// storing with the name taken out of the name set.
#include <gtest/gtest.h>

#include <string>

#include "gatelab/expression.h"
#include "gatelab/functions.h"
#include "lib/charset.h"
#include "lib/heap.h"
#include "tests/gatelab/support.h"

namespace gatelab {

namespace {

class Functions : public ::testing::Test {
 protected:
  // Stored functions and used-up names outlast a test, so each one starts from a reset; otherwise
  // a W stored earlier would be refused.
  void SetUp() override { resetLab(); }
};

// Turns each entry into a digit by adding it to '0', so the entries must be 0 or 1 to be readable.
std::string truthBits(const FunctionRecord& r) {
  std::string s;
  for (uint8_t v : r.truth) s.push_back(static_cast<char>('0' + v));
  return s;
}

std::string printout(const std::string& line) {
  // With `false` the function stays in the work record and its name stays free, so several cases
  // can define E. EXPECT is used because gtest's ASSERT macros cannot return from a function with
  // a result.
  EXPECT_TRUE(defineFunction(line, false)) << line;
  captureOutput();
  printTruthTable(workRecord());
  return captured();
}

TEST_F(Functions, WorkRecordPositionsInAscendingCodeWithSpareCells) {
  struct Case {
    const char* line;
    const char* letters;
    uint16_t cells[4];
    uint8_t sequential;
  };
  // Letters take their own cells in code order, and unused positions show `*` and take spare cells
  // from 27 upwards. `#` gets no position but sets `sequential`. In the fourth case `1` and Q are
  // separate positions sharing cell 17.
  const Case cases[] = {
      {"W = AB' + C", "ABC*", {1, 2, 3, 27}, 0},
      {"E = A#", "A***", {1, 27, 28, 29}, 1},
      {"Z = D C B A", "ABCD", {1, 2, 3, 4}, 0},
      {"F = Q + 1 + 0 + #", "01Q*", {16, 17, 17, 27}, 1},
      {"G = Z'", "Z***", {26, 27, 28, 29}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(defineFunction(c.line, false));
    const FunctionRecord& r = workRecord();
    // The length is given explicitly, so the four letters need no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.letters), 4), c.letters);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.cells[k], c.cells[k]) << "position " << k;
    EXPECT_EQ(r.sequential, c.sequential);
  }
}

TEST_F(Functions, TruthTableInLoopOrder) {
  struct Case {
    const char* line;
    const char* table;  // entries 0 to 31
  };
  // Bits 0 to 3 of an entry's number are the values of positions 0 to 3, and bit 4 is `#`. For
  // `C'D` position 0 is C and position 1 is D, so entry 2 (C=0, D=1) is the first 1.
  const Case cases[] = {
      // x0 = A innermost: entry 1 is A alone; the spare positions repeat the pattern.
      {"W = AB' + C", "01001111010011110100111101001111"},
      {"E = A", "01010101010101010101010101010101"},
      {"E = A#", "00000000000000000101010101010101"},
      {"E = #'", "11111111111111110000000000000000"},
      {"E = C'D", "00100010001000100010001000100010"},
      {"E = AA'", "00000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(defineFunction(c.line, false));
    EXPECT_EQ(truthBits(workRecord()), c.table);
  }
}

TEST_F(Functions, PrintoutsByteForByte) {
  struct Case {
    const char* line;
    const char* text;
  };
  // Columns and rows run in counting order, and the canonical terms follow the entry numbers: `F =
  // AB'D + C'D'` is 1 at entries 0 to 3, 9 and 13. A function that is never 1 prints an empty sum,
  // and one using `#` prints two tables and no canonical form.
  const Case cases[] = {
      {"W = AB' + C",
       "\r\n    BA\r\n*C  0 1 0 0 \r\n    1 1 1 1 \r\n\r\n"
       "W = AB'C' + A'B'C + AB'C + A'BC + ABC\r\n\r\n"},
      {"E = A+B", "\r\n    BA\r\n**  0 1 1 1 \r\n\r\nE = AB' + A'B + AB\r\n\r\n"},
      {"E = A", "\r\n    *A\r\n**  0 1 0 1 \r\n\r\nE = A\r\n\r\n"},
      {"E = AA'", "\r\n    *A\r\n**  0 0 0 0 \r\n\r\nE = \r\n\r\n"},
      {"E = A#",
       "\r\n     # = 0       # = 1\r\n    *A          *A\r\n**  0 0 0 0     0 1 0 1 \r\n\r\n"
       "Sequential Circuit (no canonical form given).\r\n\n"},
      {"F = AB'D + C'D'",
       "\r\n    BA\r\nDC  1 1 1 1 \r\n    0 0 0 0 \r\n    0 1 0 0 \r\n    0 1 0 0 \r\n\r\n"
       "F = A'B'C'D' + AB'C'D' + A'BC'D' + ABC'D' + AB'C'D + AB'CD\r\n\r\n"},
      {"E = #'A + #E",
       "\r\n     # = 0       # = 1\r\n    EA          EA\r\n"
       "**  0 1 0 1     0 0 1 1 \r\n\r\n"
       "Sequential Circuit (no canonical form given).\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(printout(c.line), c.text);
  }
}

// Using E as an operand in F's definition does not take E as a name; only the letter left of `=`
// is used up.
TEST_F(Functions, StoringAppendsInEntryOrderAndTakesTheName) {
  ASSERT_TRUE(defineFunction("w = a"));
  ASSERT_TRUE(defineFunction("F = E'"));
  ASSERT_EQ(functionCount(), 2);
  const FunctionRecord* first = firstFunction();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->text, "W = A");
  EXPECT_EQ(first->name, 'W');
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(first->next->text, "F = E'");
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_TRUE(lib::heapIsBlock(first->text));
  EXPECT_FALSE(lib::charSetHas(nameSet(), 'W'));
  EXPECT_FALSE(lib::charSetHas(nameSet(), 'F'));
  EXPECT_TRUE(lib::charSetHas(nameSet(), 'E'));
  EXPECT_FALSE(defineFunction("W = B"));  // a reused name is refused
}

TEST_F(Functions, TwentyTwoNamesAndNoMore) {
  for (char name = 'E'; name <= 'Z'; ++name) {
    ASSERT_TRUE(defineFunction(std::string(1, name) + " = A")) << name;
  }
  EXPECT_EQ(functionCount(), 22);
  // A to D are refused because they are never names, and E to Z because the loop above has taken
  // them.
  for (char name = 'A'; name <= 'Z'; ++name) {
    EXPECT_FALSE(defineFunction(std::string(1, name) + " = A")) << name;
  }
}

TEST_F(Functions, StoringWithoutRoomChangesNothing) {
  ASSERT_TRUE(defineFunction("E = A"));
  // Fill the heap so that no record fits.
  std::vector<void*> blocks;
  while (void* block = lib::heapAlloc(16)) blocks.push_back(block);
  // Defining without storing must still work with the heap full; only the store that follows needs
  // room.
  ASSERT_TRUE(defineFunction("F = B", false));
  EXPECT_FALSE(storeFunction(workRecord(), "F = B"));
  EXPECT_EQ(functionCount(), 1);
  // A failed store must not use up the name, or F could never be defined afterwards.
  EXPECT_TRUE(lib::charSetHas(nameSet(), 'F'));
  for (void* block : blocks) lib::heapFree(block);
  // The same work record is stored again without being redefined, so the failed attempt must have
  // left it intact.
  EXPECT_TRUE(storeFunction(workRecord(), "F = B"));
  EXPECT_EQ(functionCount(), 2);
}

}  // namespace

}  // namespace gatelab
