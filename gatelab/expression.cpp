// The two grammars of a definition line, laid out record by record as the language reads:
// definition, expression, term, factor. The checking grammar collects the operands; the
// evaluating grammar computes the right-hand side on a value stack. Both rely on the engine
// trying alternates only where an element fails, so on an accepted line every action runs once
// on the successful path.
#include "gatelab/expression.h"

#include "lib/charset.h"
#include "lib/output.h"

namespace {

// Sets 0-2: operands (A-Z, 0, 1, #), names (E-Z, shrinking), operands seen by the last check.
CharSetGroup gatelabSets = emptyCharSetGroup();
const CharSet operands = charSetOf(gatelabSets, 0);
const CharSet names = charSetOf(gatelabSets, 1);
const CharSet seen = charSetOf(gatelabSets, 2);

uint8_t name = 0;
uint16_t seenCount = 0;

uint8_t valueStack[valueStackSize];
uint16_t depth = 0;
const uint8_t* valueCells = nullptr;

// A push beyond the stack or a pop of an empty stack cannot happen on an accepted line; they are
// kept harmless all the same.
void push(uint8_t value) {
  if (depth < valueStackSize) valueStack[depth++] = value;
}
uint8_t pop() { return depth > 0 ? valueStack[--depth] : 0; }

MatchResult actionEmpty(const char*, uint16_t pos, uint16_t, PatternArgument) {
  return {true, pos};
}

// The checking grammar's blanks: the longest run of the set, or failure when that run does not
// end within the limit, so the engine never retries a shorter run. Nothing after a run of blanks
// starts with a blank, so a shorter run never lets a line match; but retrying every shorter run
// at every level made a refused line with blanks around open parentheses take exponential time.
// (The evaluating grammar keeps patRunOf: it only sees accepted lines, which never backtrack.)
MatchResult wholeRunOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  uint16_t p = pos;
  while (s[p] != '\0' && charSetHas(set.charSet(), static_cast<uint8_t>(s[p]))) ++p;
  return {p <= limit, p};
}

MatchResult startCheck(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  name = static_cast<uint8_t>(s[pos]);
  charSetEmpty(seen);
  seenCount = 0;
  return {true, pos};
}

MatchResult noteOperand(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t symbol = static_cast<uint8_t>(s[pos - 1]);
  if (!charSetHas(seen, symbol)) {
    charSetAdd(seen, symbol);
    ++seenCount;
  }
  return {true, pos};
}

