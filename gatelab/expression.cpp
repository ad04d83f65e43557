// The two grammars of a definition line, laid out record by record as the language reads:
//
//   definition = blanks name blanks "=" expression end
//   expression = term { "+" term }
//   term       = factor { [ "*" ] factor }
//   factor     = blanks ( operand | "(" blanks expression ")" ) [ "'" ] blanks
//
// blanks is a possibly empty run of TAB, LF, CR and space; braces are a repetition, brackets an
// optional part. A repetition is a record whose next leads to the repeated part and back to
// itself, and whose alternate is the empty action that ends it; an optional part is a record
// whose next and alternate lead to the same record.
//
// The checking grammar (records check...) collects the name and the operands; the evaluating
// grammar (records eval...) computes the right-hand side on a value stack. Both rely on the
// engine trying alternates only where an element fails, so on an accepted line every action runs
// once on the successful path.
#include "gatelab/expression.h"

#include "lib/charset.h"
#include "lib/output.h"

namespace gatelab {

// The grammars below are tables of the pattern matcher's records, in its own words.
using lib::Pattern;
using lib::PatternArgument;
using lib::MatchResult;
using lib::matchAt;
using lib::patChar;
using lib::patEnd;
using lib::patOneOf;
using lib::patRunOf;
using lib::patWholeRunOf;
using lib::csBlank;

namespace {

// The module's state: the character sets of the grammars, what the last check collected, and
// the evaluation's value stack.
struct Expression {
  // Sets 0-2: operands (A-Z, 0, 1, #), names (E-Z, shrinking), operands seen by the last check.
  lib::CharSetGroup sets = lib::emptyCharSetGroup();
  uint8_t name = 0;
  uint16_t seenCount = 0;
  uint8_t valueStack[valueStackSize] = {};
  uint16_t depth = 0;
  const uint8_t* valueCells = nullptr;
};
Expression expression;
const lib::CharSet operands = lib::charSetOf(expression.sets, 0);
const lib::CharSet names = lib::charSetOf(expression.sets, 1);
const lib::CharSet seen = lib::charSetOf(expression.sets, 2);

// A push beyond the stack or a pop of an empty stack cannot happen on an accepted line; they are
// kept harmless all the same.
void push(uint8_t value) {
  if (expression.depth < valueStackSize) expression.valueStack[expression.depth++] = value;
}
uint8_t pop() { return expression.depth > 0 ? expression.valueStack[--expression.depth] : 0; }

MatchResult actionEmpty(const char*, uint16_t pos, uint16_t, PatternArgument) {
  return {true, pos};
}

MatchResult startCheck(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  expression.name = static_cast<uint8_t>(s[pos]);
  lib::charSetEmpty(seen);
  expression.seenCount = 0;
  return {true, pos};
}

MatchResult noteOperand(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t symbol = static_cast<uint8_t>(s[pos - 1]);
  if (!lib::charSetHas(seen, symbol)) {
    lib::charSetAdd(seen, symbol);
    ++expression.seenCount;
  }
  return {true, pos};
}

MatchResult pushOperand(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t symbol = static_cast<uint8_t>(s[pos - 1]);
  uint8_t cell = symbol == '#' ? 0 : static_cast<uint8_t>(symbol % 32);
  push(expression.valueCells[cell] & 1);
  return {true, pos};
}

MatchResult actionNot(const char*, uint16_t pos, uint16_t, PatternArgument) {
  push(static_cast<uint8_t>(pop() ^ 1));
  return {true, pos};
}

MatchResult actionAnd(const char*, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t right = pop();
  uint8_t left = pop();
  push(static_cast<uint8_t>(left & right));
  return {true, pos};
}

MatchResult actionOr(const char*, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t right = pop();
  uint8_t left = pop();
  push(static_cast<uint8_t>(left | right));
  return {true, pos};
}

extern Pattern checkStart, checkName, checkNameBlanks, checkEquals, checkRightSide, checkEnd;
extern Pattern checkExpression, checkPlus, checkNextTerm, checkTerm, checkTimes,
    checkTimesFactor, checkNextFactor, checkFactor, checkOperand, checkNoteOperand,
    checkOpen, checkOpenBlanks, checkInner, checkClose, checkComplement, checkFactorEnd, empty;
extern Pattern evalName, evalNameBlanks, evalEquals, evalRightSide, evalEnd;
extern Pattern evalExpression, evalPlus, evalNextTerm, evalOr, evalMoreTerms, evalTerm, evalTimes,
    evalTimesFactor, evalAnd, evalNextFactor, evalFactor, evalOperand, evalPushOperand,
    evalOpen, evalOpenBlanks, evalInner, evalClose, evalComplement, evalNot, evalFactorEnd;

// Checking pass. Its blanks are whole runs: nothing after a run of blanks starts with a blank, so
// a shorter run never lets a line match, but retrying every shorter run at every level made a
// refused line with blanks around open parentheses take exponential time. (The evaluating pass
// keeps patRunOf: it only sees accepted lines, which never backtrack.)
//
//                          matcher        argument          alternate         next
// definition
Pattern checkDefinition  = {patWholeRunOf, &csBlank,         nullptr,          &checkStart};
Pattern checkStart       = {startCheck,    {},               nullptr,          &checkName};
Pattern checkName        = {patOneOf,      &names,           nullptr,          &checkNameBlanks};
Pattern checkNameBlanks  = {patWholeRunOf, &csBlank,         nullptr,          &checkEquals};
Pattern checkEquals      = {patChar,       '=',              nullptr,          &checkRightSide};
Pattern checkRightSide   = {matchAt,       &checkExpression, nullptr,          &checkEnd};
Pattern checkEnd         = {patEnd,        {},               nullptr,          nullptr};
// expression
Pattern checkExpression  = {matchAt,       &checkTerm,       nullptr,          &checkPlus};
Pattern checkPlus        = {patChar,       '+',              &empty,           &checkNextTerm};
Pattern checkNextTerm    = {matchAt,       &checkTerm,       nullptr,          &checkPlus};
// term
Pattern checkTerm        = {matchAt,       &checkFactor,     nullptr,          &checkTimes};
Pattern checkTimes       = {patChar,       '*',              &checkNextFactor, &checkTimesFactor};
Pattern checkTimesFactor = {matchAt,       &checkFactor,     nullptr,          &checkTimes};
Pattern checkNextFactor  = {matchAt,       &checkFactor,     &empty,           &checkTimes};
// factor
Pattern checkFactor      = {patWholeRunOf, &csBlank,         nullptr,          &checkOperand};
Pattern checkOperand     = {patOneOf,      &operands,        &checkOpen,       &checkNoteOperand};
Pattern checkNoteOperand = {noteOperand,   {},               nullptr,          &checkComplement};
Pattern checkOpen        = {patChar,       '(',              nullptr,          &checkOpenBlanks};
Pattern checkOpenBlanks  = {patWholeRunOf, &csBlank,         nullptr,          &checkInner};
Pattern checkInner       = {matchAt,       &checkExpression, nullptr,          &checkClose};
Pattern checkClose       = {patChar,       ')',              nullptr,          &checkComplement};
Pattern checkComplement  = {patChar,       '\'',             &checkFactorEnd,  &checkFactorEnd};
Pattern checkFactorEnd   = {patWholeRunOf, &csBlank,         nullptr,          nullptr};
// the end of a repetition, shared by both passes
Pattern empty            = {actionEmpty,   {},               nullptr,          nullptr};

// Evaluating pass.
//                          matcher        argument          alternate         next
// definition
Pattern evalDefinition   = {patRunOf,      &csBlank,         nullptr,          &evalName};
Pattern evalName         = {patOneOf,      &names,           nullptr,          &evalNameBlanks};
Pattern evalNameBlanks   = {patRunOf,      &csBlank,         nullptr,          &evalEquals};
Pattern evalEquals       = {patChar,       '=',              nullptr,          &evalRightSide};
Pattern evalRightSide    = {matchAt,       &evalExpression,  nullptr,          &evalEnd};
Pattern evalEnd          = {patEnd,        {},               nullptr,          nullptr};
// expression: each further term is ORed into the value before it
Pattern evalExpression   = {matchAt,       &evalTerm,        nullptr,          &evalPlus};
Pattern evalPlus         = {patChar,       '+',              &empty,           &evalNextTerm};
Pattern evalNextTerm     = {matchAt,       &evalTerm,        nullptr,          &evalOr};
Pattern evalOr           = {actionOr,      {},               nullptr,          &evalMoreTerms};
Pattern evalMoreTerms    = {matchAt,       &evalPlus,        nullptr,          nullptr};
// term: each further factor is ANDed into the value before it
Pattern evalTerm         = {matchAt,       &evalFactor,      nullptr,          &evalTimes};
Pattern evalTimes        = {patChar,       '*',              &evalNextFactor,  &evalTimesFactor};
Pattern evalTimesFactor  = {matchAt,       &evalFactor,      nullptr,          &evalAnd};
Pattern evalAnd          = {actionAnd,     {},               nullptr,          &evalTimes};
Pattern evalNextFactor   = {matchAt,       &evalFactor,      &empty,           &evalAnd};
// factor: an operand's value or the inner expression's, complemented when "'" follows
Pattern evalFactor       = {patRunOf,      &csBlank,         nullptr,          &evalOperand};
Pattern evalOperand      = {patOneOf,      &operands,        &evalOpen,        &evalPushOperand};
Pattern evalPushOperand  = {pushOperand,   {},               nullptr,          &evalComplement};
Pattern evalOpen         = {patChar,       '(',              nullptr,          &evalOpenBlanks};
Pattern evalOpenBlanks   = {patRunOf,      &csBlank,         nullptr,          &evalInner};
Pattern evalInner        = {matchAt,       &evalExpression,  nullptr,          &evalClose};
Pattern evalClose        = {patChar,       ')',              nullptr,          &evalComplement};
Pattern evalComplement   = {patChar,       '\'',             &evalFactorEnd,   &evalNot};
Pattern evalNot          = {actionNot,     {},               nullptr,          &evalFactorEnd};
Pattern evalFactorEnd    = {patRunOf,      &csBlank,         nullptr,          nullptr};

uint8_t firstNonBlank(const char* line) {
  while (*line != '\0' && lib::charSetHas(csBlank, static_cast<uint8_t>(*line))) ++line;
  return static_cast<uint8_t>(*line);
}

}  // namespace

void buildSets() {
  lib::charSetCopy(operands, lib::csUpper);
  lib::charSetAddText(operands, "01#");
  lib::charSetCopy(names, operands);
  lib::charSetRemoveText(names, "ABCD#");
  lib::charSetRemoveText(names, "01");
}

const char* checkMessage(CheckResult result) {
  switch (result) {
    case CheckResult::IllegalName:
      return "Illegal function name (A, B, C, or D, or you've reused a name).\r\n"
             "Please reenter function.\r\n";
    case CheckResult::SyntaxError:
      return "There was a syntax error in the expression, please reenter\r\n";
    case CheckResult::TooManyVariables:
      return "Expression contains too many variables (limit 4). Please reenter\r\n";
    default: return nullptr;
  }
}

CheckResult checkLine(const char* line) {
  CheckResult result = CheckResult::Accepted;
  if (!lib::patternMatch(line, 0, 0, &checkDefinition).matched) {
    uint8_t first = firstNonBlank(line);
    result = first == 0 || !lib::charSetHas(names, first) ? CheckResult::IllegalName
                                                          : CheckResult::SyntaxError;
  } else if (expression.seenCount >= 6 ||
             (expression.seenCount == 5 && !lib::charSetHas(seen, '#'))) {
    result = CheckResult::TooManyVariables;
  }
  if (result != CheckResult::Accepted) lib::printMessage(checkMessage(result));
  return result;
}

uint8_t currentName() { return expression.name; }
const lib::CharSet& seenOperandSet() { return seen; }
uint16_t operandCount() { return expression.seenCount; }
const lib::CharSet& operandSet() { return operands; }
const lib::CharSet& nameSet() { return names; }

void removeName(uint8_t letter) { lib::charSetRemove(names, letter); }

uint8_t evaluateLine(const char* line, const uint8_t* cells) {
  expression.depth = 0;
  expression.valueCells = cells;
  lib::patternMatch(line, 0, 0, &evalDefinition);
  return pop();
}

}  // namespace gatelab
