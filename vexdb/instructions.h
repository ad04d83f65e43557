// Every Vexa instruction described once, by the templates under "the instructions", over an
// execution context; internal to the engine (vexdb/engine.cpp and G's loop, vexdb/engineloop.h).
// The contexts that run the description:
//
//   Stepper  one instruction on the Machine, decoded from its byte: T (with its trace lines),
//            and the instructions of a G run that are not predecoded (engine.cpp);
//   Costing  no machine at all: adds up the cycles that do not depend on run-time values, which
//            become the static cost of a predecoded entry (engine.cpp);
//   Fast     one predecoded instruction inside G's loop, on the loop's registers and counts
//            (engineloop.h).
//
// perform(c, byte) dispatches on a byte known when it runs; performByte<Byte>(c) on one known
// when compiling, bringing in only that instruction's code.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "vexdb/engineio.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"

namespace vexdb::engine {

#define ENGINE_INLINE [[gnu::always_inline]] inline
#define ENGINE_COLD [[gnu::noinline, gnu::cold]]

inline char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// Words of the machine's memory, low byte first; `at` + 1 must not pass FFFF.
ENGINE_INLINE uint16_t load16(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  } else {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
  }
}
ENGINE_INLINE void store16(uint8_t* at, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v, 2);
  } else {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
  }
}

// Where an instruction's operand lives.
struct Location {
  enum Kind : uint8_t { Register, Memory, Constant } kind;
  uint16_t where;  // register number or memory address; unused for the constant
  bool computed;   // a memory address worked out from BX: known only when run
};

// ---- trace lines: "%x (%2d): " + a nine-character value field + text, sent in one piece ----

struct TraceLine {
  char text[128];
  unsigned length = 0;

  void hexByte(unsigned v) {
    text[length++] = hexDigit(v >> 4);
    text[length++] = hexDigit(v);
  }
  void hexWord(unsigned v) {
    hexByte(v >> 8);
    hexByte(v);
  }
  void append(const char* s) {
    const std::size_t n = std::strlen(s);
    std::memcpy(text + length, s, n);
    length += static_cast<unsigned>(n);
  }
  void append(char c) { text[length++] = c; }
  // A signed 16-bit number, right-aligned in two columns.
  void decimal2(int16_t value) {
    char digits[6];
    int n = 0;
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    if (n < 2) append(' ');
    while (n > 0) append(digits[--n]);
  }
  void send(const EngineIo& io) const { io.write(io.context, text, length); }
};

// The trace of one traced step, written through the engine's output.
struct Tracer {
  const EngineIo& io;

  TraceLine lineAt(unsigned address, unsigned cycles) const {
    TraceLine t;
    t.hexWord(address);
    t.append(" (");
    t.decimal2(static_cast<int16_t>(cycles));
    t.append("): ");
    return t;
  }
  // CR LF, and for the last line of some instructions one more LF; then out.
  void send(TraceLine& t, bool emptyLine = false) const {
    t.append("\r\n");
    if (emptyLine) t.append('\n');
    t.send(io);
  }
  void blank(unsigned address, unsigned cycles, const char* text, bool emptyLine = false) const {
    TraceLine t = lineAt(address, cycles);
    t.append("         ");
    t.append(text);
    send(t, emptyLine);
  }
  void word(unsigned address, unsigned cycles, uint16_t value, const char* text,
            bool emptyLine = false) const {
    TraceLine t = lineAt(address, cycles);
    t.hexWord(value);
    t.append("     ");
    t.append(text);
    send(t, emptyLine);
  }
  // A blank field and a text with one word in it.
  void blankWith(unsigned address, unsigned cycles, const char* before, uint16_t value,
                 const char* after, bool emptyLine = false) const {
    TraceLine t = lineAt(address, cycles);
    t.append("         ");
    t.append(before);
    t.hexWord(value);
    t.append(after);
    send(t, emptyLine);
  }
};

// The messages of HALT and of a refused instruction.
void haltMessage(const EngineIo& io, uint16_t ip);
void writeText(const EngineIo& io, const char* text);

