// The assembler: the instruction grammar as a graph of pattern records, VEXDB's own matchers that
// record the instruction's fields, and the A command's loop.
#include "vexdb/assembler.h"

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/pattern.h"
#include "lib/text.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"
#include "vexdb/shell.h"
#include "vexdb/unassembler.h"

namespace vexdb {

// The grammars below are tables of the pattern matcher's records, in its own words.
using lib::Pattern;
using lib::PatternArgument;
using lib::MatchResult;
using lib::matchAt;
using lib::patChar;
using lib::patEnd;
using lib::patRunOf;
using lib::patText;
using lib::patWholeRunOf;
using lib::csBlank;

namespace {

// The parsed instruction. Abandoned branches may write these too; on every successful parse the
// matchers of the successful path write last each field that the encoding uses.
ParsedInstruction parsed;

// ---- VEXDB's matchers ----

// The keyword of an instruction at pos, wholly before the limit: its listing mnemonic up to the
// padding, in upper case (the line has been upper-cased).
MatchResult keywordAt(const char* s, uint16_t pos, uint16_t limit, const char* mnemonic) {
  uint32_t p = pos;
  for (; *mnemonic != 0 && *mnemonic != ' '; ++mnemonic, ++p) {
    if (p >= limit ||
        s[p] != static_cast<char>(lib::upcaseTable[static_cast<uint8_t>(*mnemonic)])) {
      return {false, pos};
    }
  }
  return {true, static_cast<uint16_t>(p)};
}

// The mnemonic choice of one form: the keywords of the instruction table's rows whose operands
// are written in that form (the argument), tried in table order. No keyword is a prefix of
// another, so at most one can lead to a match. The instruction's keyword fixes its opcode, the
// reg field of the special group, and adrsmode 0 for an instruction without operands.
MatchResult mnemonicMatcher(const char* s, uint16_t pos, uint16_t limit,
                            PatternArgument argument) {
  const Form form = static_cast<Form>(argument.value);
  for (const InstructionInfo& info : instructionTable) {
    if (info.form != form) continue;
    const MatchResult r = keywordAt(s, pos, limit, info.mnemonic);
    if (!r.matched) continue;
    parsed.opcode = info.opcode;
    if (info.opcode == opSpecial) parsed.reg = info.reg;  // reg selects the operation
    if (form == Form::Nothing) parsed.adrsmode = 0;
    return r;
  }
  return {false, pos};
}

constexpr int intoReg = 0;
constexpr int intoAdrsmode = 1;

// AX, BX, CX or DX, both characters before the limit; writes 0-3 to the field of the argument.
MatchResult registerMatcher(const char* s, uint16_t pos, uint16_t limit,
                            PatternArgument argument) {
  if (uint32_t{pos} + 2 > limit) return {false, pos};
  const char name = s[pos];
  if (name < 'A' || name > 'D' || s[pos + 1] != 'X') return {false, pos};
  const uint8_t number = static_cast<uint8_t>(name - 'A');
  if (argument.value == intoReg) {
    parsed.reg = number;
  } else {
    parsed.adrsmode = number;
  }
  return {true, static_cast<uint16_t>(pos + 2)};
}

// Nothing that may follow a constant ("[BX]", "]", blanks, the end) starts with a hexadecimal
// digit, so only the whole run can lead to a match: a retry with a shorter limit fails at once
// instead of reading the same digits again.
Pattern hexRun = {patWholeRunOf, &lib::csHexDigit};

// A run, possibly empty, of hexadecimal digits, with the value hexToWord gives at its start.
// More than four significant digits do not fit an instruction's word: the constant does not
// match, and the line is a syntax error.
MatchResult constantMatcher(const char* s, uint16_t pos, uint16_t limit, PatternArgument) {
  MatchResult r = matchAt(&hexRun, pos, limit);
  if (!r.matched) return r;
  bool overflow = false;
  parsed.constant = lib::hexToWord(s + pos, &overflow);
  if (overflow) return {false, pos};
  return r;
}

// The operand's written forms, tried in this order from the same position within the same limit.
Pattern opRegister = {registerMatcher, intoAdrsmode};
Pattern opIndirect = {patText, "[BX]"};
Pattern opIndexedBase = {patText, "[BX]"};
Pattern opIndexed = {constantMatcher, {}, nullptr, &opIndexedBase};
Pattern opDirectClose = {patChar, ']'};
Pattern opDirectConstant = {constantMatcher, {}, nullptr, &opDirectClose};
Pattern opDirect = {patChar, '[', nullptr, &opDirectConstant};
Pattern opImmediate = {constantMatcher};

struct OperandForm {
  Pattern* pattern;
  bool isRegister;  // the register matcher writes adrsmode itself
  uint8_t adrsmode;
};
const OperandForm operandForms[] = {
    {&opRegister, true, 0},                //  AX BX CX DX
    {&opIndirect, false, modeIndirect},    //  [BX]
    {&opIndexed, false, modeIndexed},      //  constant[BX]
    {&opDirect, false, modeDirect},        //  [constant]
    {&opImmediate, false, modeImmediate},  //  constant
};

MatchResult operandMatcher(const char*, uint16_t pos, uint16_t limit, PatternArgument) {
  for (const OperandForm& form : operandForms) {
    MatchResult r = matchAt(form.pattern, pos, limit);
    if (r.matched) {
      if (!form.isRegister) parsed.adrsmode = form.adrsmode;
      return r;
    }
  }
  return {false, pos};
}

// ---- the instruction grammar ----
//
//   line  = blanks ( form1 | form2 | form3 | form4 )
//   form1 = keyword of Form::RegisterOperand        blanks reg blanks "," blanks operand tail
//   form2 = keyword of Form::RegisterRegisterTarget blanks reg blanks "," blanks reg blanks ","
//                                                    blanks constant tail
//   form3 = keyword of Form::Operand                blanks operand tail
//   form4 = keyword of Form::Nothing                tail
//   tail  = blanks end
//
// The keywords of a form are those of the instruction table's rows of that form, so a new
// instruction of a known form is a new row of the table and nothing here. blanks is a possibly
// empty run of TAB, LF, CR and space: its record leads on to the following element through both
// next and alternate. A form's record matches the form's keywords; its next is the rest of the
// form and its alternate the next form.

extern Pattern form1, form2, form3, form4, tail;
extern Pattern f1Blanks1, f1Reg, f1Blanks2, f1Comma, f1Blanks3, f1Operand;
extern Pattern f2Blanks1, f2Reg, f2Blanks2, f2Comma1, f2Blanks3, f2Reg2, f2Blanks4, f2Comma2,
    f2Blanks5, f2Constant;
extern Pattern f3Blanks, f3Operand;

constexpr int registerOperand = static_cast<int>(Form::RegisterOperand);
constexpr int registerRegisterTarget = static_cast<int>(Form::RegisterRegisterTarget);
constexpr int operandOnly = static_cast<int>(Form::Operand);
constexpr int nothing = static_cast<int>(Form::Nothing);

//                    matcher          argument                alternate    next
Pattern line       = {patRunOf,        &csBlank,               &form1,      &form1};

Pattern form1      = {mnemonicMatcher, registerOperand,        &form2,      &f1Blanks1};
Pattern f1Blanks1  = {patRunOf,        &csBlank,               &f1Reg,      &f1Reg};
Pattern f1Reg      = {registerMatcher, intoReg,                nullptr,     &f1Blanks2};
Pattern f1Blanks2  = {patRunOf,        &csBlank,               &f1Comma,    &f1Comma};
Pattern f1Comma    = {patChar,         ',',                    nullptr,     &f1Blanks3};
Pattern f1Blanks3  = {patRunOf,        &csBlank,               &f1Operand,  &f1Operand};
Pattern f1Operand  = {operandMatcher,  {},                     nullptr,     &tail};

Pattern form2      = {mnemonicMatcher, registerRegisterTarget, &form3,      &f2Blanks1};
Pattern f2Blanks1  = {patRunOf,        &csBlank,               &f2Reg,      &f2Reg};
Pattern f2Reg      = {registerMatcher, intoReg,                nullptr,     &f2Blanks2};
Pattern f2Blanks2  = {patRunOf,        &csBlank,               &f2Comma1,   &f2Comma1};
Pattern f2Comma1   = {patChar,         ',',                    nullptr,     &f2Blanks3};
Pattern f2Blanks3  = {patRunOf,        &csBlank,               &f2Reg2,     &f2Reg2};
Pattern f2Reg2     = {registerMatcher, intoAdrsmode,           nullptr,     &f2Blanks4};
Pattern f2Blanks4  = {patRunOf,        &csBlank,               &f2Comma2,   &f2Comma2};
Pattern f2Comma2   = {patChar,         ',',                    nullptr,     &f2Blanks5};
Pattern f2Blanks5  = {patRunOf,        &csBlank,               &f2Constant, &f2Constant};
Pattern f2Constant = {constantMatcher, {},                     nullptr,     &tail};

Pattern form3      = {mnemonicMatcher, operandOnly,            &form4,      &f3Blanks};
Pattern f3Blanks   = {patRunOf,        &csBlank,               &f3Operand,  &f3Operand};
Pattern f3Operand  = {operandMatcher,  {},                     nullptr,     &tail};

Pattern form4      = {mnemonicMatcher, nothing,                nullptr,     &tail};

Pattern end        = {patEnd};
Pattern tail       = {patRunOf,        &csBlank,               nullptr,     &end};

// STORE and GET write their operand, which must therefore be a place, not a constant.
bool writesImmediate(const ParsedInstruction& p) {
  const uint8_t byte = encodeInstruction(p.opcode, p.reg, p.adrsmode);
  return instructionTable[kindOf(byte)].writesOperand && p.adrsmode == modeImmediate;
}

}  // namespace

bool parseInstruction(const char* text, ParsedInstruction& result) {
  if (!lib::patternMatch(text, 0, 0, &line).matched) return false;
  result = parsed;
  return true;
}

void assembleCommand(Shell& shell, const char* argumentText) {
  shell.assembleAddress = lib::readArgument(argumentText, shell.assembleAddress);
  Machine& m = shell.machine;
  for (;;) {
    lib::printFormatted("%x:  ", &shell.assembleAddress);
    uint16_t code = 0;
    lib::HeapBlock text(lib::readLine(&code));
    if (!text) {
      lib::putNewline();  // the input ended in the middle of the prompt's line
      return;
    }
    if (lib::textLength(text.text()) == 0) return;
    lib::textUpcase(text.text());
    ParsedInstruction p;
    if (!parseInstruction(text.text(), p)) {
      rejectLine(shell, "Syntax error in instruction, please reenter.\r\n");
      continue;
    }
    if (writesImmediate(p)) {
      rejectLine(shell, "Syntax error: store/get immediate not allowed.  Try Again\r\n");
      continue;
    }
    const uint8_t byte = encodeInstruction(p.opcode, p.reg, p.adrsmode);
    pokeByte(m, shell.assembleAddress, byte);
    shell.unassembleAddress = shell.assembleAddress;
    shell.assembleAddress = static_cast<uint16_t>(shell.assembleAddress + 1);
    if (hasConstant(byte)) {
      pokeByte(m, shell.assembleAddress, static_cast<uint8_t>(p.constant));
      shell.assembleAddress = static_cast<uint16_t>(shell.assembleAddress + 1);
      pokeByte(m, shell.assembleAddress, static_cast<uint8_t>(p.constant >> 8));
      shell.assembleAddress = static_cast<uint16_t>(shell.assembleAddress + 1);
    }
    listInstructions(shell, 1);
  }
}

}  // namespace vexdb