MatchResult pushOperand(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  uint8_t symbol = static_cast<uint8_t>(s[pos - 1]);
  uint8_t cell = symbol == '#' ? 0 : static_cast<uint8_t>(symbol % 32);
  push(valueCells[cell] & 1);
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

extern Pattern C2, C3, C4, C5, C6, C7;
extern Pattern E1, E2, E3, T1, T2, T3, T4, F1, F2, F3, F4, F5, F6, F7, F8, F9, EMPTY;
extern Pattern V2, V3, V4, V5, V6;
extern Pattern X1, X2, X3, X4, X5, Y1, Y2, Y3, Y4, Y5, Z1, Z2, Z3, Z4, Z5, Z6, Z7, Z8, Z9, Z10;

// Checking pass.
//                  matcher      argument   alternate next
Pattern C1       = {wholeRunOf,  &csBlank,  nullptr,  &C2};
Pattern C2       = {startCheck,  {},        nullptr,  &C3};
Pattern C3       = {patOneOf,    &names,    nullptr,  &C4};
Pattern C4       = {wholeRunOf,  &csBlank,  nullptr,  &C5};
Pattern C5       = {patChar,     '=',       nullptr,  &C6};
Pattern C6       = {matchAt,     &E1,       nullptr,  &C7};
Pattern C7       = {patEnd,      {},        nullptr,  nullptr};
Pattern E1       = {matchAt,     &T1,       nullptr,  &E2};
Pattern E2       = {patChar,     '+',       &EMPTY,   &E3};
Pattern E3       = {matchAt,     &T1,       nullptr,  &E2};
Pattern T1       = {matchAt,     &F1,       nullptr,  &T2};
Pattern T2       = {patChar,     '*',       &T4,      &T3};
Pattern T3       = {matchAt,     &F1,       nullptr,  &T2};
Pattern T4       = {matchAt,     &F1,       &EMPTY,   &T2};
Pattern F1       = {wholeRunOf,  &csBlank,  nullptr,  &F2};
Pattern F2       = {patOneOf,    &operands, &F4,      &F3};
Pattern F3       = {noteOperand, {},        nullptr,  &F8};
Pattern F4       = {patChar,     '(',       nullptr,  &F5};
Pattern F5       = {wholeRunOf,  &csBlank,  nullptr,  &F6};
Pattern F6       = {matchAt,     &E1,       nullptr,  &F7};
Pattern F7       = {patChar,     ')',       nullptr,  &F8};
Pattern F8       = {patChar,     '\'',      &F9,      &F9};
Pattern F9       = {wholeRunOf,  &csBlank,  nullptr,  nullptr};
Pattern EMPTY    = {actionEmpty, {},        nullptr,  nullptr};

// Evaluating pass.
Pattern V1       = {patRunOf,    &csBlank,  nullptr,  &V2};
Pattern V2       = {patOneOf,    &names,    nullptr,  &V3};
Pattern V3       = {patRunOf,    &csBlank,  nullptr,  &V4};
Pattern V4       = {patChar,     '=',       nullptr,  &V5};
Pattern V5       = {matchAt,     &X1,       nullptr,  &V6};
Pattern V6       = {patEnd,      {},        nullptr,  nullptr};
Pattern X1       = {matchAt,     &Y1,       nullptr,  &X2};
Pattern X2       = {patChar,     '+',       &EMPTY,   &X3};
Pattern X3       = {matchAt,     &Y1,       nullptr,  &X4};
Pattern X4       = {actionOr,    {},        nullptr,  &X5};
Pattern X5       = {matchAt,     &X2,       nullptr,  nullptr};
Pattern Y1       = {matchAt,     &Z1,       nullptr,  &Y2};
Pattern Y2       = {patChar,     '*',       &Y5,      &Y3};
Pattern Y3       = {matchAt,     &Z1,       nullptr,  &Y4};
Pattern Y4       = {actionAnd,   {},        nullptr,  &Y2};
Pattern Y5       = {matchAt,     &Z1,       &EMPTY,   &Y4};
Pattern Z1       = {patRunOf,    &csBlank,  nullptr,  &Z2};
Pattern Z2       = {patOneOf,    &operands, &Z4,      &Z3};
Pattern Z3       = {pushOperand, {},        nullptr,  &Z8};
Pattern Z4       = {patChar,     '(',       nullptr,  &Z5};
Pattern Z5       = {patRunOf,    &csBlank,  nullptr,  &Z6};
Pattern Z6       = {matchAt,     &X1,       nullptr,  &Z7};
Pattern Z7       = {patChar,     ')',       nullptr,  &Z8};
Pattern Z8       = {patChar,     '\'',      &Z10,     &Z9};
Pattern Z9       = {actionNot,   {},        nullptr,  &Z10};
Pattern Z10      = {patRunOf,    &csBlank,  nullptr,  nullptr};

uint8_t firstNonBlank(const char* line) {
  while (*line != '\0' && charSetHas(csBlank, static_cast<uint8_t>(*line))) ++line;
  return static_cast<uint8_t>(*line);
}

}  // namespace

void buildSets() {
  charSetCopy(operands, csUpper);
  charSetAddText(operands, "01#");
  charSetCopy(names, operands);
  charSetRemoveText(names, "ABCD#");
  charSetRemoveText(names, "01");
}

CheckResult checkLine(const char* line) {
  if (!patternMatch(line, 0, 0, &C1).matched) {
    uint8_t first = firstNonBlank(line);
    if (first == 0 || !charSetHas(names, first)) {
      printMessage("Illegal function name (A, B, C, or D, or you've reused a name).\r\n"
                   "Please reenter function.\r\n");
      return CheckResult::IllegalName;
    }
    printMessage("There was a syntax error in the expression, please reenter\r\n");
    return CheckResult::SyntaxError;
  }
  if (seenCount >= 6 || (seenCount == 5 && !charSetHas(seen, '#'))) {
    printMessage("Expression contains too many variables (limit 4). Please reenter\r\n");
    return CheckResult::TooManyVariables;
  }
  return CheckResult::Accepted;
}

uint8_t currentName() { return name; }
const CharSet& seenOperandSet() { return seen; }
uint16_t operandCount() { return seenCount; }
const CharSet& operandSet() { return operands; }
const CharSet& nameSet() { return names; }

void removeName(uint8_t letter) { charSetRemove(names, letter); }

uint8_t evaluateLine(const char* line, const uint8_t* cells) {
  depth = 0;
  valueCells = cells;
  patternMatch(line, 0, 0, &V1);
  return pop();
}
