// The definition language: checking with its three messages, and evaluation against an
// independent evaluator written here.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "gatelab/expression.h"
#include "gatelab/functions.h"
#include "lib/charset.h"
#include "lib/input.h"
#include "lib/text.h"
#include "tests/gatelab/support.h"

namespace gatelab {

namespace {

// The tests compare these messages with the captured output byte for byte, so the CR LF after each
// printed line counts too.
const std::string illegalName =
    "Illegal function name (A, B, C, or D, or you've reused a name).\r\nPlease reenter function.\r\n";
const std::string syntaxError = "There was a syntax error in the expression, please reenter\r\n";
const std::string tooMany = "Expression contains too many variables (limit 4). Please reenter\r\n";

// Walks the codes upwards from 1, so the string comes out in ascending code order and expected
// strings must be written that way: `#`, digits, then letters. Code 0 is left out.
std::string members(const lib::CharSet& set) {
  std::string s;
  for (int c = 1; c < 256; ++c) {
    if (lib::charSetHas(set, static_cast<uint8_t>(c))) s.push_back(static_cast<char>(c));
  }
  return s;
}

// Upcases the line before the check, which is why `w = a` is accepted, and starts the capture last
// so that captured() then shows what checkLine printed.
CheckResult check(const std::string& line) {
  static char buffer[lib::lineBufferSize];
  // The copy stops one byte short of the static buffer, whose last byte stays 0 and ends even a
  // cut line. strncpy also zero-fills the rest, so nothing of a longer earlier line remains.
  std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
  lib::textUpcase(buffer);
  captureOutput();
  return checkLine(buffer);
}

class Expression : public ::testing::Test {
 protected:
  void SetUp() override { resetLab(); }
};

TEST_F(Expression, SetsAtStartUp) {
  EXPECT_EQ(members(operandSet()), "#01ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The names are the operands without `#`, the digits and A to D, which leaves 22 letters.
  EXPECT_EQ(members(nameSet()), "EFGHIJKLMNOPQRSTUVWXYZ");
}

TEST_F(Expression, CheckAcceptsAndRejects) {
  struct Case {
    const char* line;
    CheckResult result;
    const char* seen;  // accepted lines: the seen-operand set, in code order
  };
  // `#` is outside the limit of four: `A+B+C+D+#` passes with five operands, while `A+B+C+D+F` is
  // refused. A quote must touch what it negates, so `A '` and `(A + B) '` are errors, and `A''`
  // needs parentheses, as in `(A')'`.
  const Case cases[] = {
      {"W=A", CheckResult::Accepted, "A"},
      {"w = a", CheckResult::Accepted, "A"},
      {"   W   =   A   ", CheckResult::Accepted, "A"},
      {"\tW\t=\tA\t", CheckResult::Accepted, "A"},
      {"E = AB + A'B'", CheckResult::Accepted, "AB"},
      {"E = A+B+C+D+#", CheckResult::Accepted, "#ABCD"},
      {"W = (A')'", CheckResult::Accepted, "A"},
      {"W = W'", CheckResult::Accepted, "W"},
      {"W = A*B C", CheckResult::Accepted, "ABC"},
      {"W = ( A + B )' C", CheckResult::Accepted, "ABC"},
      {"W = (A + B) '", CheckResult::SyntaxError, ""},
      {"W = 0 + 1", CheckResult::Accepted, "01"},
      {"Z = D C B A", CheckResult::Accepted, "ABCD"},
      {"E = A+B+C+D+F", CheckResult::TooManyVariables, ""},
      {"E = A+B+C+D+F+#", CheckResult::TooManyVariables, ""},
      {"E = A+B+C+D+E+F", CheckResult::TooManyVariables, ""},
      {"A = B", CheckResult::IllegalName, ""},
      {"# = B", CheckResult::IllegalName, ""},
      {"0 = B", CheckResult::IllegalName, ""},
      {"   ", CheckResult::IllegalName, ""},
      {"= A", CheckResult::IllegalName, ""},
      {"W = A +", CheckResult::SyntaxError, ""},
      {"W = (A", CheckResult::SyntaxError, ""},
      {"W = A)", CheckResult::SyntaxError, ""},
      {"W = A''", CheckResult::SyntaxError, ""},
      {"W = A '", CheckResult::SyntaxError, ""},
      {"W A", CheckResult::SyntaxError, ""},
      {"W = ", CheckResult::SyntaxError, ""},
      {"W = ()", CheckResult::SyntaxError, ""},
      {"W = A**B", CheckResult::SyntaxError, ""},
      {"W = *A", CheckResult::SyntaxError, ""},
      {"W = A = B", CheckResult::SyntaxError, ""},
      {"W = A-B", CheckResult::SyntaxError, ""},
      {"WX = A", CheckResult::SyntaxError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(check(c.line), c.result);
    switch (c.result) {
      case CheckResult::Accepted:
        EXPECT_EQ(captured(), "");
        EXPECT_EQ(members(seenOperandSet()), c.seen);
        // The count takes in `#`, so it reaches 5 for `A+B+C+D+#`; a repeated operand counts once,
        // as in `AB + A'B'` with 2.
        EXPECT_EQ(operandCount(), std::strlen(c.seen));
        break;
      case CheckResult::IllegalName: EXPECT_EQ(captured(), illegalName); break;
      case CheckResult::SyntaxError: EXPECT_EQ(captured(), syntaxError); break;
      case CheckResult::TooManyVariables: EXPECT_EQ(captured(), tooMany); break;
    }
  }
}

// Runs of blanks around open parentheses: a refused line of this shape once made the check
// retry every shorter blank run at every level, which never finished.
TEST_F(Expression, BlanksAroundNestedParenthesesAreCheckedOnce) {
  // Puts `levels` copies of `open` before a single A and as many of `close` after it. An empty
  // `close` leaves the parentheses open, which makes the line a syntax error.
  auto nest = [](int levels, const std::string& open, const std::string& close) {
    std::string line = "W =";
    for (int i = 0; i < levels; ++i) line += open;
    line += "A";
    for (int i = 0; i < levels; ++i) line += close;
    return line;
  };
  const std::string blanks(8, ' ');
  struct Case {
    std::string line;
    CheckResult result;
  };
  // The refused lines fail only near their end, after the blanks have been matched: parentheses
  // left open, the same with a quote added, or one `)` too many. The 12-level line has 3 + 12 * 18
  // + 1 = 220 characters.
  const Case cases[] = {
      {nest(40, " ( ", ""), CheckResult::SyntaxError},
      {nest(12, "(" + blanks + "A" + blanks, ""), CheckResult::SyntaxError},
      {nest(12, "(" + blanks + "A" + blanks, "") + "'", CheckResult::SyntaxError},
      {nest(40, " ( ", " ) ") + ")", CheckResult::SyntaxError},
      {nest(40, " ( ", " ) "), CheckResult::Accepted},
      {nest(6, "(" + blanks + "A" + blanks, blanks + ")" + blanks), CheckResult::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_LE(c.line.size(), static_cast<size_t>(lib::lineLimit));
    EXPECT_EQ(check(c.line), c.result);
  }
}

// Blanks before the name are skipped, and the name is kept as the capital that check() made of it.
TEST_F(Expression, CurrentNameIsTheDefinedLetter) {
  ASSERT_EQ(check("  q = a"), CheckResult::Accepted);
  EXPECT_EQ(currentName(), 'Q');
}

// Taking a name away affects only the left side of `=`, because names and operands are kept in
// separate sets.
TEST_F(Expression, RemovedNameIsRefusedAsIllegal) {
  removeName('W');
  EXPECT_EQ(check("W = A"), CheckResult::IllegalName);
  EXPECT_EQ(captured(), illegalName);
  EXPECT_EQ(check("X = W"), CheckResult::Accepted);  // still an operand
}

// ---- evaluation ----

// An evaluator of the language written independently of the grammars: recursive descent over
// the text, with the same precedence and the value cells as operands.
struct Reference {
  // The text and the cells stay the caller's and must outlive this object, which keeps only a
  // reference and a pointer.
  const std::string& s;
  const uint8_t* cells;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Reads one operand or parenthesised expression with its optional quote. It does no error
  // checking, so the line must already have been accepted by check().
  int factor() {
    blanks();
    int v = 0;
    if (s[i] == '(') {
      ++i;
      // The nested call stops in front of the matching `)`, which is then stepped over here.
      v = expression();
      blanks();
      ++i;  // ')'
    } else {
      char c = s[i++];
      // The code modulo 32 gives A to Z cells 1 to 26, `0` cell 16 and `1` cell 17. `#` (35) would
      // land on 3, the cell of C, so it is sent to cell 0 instead.
      v = cells[c == '#' ? 0 : c % 32];
    }
    // The quote is looked for before blanks are skipped, matching the rule that it must follow
    // directly. Flipping bit 0 negates correctly only if the cells hold 0 or 1.
    if (i < s.size() && s[i] == '\'') {
      v ^= 1;
      ++i;
    }
    blanks();
    return v;
  }
  // Looks past blanks with its own index and leaves `i` alone. Whatever is not `+`, `)`, `*` or
  // the end starts another factor, so `A B` is an AND without a sign.
  bool factorFollows() {
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    return j < s.size() && s[j] != '+' && s[j] != ')' && s[j] != '*';
  }
  int term() {
    int v = factor();
    for (;;) {
      blanks();
      if (i < s.size() && s[i] == '*') {
        ++i;
        // `&=` calls factor() even when `v` is already 0. A short-circuiting `&&` would leave the
        // right operand unread and `i` in the wrong place.
        v &= factor();
      } else if (factorFollows()) {
        v &= factor();
      } else {
        return v;
      }
    }
  }
  // ORs terms together, so `+` binds loosest. It returns at a `)` or at the end of the text
  // without consuming it, leaving the parenthesis to factor().
  int expression() {
    int v = term();
    for (;;) {
      blanks();
      if (i < s.size() && s[i] == '+') {
        ++i;
        v |= term();
      } else {
        return v;
      }
    }
  }
  int value() {
    // Starts behind the `=`, so the defined name is not read as an operand; for `W = A` the
    // position becomes 3.
    i = s.find('=') + 1;
    return expression();
  }
};

// Unlike check(), this does not upcase, so the line must already be in capitals.
uint8_t evaluate(const std::string& line, const uint8_t* cells) {
  static char buffer[lib::lineBufferSize];
  std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
  return evaluateLine(buffer, cells);
}

TEST_F(Expression, EvaluationFollowsPrecedence) {
  struct Case {
    const char* line;
    const char* ones;  // the operands that are 1; all others 0
    uint8_t value;
  };
  // `A + B*C` with only A set gives 1, where plain left-to-right grouping would give (1 + 0) * 0 =
  // 0. `(A + B)C` with only A set gives that 0.
  const Case cases[] = {
      {"W = A + BC", "B", 0},
      {"W = A + BC", "BC", 1},
      {"W = (A + B)C", "A", 0},
      {"W = (A + B)C", "AC", 1},
      {"W = (A+B)'", "", 1},
      {"W = (A+B)'", "B", 0},
      {"W = AB' + C'", "AC", 1},
      {"W = A + B*C", "A", 1},
      {"W = A'B", "B", 1},
      {"W = A'B", "AB", 0},
      {"W = (A')'", "A", 1},
      {"W = #A", "A", 0},
      {"W = #A", "#A", 1},
      {"W = 0 + 1", "Q", 1},  // 1 is cell 17, the cell of Q
      {"W = 0 + 1", "P", 1},  // 0 is cell 16, the cell of P
      {"W = 0 + 1", "", 0},
      {"W = W'", "W", 0},
      {"W = A B C D", "ABCD", 1},
      {"W = A B C D", "ABC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " with " + c.ones);
    // Cells start at 0, and `0` and `1` are ordinary cells rather than constants, so `0 + 1`
    // yields 0 when nothing is set.
    uint8_t cells[cellCount] = {};
    for (const char* p = c.ones; *p != '\0'; ++p) cells[cellOf(static_cast<uint8_t>(*p))] = 1;
    ASSERT_EQ(check(c.line), CheckResult::Accepted);
    EXPECT_EQ(evaluate(c.line, cells), c.value);
  }
}

// Builds one to three terms of one to three factors each. `depth` falls by one per parenthesis,
// and at 0 only symbols are drawn, which ends the recursion.
std::string randomExpression(std::mt19937& random, int depth) {
  // Four letters and `#` are the most a line may use, so no random line can be refused for too
  // many variables.
  static const char symbols[] = "ABCD#";
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto blanks = [&] { return std::string(static_cast<size_t>(pick(3) == 0 ? pick(3) : 0), ' '); };
  std::string out;
  const int terms = 1 + pick(3);
  for (int t = 0; t < terms; ++t) {
    if (t > 0) out += "+";
    const int factors = 1 + pick(3);
    for (int f = 0; f < factors; ++f) {
      if (f > 0 && pick(2) == 0) out += "*";
      out += blanks();
      if (depth > 0 && pick(4) == 0) {
        out += "(" + blanks() + randomExpression(random, depth - 1) + ")";
      } else {
        out += symbols[pick(5)];
      }
      // At most one quote is added, and before the trailing blanks, since the check refuses both
      // `A''` and `A '`.
      if (pick(3) == 0) out += "'";
      out += blanks();
    }
  }
  return out;
}

TEST_F(Expression, RandomLinesAgreeWithTheReferenceEvaluator) {
  // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937 random(20261222);
  for (int n = 0; n < 400; ++n) {
    const std::string line = "W =" + randomExpression(random, 3);
    // Overlong lines are skipped, so 400 is an upper limit on the lines tested.
    if (line.size() > static_cast<size_t>(lib::lineLimit)) continue;
    SCOPED_TRACE(line);
    ASSERT_EQ(check(line), CheckResult::Accepted) << captured();
    for (int assignment = 0; assignment < 32; ++assignment) {
      uint8_t cells[cellCount] = {};
      // Bit 4 of the assignment is `#` and bits 0 to 3 are A to D: 18 (binary 10010) sets `#` and
      // B.
      cells[0] = static_cast<uint8_t>(assignment >> 4);
      for (int k = 0; k < 4; ++k) cells[1 + k] = static_cast<uint8_t>((assignment >> k) & 1);
      Reference reference{line, cells};
      ASSERT_EQ(evaluate(line, cells), reference.value()) << "assignment " << assignment;
    }
  }
}

// Nesting deep enough to keep far more than 32 values pending, in lines no longer than
// readLineInto delivers.
TEST_F(Expression, DeepNestingWithinTheLineLimitEvaluatesRight) {
  std::string orChain = "W=";
  std::string andChain = "W=";
  std::string closeOr, closeAnd;
  // A round adds five characters and the final A one more, so a reserve of 8 keeps the finished
  // line within the limit. The AND chain below needs 3 + 1 and reserves 6.
  while (orChain.size() + closeOr.size() + 8 <= static_cast<size_t>(lib::lineLimit)) {
    orChain += "B'+(";
    closeOr += ")";
  }
  while (andChain.size() + closeAnd.size() + 6 <= static_cast<size_t>(lib::lineLimit)) {
    andChain += "B(";
    closeAnd += ")";
  }
  orChain += "A" + closeOr;
  andChain += "A" + closeAnd;
  // However deep they nest, the chains reduce to `B' + A` and `BA`. With A=0 and B=1 both are 0;
  // with A=1 and B=0 the first is 1 and the second 0.
  for (const std::string& line : {orChain, andChain}) {
    SCOPED_TRACE(line);
    ASSERT_LE(line.size(), static_cast<size_t>(lib::lineLimit));
    ASSERT_EQ(check(line), CheckResult::Accepted);
    for (int assignment = 0; assignment < 4; ++assignment) {
      uint8_t cells[cellCount] = {};
      cells[1] = static_cast<uint8_t>(assignment & 1);
      cells[2] = static_cast<uint8_t>(assignment >> 1);
      Reference reference{line, cells};
      EXPECT_EQ(evaluate(line, cells), reference.value()) << "A=" << (assignment & 1)
                                                          << " B=" << (assignment >> 1);
    }
  }
}

}  // namespace

}  // namespace gatelab