// ---- the instructions ----
//
// A context C offers:
//   tracing                 whether trace lines are printed (then ip and cycles are exact, and
//                           c.out is the Tracer)
//   ws, ip, constant        as the timing model and the trace lines see them
//   fetchByte(), fetchWord()   the instruction byte at ip, the word at ip (Stepper, Costing)
//   reg(i), setReg(i, v), loadWord(at), storeWord(at, v)
//   add(n)                  a cost that is the same at every run of the instruction at its address
//   addAccess(at)           the cost of a word access at a location
//   addBranch(n)            the cost of a branch taken
//   jump(target)            IP := target
//   halt(), refuse(message), get(), put(value)

template <class C>
ENGINE_INLINE uint8_t fetchAndDecode(C& c) {
  const uint8_t byte = c.fetchByte();
  c.add(byteCost(static_cast<uint16_t>(c.ws)));
  if constexpr (C::tracing) {
    TraceLine t = c.out.lineAt(c.ip, c.cycles);
    t.hexByte(byte);
    t.append("       Fetch Opcode");
    c.out.send(t);
  }
  c.ip = (c.ip + 1) & 0xFFFF;
  c.add(costUpdateIp);
  if constexpr (C::tracing) c.out.blank(c.ip, c.cycles, "Update IP");
  c.add(costDecode);
  if constexpr (C::tracing) {
    TraceLine t = c.out.lineAt(c.ip, c.cycles);
    t.hexByte(opcodeOf(byte));
    t.append(' ');
    t.hexByte(regOf(byte));
    t.append(' ');
    t.hexByte(modeOf(byte));
    t.append(" Decode instruction (opcode, reg, adrsmode)");
    c.out.send(t);
  }
  if (hasConstant(byte)) {
    c.constant = c.fetchWord();
    c.add(wordCost(static_cast<uint16_t>(c.ws), static_cast<uint16_t>(c.ip)));
    if constexpr (C::tracing)
      c.out.word(c.ip, c.cycles, static_cast<uint16_t>(c.constant),
                 c.ip & 1 ? "Fetching constant from code stream (odd address)."
                          : "Fetching constant from code stream (even address).");
    c.ip = (c.ip + 2) & 0xFFFF;
    c.add(costUpdateIp);
    if constexpr (C::tracing) c.out.blank(c.ip, c.cycles, "Update IP by two.");
  }
  return byte;
}

// Works out the operand location of adrsmode, charging the effective-address cycles.
template <class C>
ENGINE_INLINE Location operandLocation(C& c, uint8_t mode) {
  switch (mode) {
    case modeIndirect:
      c.add(costIndirect);
      if constexpr (C::tracing)
        c.out.blank(c.ip, c.cycles, "Computing effective (indexed or indirect) address");
      return {Location::Memory, c.reg(regBx), true};
    case modeIndexed:
      c.add(costIndexed);
      if constexpr (C::tracing)
        c.out.blank(c.ip, c.cycles, "Computing effective (indexed or indirect) address");
      return {Location::Memory, static_cast<uint16_t>(c.constant + c.reg(regBx)), true};
    case modeDirect:
      return {Location::Memory, static_cast<uint16_t>(c.constant), false};
    case modeImmediate:
      return {Location::Constant, 0, false};
    default:
      return {Location::Register, mode, false};
  }
}

// The value at a location, uncharged (the compares take their operands at no cost).
template <class C>
ENGINE_INLINE uint16_t valueAt(C& c, Location at) {
  switch (at.kind) {
    case Location::Register: return c.reg(at.where);
    case Location::Memory: return c.loadWord(at);
    default: return static_cast<uint16_t>(c.constant);
  }
}

