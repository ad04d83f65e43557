// The execution engine. One template body serves both paths: with Trace false every trace line
// compiles away, so an untraced step is the plain arithmetic of the timing model. IP, the cycle
// counts and the constant are kept in local records while a step or a whole G run lasts (stores
// into the simulated memory could otherwise alias them) and written back to the Machine at the end.
#include "vexdb/engine.h"

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/console.h"

namespace {

#define ENGINE_INLINE [[gnu::always_inline]] inline

// Where an instruction's operand lives.
struct Location {
  enum Kind : uint8_t { Register, Memory, Constant } kind;
  uint16_t where;  // register number or memory address; unused for the constant
};

// Full-width fields, so that the compiler keeps each in a register of its own; ip and constant
// stay within 0-FFFF, cycles wraps to 16 bits where it is shown or stored.
struct Run {
  Machine& m;
  unsigned ws;
  unsigned ip;
  unsigned cycles;
  unsigned constant;
  bool boardWordsWritten;  // a word write at FFDF or above: LED or switch words may have changed
  bool halted;             // HALT or a refused instruction: haltFlag is to be set
  bool inputEnded;         // GET met the end of the input

  ENGINE_INLINE void add(unsigned n) { cycles += n; }
  ENGINE_INLINE void advance(unsigned n) { ip = (ip + n) & 0xFFFF; }
  ENGINE_INLINE void poke(uint16_t address, uint16_t value) {
    pokeWord(m, address, value);
    boardWordsWritten |= address >= ledWordsAddress - 1;
  }
};

// The state that a G run keeps in registers from one instruction to the next and writes back to
// the Machine when it ends: stores into the simulated memory could alias the Machine's fields,
// which would otherwise be reloaded and rewritten at every instruction.
struct Core {
  unsigned ws;
  unsigned ip;
  unsigned constant;
  unsigned cycles;        // of the last instruction
  unsigned globalCycles;  // wraps to 16 bits where it is stored
};

Core coreOf(const Machine& m) { return {m.waitStates, m.ip, m.constant, 0, m.globalCycles}; }

void storeCore(Machine& m, const Core& c) {
  m.ip = static_cast<uint16_t>(c.ip);
  m.constant = static_cast<uint16_t>(c.constant);
  m.instructionCycles = static_cast<uint16_t>(c.cycles);
  m.globalCycles = static_cast<uint16_t>(c.globalCycles);
}

// What the board words held after the last instruction. The LED byte is recomputed, and the
// switch words rewritten, only when they can have changed; the board is still read and written
// at every instruction.
struct BoardMirror {
  uint8_t leds;      // the LED byte of the LED words
  uint8_t switches;  // the nibble in the switch words; 0xFF when they must be written again
};

// ---- trace lines: "%x (%2d): " + a nine-character value field + text ----

void prefix(unsigned address, unsigned cycles) {
  putHexWord(static_cast<uint16_t>(address));
  putText(" (");
  putDecField(static_cast<int16_t>(cycles), 2);
  putText("): ");
}
void wordField(uint16_t value) {
  putHexWord(value);
  putText("     ");
}
void blankField() { putText("         "); }
// CR LF, and for the last line of some instructions one more LF.
void lineEnd(bool emptyLine = false) {
  putNewline();
  if (emptyLine) putChar('\n');
}
void traceBlank(unsigned address, unsigned cycles, const char* text, bool emptyLine = false) {
  prefix(address, cycles);
  blankField();
  putText(text);
  lineEnd(emptyLine);
}
void traceWord(unsigned address, unsigned cycles, uint16_t value, const char* text,
               bool emptyLine = false) {
  prefix(address, cycles);
  wordField(value);
  putText(text);
  lineEnd(emptyLine);
}
// A blank field and a text with one word in it.
void traceBlankWith(unsigned address, unsigned cycles, const char* before, uint16_t value,
                    const char* after, bool emptyLine = false) {
  prefix(address, cycles);
  blankField();
  putText(before);
  putHexWord(value);
  putText(after);
  lineEnd(emptyLine);
}

// ---- operands ----

// The value at a location, uncharged (the compares take their operands at no cost).
ENGINE_INLINE uint16_t valueAt(const Run& r, Location at) {
  switch (at.kind) {
    case Location::Register: return r.m.reg[at.where];
    case Location::Memory: return peekWord(r.m, at.where);
    default: return static_cast<uint16_t>(r.constant);
  }
}

// The timing model's cost of a word access: 1 for a register, by parity for memory, 0 for the
// constant.
ENGINE_INLINE uint16_t accessCost(const Run& r, Location at) {
  switch (at.kind) {
    case Location::Register: return costRegister;
    case Location::Memory: return wordCost(static_cast<uint16_t>(r.ws), at.where);
    default: return 0;
  }
}

// The charged accesses.
ENGINE_INLINE uint8_t readByte(Run& r, uint16_t address) {
  r.add(byteCost(static_cast<uint16_t>(r.ws)));
  return r.m.memory[address];
}
ENGINE_INLINE uint16_t readWord(Run& r, Location at) {
  r.add(accessCost(r, at));
  return valueAt(r, at);
}
ENGINE_INLINE void writeWord(Run& r, Location at, uint16_t value) {
  r.add(accessCost(r, at));
  if (at.kind == Location::Register)
    r.m.reg[at.where] = value;
  else
    r.poke(at.where, value);
}

// Works out the operand location of adrsmode, charging the effective-address cycles.
template <bool Trace>
ENGINE_INLINE Location operandLocation(Run& r, uint8_t mode) {
  switch (mode) {
    case modeIndirect:
      r.add(costIndirect);
      if constexpr (Trace)
        traceBlank(r.ip, r.cycles, "Computing effective (indexed or indirect) address");
      return {Location::Memory, r.m.reg[regBx]};
    case modeIndexed:
      r.add(costIndexed);
      if constexpr (Trace)
        traceBlank(r.ip, r.cycles, "Computing effective (indexed or indirect) address");
      return {Location::Memory, static_cast<uint16_t>(r.constant + r.m.reg[regBx])};
    case modeDirect:
      return {Location::Memory, static_cast<uint16_t>(r.constant)};
    case modeImmediate:
      return {Location::Constant, 0};
    default:
      return {Location::Register, mode};
  }
}

// Reads the operand of LOAD, ADD, SUB and GOTO (the immediate constant costs nothing).
template <bool Trace>
ENGINE_INLINE uint16_t readOperand(Run& r, Location at) {
  if (at.kind == Location::Constant) return static_cast<uint16_t>(r.constant);
  const uint16_t value = readWord(r, at);
  if constexpr (Trace) {
    prefix(r.ip, r.cycles);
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

// ---- instructions ----

template <bool Trace>
ENGINE_INLINE void load(Run& r, uint8_t reg, uint8_t mode) {
  const uint16_t value = readOperand<Trace>(r, operandLocation<Trace>(r, mode));
  r.m.reg[reg] = value;
  r.add(costStep);
  if constexpr (Trace)
    traceBlankWith(r.ip, r.cycles, "Storing result (", value, ") into reg.", true);
}

template <bool Trace>
ENGINE_INLINE void store(Run& r, uint8_t reg, uint8_t mode) {
  const Location at = operandLocation<Trace>(r, mode);
  const uint16_t value = r.m.reg[reg];
  r.add(costStep);
  if constexpr (Trace)
    traceBlankWith(r.ip, r.cycles, "Getting register value (", value, ") to store.");
  writeWord(r, at, value);
  if constexpr (Trace) {
    if (at.kind == Location::Register) {
      traceWord(r.ip, r.cycles, value, "Storing into register operand.", true);
    } else if (at.where & 1) {
      prefix(r.ip, r.cycles);
      wordField(value);
      putText("Storing operand to odd memory address (");
      putHexWord(at.where);
      putChar(')');
      lineEnd(true);
    } else {
      prefix(r.ip, r.cycles);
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
ENGINE_INLINE void arithmetic(Run& r, uint8_t reg, uint8_t mode, bool subtract) {
  const uint16_t operand = readOperand<Trace>(r, operandLocation<Trace>(r, mode));
  const uint16_t value = r.m.reg[reg];
  r.add(costRegister);
  if constexpr (Trace) traceWord(r.ip, r.cycles, value, "Reading register operand.");
  const uint16_t result = static_cast<uint16_t>(subtract ? value - operand : value + operand);
  r.add(costStep);
  if constexpr (Trace)
    traceWord(r.ip, r.cycles, result, subtract ? "Computing difference." : "Computing sum.");
  r.m.reg[reg] = result;
  r.add(costRegister);
  if constexpr (Trace) traceWord(r.ip, r.cycles, result, "Writing result to register.");
}

template <bool Trace>
ENGINE_INLINE void compare(Run& r, uint8_t opcode, uint8_t reg, uint8_t mode) {
  static const char* const names[3] = {"IFEQ", "IFLT", "IFGT"};
  static const char* const signs[3] = {"==", " < ", " > "};
  static const char* const taken[3] = {"Values equal, copying ", "op1 < op2, copying ",
                                       "op1 > op2, copying "};
  static const char* const notTaken[3] = {"Values not equal, no transfer.",
                                          "op1 >= op2, no transfer.", "op1 <= op2, no transfer."};
  const unsigned which = opcode - opIfeq;
  const uint16_t target = static_cast<uint16_t>(r.constant);
  const Location at = operandLocation<Trace>(r, mode);
  const uint16_t op2 = valueAt(r, at);
  const uint16_t op1 = r.m.reg[reg];
  r.add(costStep);
  if constexpr (Trace) traceWord(target, r.cycles, op1, "Fetching register operand #1");
  r.add(costStep);
  if constexpr (Trace) traceWord(target, r.cycles, op2, "Fetching register operand #2");
  if (mode >= modeIndirect) {
    printMessage("*** Illegal addressing mode on ");
    printMessage(names[which]);
    printMessage(" instruction!\r\nExecution halted.\r\n");
    r.halted = true;
    return;
  }
  r.add(costStep);
  if constexpr (Trace) {
    prefix(target, r.cycles);
    blankField();
    putText("Comparing operands (");
    putHexWord(op1);
    putText(signs[which]);
    putHexWord(op2);
    putText(").");
    lineEnd();
  }
  const bool condition = which == 0 ? op1 == op2 : which == 1 ? op1 < op2 : op1 > op2;
  if (condition) {
    r.ip = target;
    r.add(costStep);
    if constexpr (Trace) traceBlankWith(target, r.cycles, taken[which], target, " to IP.");
  } else if constexpr (Trace) {
    traceBlank(r.ip, r.cycles, notTaken[which], true);
  }
}

template <bool Trace>
ENGINE_INLINE void jump(Run& r, uint8_t mode) {
  r.ip = readOperand<Trace>(r, operandLocation<Trace>(r, mode));
  r.add(costStep);
  if constexpr (Trace) traceBlank(r.ip, r.cycles, "Copy address to IP");
}

// The messages of HALT, GET and PUT take plain values, so that the step's record never has to
// leave the registers.
void haltMessage(uint16_t ip) {
  printMessage("HALT encountered.  Processing stopped at ");
  putHexWord(ip);
  printMessage(".\r\n");
}

// GET's prompt and line, read by the shell's number rule with default 0000.
uint16_t getValue(bool& inputEnded) {
  printMessage("Input value: ");
  uint16_t code = 0;
  uint16_t value = 0;
  if (char* line = readLine(&code)) {
    value = readArgument(line, 0);
    heapFree(line);
  } else {
    putNewline();  // the input ended in the middle of the prompt's line
    inputEnded = true;
  }
  return value;
}

void putMessage(uint16_t value) {
  printMessage("Output: ");
  putHexWord(value);
  putNewline();
}

ENGINE_INLINE void halt(Run& r) {
  r.ip = (r.ip - 1) & 0xFFFF;
  haltMessage(static_cast<uint16_t>(r.ip));
  r.halted = true;
}

// GET stores at no cost; into the immediate constant it has no lasting effect.
ENGINE_INLINE void get(Run& r, Location at) {
  const uint16_t value = getValue(r.inputEnded);
  switch (at.kind) {
    case Location::Register: r.m.reg[at.where] = value; break;
    case Location::Memory: r.poke(at.where, value); break;
    default: r.constant = value; break;
  }
}

// One instruction on the core state; true when it halted, was refused or met the end of the
// input in GET (haltFlag and inputEnded are then set in the Machine).
template <bool Trace>
ENGINE_INLINE bool execute(Machine& m, BoardMirror& board, Core& core) {
  // sampleSwitches
  const uint8_t nibble = readSwitches();
  if (nibble != board.switches) {
    storeSwitches(m, nibble);
    board.switches = nibble;
  }
  Run r{m, core.ws, core.ip, 0, core.constant, false, false, false};

  const uint8_t byte = readByte(r, static_cast<uint16_t>(r.ip));
  if constexpr (Trace) {
    prefix(r.ip, r.cycles);
    putHexByte(byte);
    putText("       Fetch Opcode");
    lineEnd();
  }
  r.advance(1);
  r.add(costUpdateIp);
  if constexpr (Trace) traceBlank(r.ip, r.cycles, "Update IP");
  const uint8_t opcode = opcodeOf(byte), reg = regOf(byte), mode = modeOf(byte);
  r.add(costDecode);
  if constexpr (Trace) {
    prefix(r.ip, r.cycles);
    putHexByte(opcode);
    putChar(' ');
    putHexByte(reg);
    putChar(' ');
    putHexByte(mode);
    putText(" Decode instruction (opcode, reg, adrsmode)");
    lineEnd();
  }
  if (hasConstant(byte)) {
    r.constant = peekWord(m, static_cast<uint16_t>(r.ip));
    r.add(wordCost(static_cast<uint16_t>(r.ws), static_cast<uint16_t>(r.ip)));
    if constexpr (Trace)
      traceWord(r.ip, r.cycles, static_cast<uint16_t>(r.constant),
                r.ip & 1 ? "Fetching constant from code stream (odd address)."
                         : "Fetching constant from code stream (even address).");
    r.advance(2);
    r.add(costUpdateIp);
    if constexpr (Trace) traceBlank(r.ip, r.cycles, "Update IP by two.");
  }

  switch (opcode) {
    case opLoad: load<Trace>(r, reg, mode); break;
    case opStore:
      if (mode == modeImmediate) {
        printMessage("*** Illegal instruction.  Immediate mode not allowed.\r\n\r\n");
        r.halted = true;
      } else {
        store<Trace>(r, reg, mode);
      }
      break;
    case opAdd: arithmetic<Trace>(r, reg, mode, false); break;
    case opSub: arithmetic<Trace>(r, reg, mode, true); break;
    case opIfeq:
    case opIflt:
    case opIfgt: compare<Trace>(r, opcode, reg, mode); break;
    default:
      switch (reg) {
        case spHalt: halt(r); break;
        case spGoto: jump<Trace>(r, mode); break;
        case spGet: get(r, operandLocation<Trace>(r, mode)); break;
        default: putMessage(valueAt(r, operandLocation<Trace>(r, mode))); break;
      }
  }

  core.ip = r.ip;
  core.constant = r.constant;
  core.cycles = r.cycles;
  // driveLeds
  if (r.boardWordsWritten) {
    board.leds = ledByte(m);
    board.switches = 0xFF;
  }
  writeLeds(board.leds);
  core.globalCycles += r.cycles;
  if (r.halted || r.inputEnded) [[unlikely]] {
    m.haltFlag |= r.halted;
    m.inputEnded |= r.inputEnded;
    return true;
  }
  return false;
}

// The mirror of a machine whose words nobody has looked at yet.
BoardMirror freshMirror(const Machine& m) { return {ledByte(m), 0xFF}; }

}  // namespace

void step(Machine& machine, bool trace) {
  BoardMirror board = freshMirror(machine);
  Core core = coreOf(machine);
  if (trace)
    execute<true>(machine, board, core);
  else
    execute<false>(machine, board, core);
  storeCore(machine, core);
}

uint32_t runInstructionLimit = 0;

namespace {

// The loop of G; Bounded only for the fuzz target's runInstructionLimit.
template <bool Bounded>
void run(Machine& machine) {
  constexpr uint8_t ctrlC = 3;
  BoardMirror board = freshMirror(machine);
  Core core = coreOf(machine);
  unsigned count = machine.instructionCount;
  for (uint32_t left = runInstructionLimit;;) {
    const bool stopped = execute<false>(machine, board, core);
    ++count;
    if (stopped) break;
    if (platform::keyWaiting() && (platform::readKey() & 0xFF) == ctrlC) break;
    if (Bounded && --left == 0) break;
  }
  storeCore(machine, core);
  machine.instructionCount = static_cast<uint16_t>(count);
}

}  // namespace

void runProgram(Machine& machine) {
  if (runInstructionLimit != 0)
    run<true>(machine);
  else
    run<false>(machine);
}
