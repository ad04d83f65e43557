/*
 * Turns GATELAB functions into 16-bit truth tables and describes how two of them differ. A
 * submission is run through the dialogue, with its text as input and its output tapped for
 * refusals; the functions left in GATELAB's list are then simulated on the 16 input rows, one bit
 * per row. A single expression takes a shorter path: it is checked as a definition line and
 * evaluated directly. Both paths work on GATELAB's shared state, so calls must not overlap, and
 * both number the rows alike, which lets results be compared bit by bit.
 */
#include "vexcheck/logic.h"

#include <cstring>
#include <initializer_list>

#include "gatelab/dialogue.h"
#include "gatelab/expression.h"
#include "gatelab/functions.h"
#include "gatelab/simulation.h"
#include "lib/charset.h"
#include "lib/input.h"
#include "lib/text.h"
#include "vexcheck/feed.h"

namespace vexcheck {

namespace {

// The value of the function named `name` for the inputs of row n, as the simulation finds it.
uint8_t simulate(uint8_t name, unsigned row) {
  gatelab::ValueCells cells{};
  for (unsigned input = 0; input < 4; ++input)
    cells.current[gatelab::cellOf(static_cast<uint8_t>('A' + input))] = (row >> input) & 1;
  // Both arrays start out equal, with the inputs of this row set and the other cells 0.
  std::memcpy(cells.next, cells.current, sizeof cells.next);
  gatelab::propagate(cells, gatelab::firstFunction());
  return cells.current[gatelab::cellOf(name)] & 1;
}

// A line the dialogue prints that starts one of checkLine's rejections: the line just read was
// refused.
void noteRejection(const char* line, std::size_t length, void* context) {
  auto& notes = *static_cast<std::vector<std::string>*>(context);
  for (gatelab::CheckResult r :
       {gatelab::CheckResult::IllegalName, gatelab::CheckResult::SyntaxError,
        gatelab::CheckResult::TooManyVariables}) {
    const std::string message = gatelab::checkMessage(r);
    if (message.compare(0, message.find('\r'), line, length) == 0) {
      notes.push_back("line " + std::to_string(TextInput::linesEnded()) +
                      ": GATELAB says: " + std::string(line, length));
    }
  }
}

// Whether a function depends on input k (A = 0 ... D = 3).
bool dependsOn(uint16_t number, unsigned k) {
  // Flipping bit k of the row number gives the row that differs in that input alone. For AAAA hex
  // (A itself) rows 0 and 1 differ, so the function depends on A; rows 0 and 2 agree, as does each
  // other pair for k = 1, so it does not depend on B.
  for (unsigned row = 0; row < 16; ++row)
    if (((number >> row) & 1) != ((number >> (row ^ (1u << k))) & 1)) return true;
  return false;
}

}  // namespace

std::vector<std::string> functionDifferences(uint8_t name, uint16_t expected, uint16_t found) {
  std::vector<std::string> lines;
  if (expected == found) return lines;
  // Rows told apart only by inputs that neither function uses say the same twice: shown once.
  unsigned used = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (dependsOn(expected, k) || dependsOn(found, k)) used |= 1u << k;
  std::string label;
  for (int k = 3; k >= 0; --k)
    if (used & (1u << k)) label += static_cast<char>('A' + k);
  // With no input used the label is empty and one row remains: constant 0 against constant 1
  // differs in 1 of 1 row.
  const unsigned rows = 1u << label.size();
  unsigned differing = 0;
  for (unsigned row = 0; row < 16; ++row) {
    // A row with an unused input set repeats the row where that input is 0. With 8888 hex expected
    // (A and B) and EEEE found (A or B), rows 0 to 3 are looked at, rows 1 and 2 differ, and the
    // heading says 2 of 4 rows, followed by lines for BA 01 and BA 10.
    if (row & ~used) continue;
    if (((expected ^ found) >> row) & 1) {
      std::string inputs;
      for (int k = 3; k >= 0; --k)
        if (used & (1u << k)) inputs += static_cast<char>('0' + ((row >> k) & 1));
      lines.push_back("  " + label + " " + inputs + ": expected " +
                      std::to_string((expected >> row) & 1) + ", found " +
                      std::to_string((found >> row) & 1));
      ++differing;
    }
  }
  lines.insert(lines.begin(), std::string(1, static_cast<char>(name)) + " differs in " +
                                  std::to_string(differing) + " of " + std::to_string(rows) +
                                  (rows == 1 ? " row:" : " rows:"));
  return lines;
}

LogicFunctions runLogicDialogue(const std::string& text) {
  LogicFunctions result;
  gatelab::clearFunctions();
  gatelab::buildSets();
  bool complete = false;
  std::size_t consumed = 0;
  unsigned endLine = 0;
  {
    TextInput input(text, TextInput::StandardInput);
    OutputTap tap(noteRejection, &result.notes);
    complete = gatelab::runDialogue();
    // Taken inside the block, since TextInput's destructor resets both counters.
    consumed = TextInput::consumed();
    endLine = TextInput::linesEnded();
  }
  if (!complete) {
    result.notes.push_back(
        "the submission ends inside the dialogue, before its closing blank line: GATELAB stops "
        "there (\"Input ended before the session was complete.\") and does not store a "
        "function whose truth-table question is left unanswered");
  } else if (text.find_first_not_of(" \t\r\n", consumed) != std::string::npos) {
    result.notes.push_back("the dialogue ends at the end of line " + std::to_string(endLine) +
                           ", read as its closing blank line; the rest is not read (the Y or N "
                           "after each function is one key, and the next function follows it "
                           "on the same line)");
  }
  for (const gatelab::FunctionRecord* r = gatelab::firstFunction(); r != nullptr; r = r->next) {
    const unsigned letter = r->name - 'A';
    // The subtraction ends up unsigned, so a name below A wraps to a large number and is skipped
    // like one above Z.
    if (letter >= 26) continue;
    uint16_t number = 0;
    for (unsigned row = 0; row < 16; ++row)
      if (simulate(r->name, row)) number = static_cast<uint16_t>(number | (1u << row));
    result.defined[letter] = true;
    result.numbers[letter] = number;
  }
  gatelab::clearFunctions();
  return result;
}

bool expressionFunction(const std::string& expression, uint16_t& number, std::string& problem) {
  // A definition of GATELAB's, so that its grammars read it as they read a typed line.
  std::string line = "E = " + expression;
  // The four characters of the prefix count towards the limit. A NUL inside the text would end the
  // C string early and leave the rest unchecked.
  if (line.size() > static_cast<std::size_t>(lib::lineLimit) ||
      line.find('\0') != std::string::npos) {
    problem = "is longer than a line GATELAB reads";
    return false;
  }
  char buffer[lib::lineBufferSize];
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  lib::textUpcase(buffer);
  gatelab::buildSets();
  gatelab::CheckResult checked;
  {
    OutputTap quiet(nullptr, nullptr);
    checked = gatelab::checkLine(buffer);
  }
  if (checked == gatelab::CheckResult::TooManyVariables) {
    problem = "uses more than four variables";
    return false;
  }
  if (checked != gatelab::CheckResult::Accepted) {
    problem = "is not an expression of GATELAB's language";
    return false;
  }
  for (uint8_t symbol = 'E'; symbol <= 'Z'; ++symbol) {
    // Relies on checkLine having just filled the set from the right-hand side: if the E before the
    // equals sign were in it, this loop would refuse every expression.
    if (lib::charSetHas(gatelab::seenOperandSet(), symbol)) {
      problem = std::string("uses ") + static_cast<char>(symbol) +
                ", but an expected function may use only the inputs A to D";
      return false;
    }
  }
  if (lib::charSetHas(gatelab::seenOperandSet(), '#')) {
    problem = "uses the clock #, but an expected function may use only the inputs A to D";
    return false;
  }
  // Written only once the checks have passed; on a false return `number` keeps its old value and
  // `problem` holds the reason.
  number = 0;
  for (unsigned row = 0; row < 16; ++row) {
    uint8_t cells[gatelab::cellCount] = {};
    for (unsigned input = 0; input < 4; ++input)
      cells[gatelab::cellOf(static_cast<uint8_t>('A' + input))] = (row >> input) & 1;
    if (gatelab::evaluateLine(buffer, cells) & 1)
      number = static_cast<uint16_t>(number | (1u << row));
  }
  return true;
}

}  // namespace vexcheck