// Reads the operand of LOAD, ADD, SUB and GOTO (the immediate constant costs nothing).
template <class C>
ENGINE_INLINE uint16_t readOperand(C& c, Location at) {
  if (at.kind == Location::Constant) return static_cast<uint16_t>(c.constant);
  c.addAccess(at);
  const uint16_t value = valueAt(c, at);
  if constexpr (C::tracing) {
    TraceLine t = c.out.lineAt(c.ip, c.cycles);
    t.hexWord(value);
    t.append("     Reading value from ");
    if (at.kind == Location::Register) {
      t.append("a register.");
    } else {
      t.append(at.where & 1 ? "odd address (" : "even address (");
      t.hexWord(at.where);
      t.append(").");
    }
    c.out.send(t);
  }
  return value;
}

template <class C>
ENGINE_INLINE void load(C& c, uint8_t reg, uint8_t mode) {
  const uint16_t value = readOperand(c, operandLocation(c, mode));
  c.setReg(reg, value);
  c.add(costStep);
  if constexpr (C::tracing)
    c.out.blankWith(c.ip, c.cycles, "Storing result (", value, ") into reg.", true);
}

template <class C>
ENGINE_INLINE void store(C& c, uint8_t reg, uint8_t mode) {
  if (mode == modeImmediate) {
    c.refuse("*** Illegal instruction.  Immediate mode not allowed.\r\n\r\n");
    return;
  }
  const Location at = operandLocation(c, mode);
  const uint16_t value = c.reg(reg);
  c.add(costStep);
  if constexpr (C::tracing)
    c.out.blankWith(c.ip, c.cycles, "Getting register value (", value, ") to store.");
  c.addAccess(at);
  if (at.kind == Location::Register)
    c.setReg(at.where, value);
  else
    c.storeWord(at, value);
  if constexpr (C::tracing) {
    if (at.kind == Location::Register) {
      c.out.word(c.ip, c.cycles, value, "Storing into register operand.", true);
    } else if (at.where & 1) {
      TraceLine t = c.out.lineAt(c.ip, c.cycles);
      t.hexWord(value);
      t.append("     Storing operand to odd memory address (");
      t.hexWord(at.where);
      t.append(')');
      c.out.send(t, true);
    } else {
      TraceLine t = c.out.lineAt(c.ip, c.cycles);
      t.append("         Storing operand (");
      t.hexWord(value);
      t.append(") to even address in memory (");
      t.hexWord(at.where);
      t.append(')');
      c.out.send(t, true);
    }
  }
}

template <class C>
ENGINE_INLINE void arithmetic(C& c, uint8_t reg, uint8_t mode, bool subtract) {
  const uint16_t operand = readOperand(c, operandLocation(c, mode));
  const uint16_t value = c.reg(reg);
  c.add(costRegister);
  if constexpr (C::tracing) c.out.word(c.ip, c.cycles, value, "Reading register operand.");
  const uint16_t result = static_cast<uint16_t>(subtract ? value - operand : value + operand);
  c.add(costStep);
  if constexpr (C::tracing)
    c.out.word(c.ip, c.cycles, result, subtract ? "Computing difference." : "Computing sum.");
  c.setReg(reg, result);
  c.add(costRegister);
  if constexpr (C::tracing) c.out.word(c.ip, c.cycles, result, "Writing result to register.");
}

