// The execution engine. One template body serves both paths: with Trace false every trace line
// compiles away, so an untraced step is the plain arithmetic of the timing model.
#include "vexdb/engine.h"

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "vexdb/shell.h"

namespace {

void add(Machine& m, uint16_t cycles) {
  m.instructionCycles = static_cast<uint16_t>(m.instructionCycles + cycles);
}

// "%x (%2d): " — the address column and the signed cycle column.
void prefix(uint16_t address, const Machine& m) {
  putHexWord(address);
  putText(" (");
  putDecField(static_cast<int16_t>(m.instructionCycles), 2);
  putText("): ");
}
// The nine-character value field: a word, a byte, or nothing.
void wordField(uint16_t value) {
  putHexWord(value);
  putText("     ");
}
void blankField() { putText("         "); }

void lineEnd(bool emptyLine = false) {
  putNewline();
  if (emptyLine) putChar('\n');
}

void traceBlank(uint16_t address, const Machine& m, const char* text, bool emptyLine = false) {
  prefix(address, m);
  blankField();
  putText(text);
  lineEnd(emptyLine);
}
void traceWord(uint16_t address, const Machine& m, uint16_t value, const char* text,
               bool emptyLine = false) {
  prefix(address, m);
  wordField(value);
  putText(text);
  lineEnd(emptyLine);
}
// A blank field and a text with one word in it: before, the word, after.
void traceBlankWith(uint16_t address, const Machine& m, const char* before, uint16_t value,
                    const char* after, bool emptyLine = false) {
  prefix(address, m);
  blankField();
  putText(before);
  putHexWord(value);
  putText(after);
  lineEnd(emptyLine);
}

// Works out the operand location of adrsmode, charging the effective-address cycles.
template <bool Trace>
Location operandLocation(Machine& m, uint8_t mode) {
  switch (mode) {
    case modeIndirect:
      add(m, costIndirect);
      if constexpr (Trace)
        traceBlank(m.ip, m, "Computing effective (indexed or indirect) address");
      return {Location::Memory, m.reg[regBx]};
    case modeIndexed:
      add(m, costIndexed);
      if constexpr (Trace)
        traceBlank(m.ip, m, "Computing effective (indexed or indirect) address");
      return {Location::Memory, static_cast<uint16_t>(m.constant + m.reg[regBx])};
    case modeDirect:
      return {Location::Memory, m.constant};
    case modeImmediate:
      return {Location::Constant, 0};
    default:
      return {Location::Register, mode};
  }
}

// Reads the operand of LOAD, ADD, SUB and GOTO.
template <bool Trace>
uint16_t readOperand(Machine& m, Location at) {
  if (at.kind == Location::Constant) return m.constant;
  uint16_t value = readWord(m, at);
  if constexpr (Trace) {
    prefix(m.ip, m);
    wordField(value);
    putText("Reading value from ");
    if (at.kind == Location::Register) {
      putText("a register.");
    } else {
      putText(at.where & 1 ? "odd address (" : "even address (");
      putHexWord(at.where);
      putText(").");
    }
    lineEnd();
  }
  return value;
}

template <bool Trace>
void store(Machine& m, uint8_t reg, uint8_t mode) {
  Location at = operandLocation<Trace>(m, mode);
  uint16_t value = m.reg[reg];
  add(m, costStep);
  if constexpr (Trace) traceBlankWith(m.ip, m, "Getting register value (", value, ") to store.");
  writeWord(m, at, value);
  if constexpr (Trace) {
    if (at.kind == Location::Register) {
      traceWord(m.ip, m, value, "Storing into register operand.", true);
    } else if (at.where & 1) {
      prefix(m.ip, m);
      wordField(value);
      putText("Storing operand to odd memory address (");
      putHexWord(at.where);
      putChar(')');
      lineEnd(true);
    } else {
      prefix(m.ip, m);
      blankField();
      putText("Storing operand (");
      putHexWord(value);
      putText(") to even address in memory (");
      putHexWord(at.where);
      putChar(')');
      lineEnd(true);
    }
  }
}

template <bool Trace>
void arithmetic(Machine& m, uint8_t reg, uint8_t mode, bool subtract) {
  uint16_t operand = readOperand<Trace>(m, operandLocation<Trace>(m, mode));
  uint16_t value = m.reg[reg];
  add(m, costRegister);
  if constexpr (Trace) traceWord(m.ip, m, value, "Reading register operand.");
  uint16_t result = static_cast<uint16_t>(subtract ? value - operand : value + operand);
  add(m, costStep);
  if constexpr (Trace) traceWord(m.ip, m, result, subtract ? "Computing difference." : "Computing sum.");
  m.reg[reg] = result;
  add(m, costRegister);
  if constexpr (Trace) traceWord(m.ip, m, result, "Writing result to register.");
}

template <bool Trace>
void compare(Machine& m, uint8_t opcode, uint8_t reg, uint8_t mode) {
  static const char* const names[3] = {"IFEQ", "IFLT", "IFGT"};
  static const char* const signs[3] = {"==", " < ", " > "};
  static const char* const taken[3] = {"Values equal, copying ", "op1 < op2, copying ",
                                       "op1 > op2, copying "};
  static const char* const notTaken[3] = {"Values not equal, no transfer.",
                                          "op1 >= op2, no transfer.", "op1 <= op2, no transfer."};
  const unsigned which = opcode - opIfeq;
  const uint16_t target = m.constant;
  Location at = operandLocation<Trace>(m, mode);
  uint16_t op2 = peekLocation(m, at);
  uint16_t op1 = m.reg[reg];
  add(m, costStep);
  if constexpr (Trace) traceWord(target, m, op1, "Fetching register operand #1");
  add(m, costStep);
  if constexpr (Trace) traceWord(target, m, op2, "Fetching register operand #2");
  if (mode >= modeIndirect) {
    printMessage("*** Illegal addressing mode on ");
    printMessage(names[which]);
    printMessage(" instruction!\r\nExecution halted.\r\n");
    m.haltFlag = true;
    return;
  }
  add(m, costStep);
  if constexpr (Trace) {
    prefix(target, m);
    blankField();
    putText("Comparing operands (");
    putHexWord(op1);
    putText(signs[which]);
    putHexWord(op2);
    putText(").");
    lineEnd();
  }
  bool condition = which == 0 ? op1 == op2 : which == 1 ? op1 < op2 : op1 > op2;
  if (condition) {
    m.ip = target;
    add(m, costStep);
    if constexpr (Trace) traceBlankWith(target, m, taken[which], target, " to IP.");
  } else if constexpr (Trace) {
    traceBlank(m.ip, m, notTaken[which], true);
  }
}

// GET: the shell's number rule with default 0000 on a line of input.
void get(Machine& m, Location at) {
  printMessage("Input value: ");
  uint16_t code = 0;
  uint16_t value = 0;
  if (char* line = readLine(&code)) {
    value = readArgument(line, 0);
    heapFree(line);
  } else {
    putNewline();  // the input ended in the middle of the prompt's line
    m.inputEnded = true;
  }
  pokeLocation(m, at, value);
}

template <bool Trace>
void execute(Machine& m) {
  sampleSwitches(m);
  m.instructionCycles = 0;

  const uint16_t ws = m.waitStates;
  const uint8_t byte = readByte(m, m.ip);
  if constexpr (Trace) {
    prefix(m.ip, m);
    putHexByte(byte);
    putText("       Fetch Opcode");
    lineEnd();
  }
  m.ip = static_cast<uint16_t>(m.ip + 1);
  add(m, costUpdateIp);
  if constexpr (Trace) traceBlank(m.ip, m, "Update IP");
  const uint8_t opcode = opcodeOf(byte), reg = regOf(byte), mode = modeOf(byte);
  add(m, costDecode);
  if constexpr (Trace) {
    prefix(m.ip, m);
    putHexByte(opcode);
    putChar(' ');
    putHexByte(reg);
    putChar(' ');
    putHexByte(mode);
    putText(" Decode instruction (opcode, reg, adrsmode)");
    lineEnd();
  }
  if (hasConstant(byte)) {
    m.constant = peekWord(m, m.ip);
    add(m, wordCost(ws, m.ip));
    if constexpr (Trace)
      traceWord(m.ip, m, m.constant,
                m.ip & 1 ? "Fetching constant from code stream (odd address)."
                         : "Fetching constant from code stream (even address).");
    m.ip = static_cast<uint16_t>(m.ip + 2);
    add(m, costUpdateIp);
    if constexpr (Trace) traceBlank(m.ip, m, "Update IP by two.");
  }

  switch (opcode) {
    case opLoad: {
      uint16_t value = readOperand<Trace>(m, operandLocation<Trace>(m, mode));
      m.reg[reg] = value;
      add(m, costStep);
      if constexpr (Trace) traceBlankWith(m.ip, m, "Storing result (", value, ") into reg.", true);
      break;
    }
    case opStore:
      if (mode == modeImmediate) {
        printMessage("*** Illegal instruction.  Immediate mode not allowed.\r\n\r\n");
        m.haltFlag = true;
      } else {
        store<Trace>(m, reg, mode);
      }
      break;
    case opAdd:
    case opSub:
      arithmetic<Trace>(m, reg, mode, opcode == opSub);
      break;
    case opIfeq:
    case opIflt:
    case opIfgt:
      compare<Trace>(m, opcode, reg, mode);
      break;
    default:
      switch (reg) {
        case spHalt:
          m.ip = static_cast<uint16_t>(m.ip - 1);
          printMessage("HALT encountered.  Processing stopped at ");
          putHexWord(m.ip);
          printMessage(".\r\n");
          m.haltFlag = true;
          break;
        case spGoto: {
          uint16_t value = readOperand<Trace>(m, operandLocation<Trace>(m, mode));
          m.ip = value;
          add(m, costStep);
          if constexpr (Trace) traceBlank(m.ip, m, "Copy address to IP");
          break;
        }
        case spGet:
          get(m, operandLocation<Trace>(m, mode));
          break;
        default: {
          Location at = operandLocation<Trace>(m, mode);
          printMessage("Output: ");
          putHexWord(peekLocation(m, at));
          putNewline();
          break;
        }
      }
  }

  driveLeds(m);
  m.globalCycles = static_cast<uint16_t>(m.globalCycles + m.instructionCycles);
}

}  // namespace

void step(Machine& machine, bool trace) {
  if (trace)
    execute<true>(machine);
  else
    execute<false>(machine);
}