template <class C>
ENGINE_INLINE void compare(C& c, uint8_t opcode, uint8_t reg, uint8_t mode) {
  static const char* const refusals[3] = {
      "*** Illegal addressing mode on IFEQ instruction!\r\nExecution halted.\r\n",
      "*** Illegal addressing mode on IFLT instruction!\r\nExecution halted.\r\n",
      "*** Illegal addressing mode on IFGT instruction!\r\nExecution halted.\r\n"};
  static const char* const signs[3] = {"==", " < ", " > "};
  static const char* const taken[3] = {"Values equal, copying ", "op1 < op2, copying ",
                                       "op1 > op2, copying "};
  static const char* const notTaken[3] = {"Values not equal, no transfer.",
                                          "op1 >= op2, no transfer.", "op1 <= op2, no transfer."};
  const unsigned which = opcode - opIfeq;
  const uint16_t target = static_cast<uint16_t>(c.constant);
  const Location at = operandLocation(c, mode);
  const uint16_t op2 = valueAt(c, at);
  const uint16_t op1 = c.reg(reg);
  c.add(costStep);
  if constexpr (C::tracing) c.out.word(target, c.cycles, op1, "Fetching register operand #1");
  c.add(costStep);
  if constexpr (C::tracing) c.out.word(target, c.cycles, op2, "Fetching register operand #2");
  if (mode >= modeIndirect) {
    c.refuse(refusals[which]);
    return;
  }
  c.add(costStep);
  if constexpr (C::tracing) {
    TraceLine t = c.out.lineAt(target, c.cycles);
    t.append("         Comparing operands (");
    t.hexWord(op1);
    t.append(signs[which]);
    t.hexWord(op2);
    t.append(").");
    c.out.send(t);
  }
  const bool condition = which == 0 ? op1 == op2 : which == 1 ? op1 < op2 : op1 > op2;
  if (condition) {
    c.jump(target);
    c.addBranch(costStep);
    if constexpr (C::tracing) c.out.blankWith(target, c.cycles, taken[which], target, " to IP.");
  } else if constexpr (C::tracing) {
    c.out.blank(c.ip, c.cycles, notTaken[which], true);
  }
}

template <class C>
ENGINE_INLINE void jump(C& c, uint8_t mode) {
  c.jump(readOperand(c, operandLocation(c, mode)));
  c.add(costStep);
  if constexpr (C::tracing) c.out.blank(c.ip, c.cycles, "Copy address to IP");
}

// GET stores at no cost; into the immediate constant it has no lasting effect.
template <class C>
ENGINE_INLINE void get(C& c, uint8_t mode) {
  const Location at = operandLocation(c, mode);
  const uint16_t value = c.get();
  switch (at.kind) {
    case Location::Register: c.setReg(at.where, value); break;
    case Location::Memory: c.storeWord(at, value); break;
    default: c.constant = value; break;
  }
}

template <class C>
ENGINE_INLINE void put(C& c, uint8_t mode) {
  c.put(valueAt(c, operandLocation(c, mode)));
}

// HALT puts a one-byte HALT's own address back in IP.
template <class C>
ENGINE_INLINE void halt(C& c) {
  c.ip = (c.ip - 1) & 0xFFFF;
  c.halt();
}

// The instruction after its fetch and decode.
template <class C>
ENGINE_INLINE void perform(C& c, uint8_t byte) {
  const uint8_t opcode = opcodeOf(byte), reg = regOf(byte), mode = modeOf(byte);
  switch (opcode) {
    case opLoad: load(c, reg, mode); break;
    case opStore: store(c, reg, mode); break;
    case opAdd: arithmetic(c, reg, mode, false); break;
    case opSub: arithmetic(c, reg, mode, true); break;
    case opIfeq:
    case opIflt:
    case opIfgt: compare(c, opcode, reg, mode); break;
    default:
      switch (reg) {
        case spHalt: halt(c); break;
        case spGoto: jump(c, mode); break;
        case spGet: get(c, mode); break;
        default: put(c, mode); break;
      }
  }
}

// The same for an instruction byte known when compiling: only its own instruction's code is
// brought in (G's loop has one handler per byte).
template <uint8_t Byte, class C>
ENGINE_INLINE void performByte(C& c) {
  constexpr uint8_t opcode = opcodeOf(Byte), reg = regOf(Byte), mode = modeOf(Byte);
  if constexpr (opcode == opLoad) {
    load(c, reg, mode);
  } else if constexpr (opcode == opStore) {
    store(c, reg, mode);
  } else if constexpr (opcode == opAdd || opcode == opSub) {
    arithmetic(c, reg, mode, opcode == opSub);
  } else if constexpr (isCompare(opcode)) {
    compare(c, opcode, reg, mode);
  } else if constexpr (reg == spHalt) {
    halt(c);
  } else if constexpr (reg == spGoto) {
    jump(c, mode);
  } else if constexpr (reg == spGet) {
    get(c, mode);
  } else {
    put(c, mode);
  }
}

}  // namespace vexdb::engine
