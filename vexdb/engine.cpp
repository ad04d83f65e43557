// The execution engine. Every instruction is described once, by the templates under "the
// instructions", over an execution context; three contexts run that description:
//
//   Stepper  one instruction on the Machine, decoded from its byte: T (with its trace lines),
//            and the instructions of a G run that are not predecoded;
//   Costing  no machine at all: adds up the cycles that do not depend on run-time values, which
//            become the static cost of a predecoded entry;
//   Fast     one predecoded instruction inside G's loop, on the loop's registers and counts.
//
// G predecodes lazily: each address gets an entry (its handler, the entry where the run goes
// on, the constant, the static cycles and count) the first time the
// run reaches it. Handlers are specialised per instruction byte and dispatched by computed goto
// where the compiler has it (a switch otherwise): a handler runs its instruction, adds the
// entry's counts and jumps to the next entry's handler. A `goto constant` after an instruction
// is folded into that instruction's entry. G's loop runs in stretches of about a millisecond
// and returns between them, so that the key poll (and the page's turn) happens outside it;
// GET, which waits for its line, is run between stretches too.
//
// Stores look up one 16-bit guard word: bytes covered by entries, the board words FFE0-FFFF and
// the wrap byte FFFF send the store to a slow path, which brings exactly the entries covering a
// changed byte up to date, reports an LED change and keeps the switch words exact. A store into
// the LED words over no code changes its LED bit on the way. Code that reaches into the switch
// words FFF8-FFFF or wraps from FFFF to 0000 is left to the Stepper, every time it runs.
//
// The switch words are read lazily, with the results of sampling before every instruction:
// they are sampled before an instruction that reads them (a direct operand in FFF7-FFFE, a
// computed one found there when it runs, code in them), before a store into them (so that the
// bytes it leaves hold the sample), and at the end of the run, unless the last instruction
// stored into them. A mark that changes whenever the switches may have (the board's status byte)
// saves the sampling call while it keeps its value.
#include "vexdb/engine.h"

#include <bit>
#include <cstring>

#include "vexdb/engineio.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#define ENGINE_COMPUTED_GOTO 1
#else
#define ENGINE_COMPUTED_GOTO 0
#endif

namespace {

#define ENGINE_INLINE [[gnu::always_inline]] inline
#define ENGINE_COLD [[gnu::noinline, gnu::cold]]

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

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
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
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

ENGINE_COLD void haltMessage(const EngineIo& io, uint16_t ip) {
  TraceLine t;
  t.append("HALT encountered.  Processing stopped at ");
  t.hexWord(ip);
  t.append(".\r\n");
  t.send(io);
}

ENGINE_COLD void writeText(const EngineIo& io, const char* text) {
  io.write(io.context, text, static_cast<unsigned>(std::strlen(text)));
}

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

// ---- G's predecoded entries ----

struct Entry {
  uintptr_t handler;    // threaded dispatch: a label's address; portable: a handler number
  const Entry* next;    // where the run goes on unless the instruction jumps (past a folded
                        // goto: its target)
  uint64_t account;     // static cycles << 32 | instructions, up to next
  uint16_t constant;
  uint16_t ownCost;     // static cycles of the instruction alone
  uint8_t count;        // instructions up to next: 1, or 2 with a folded goto
  uint8_t span;         // bytes covered, the folded goto's included; 0 when not predecoded
  uint8_t byte;         // the instruction byte
  bool listed;          // in Predecode::decoded
};
static_assert(sizeof(Entry) <= 32, "an entry is a power of two bytes: entries[ip] is a shift");

// The handlers of the two dispatches: the threaded loop's label addresses, or the portable
// loop's numbers (the byte's own number for its handler).
struct Handlers {
  const uintptr_t* byByte;    // [256]
  const uintptr_t* sampling;  // [256], for the bytes of the direct mode: the switch words
                              // sampled first
  uintptr_t decode;           // not decoded yet
  uintptr_t generic;          // the Stepper runs it
  uintptr_t sample;           // code in the switch words: sampled first, then its byte's handler
};

constexpr unsigned staleMark = 0x100;  // never a mark's value: the switch words must be written
const std::atomic<uint8_t> noMark{0};  // the mark of an EngineIo without one

// The state of G's predecoding and of the run, one for the program: the entries last one run
// (every run starts with no entry decoded, since the shell may have changed memory in between).
struct Predecode {
  Entry entries[65536];
  // Per byte: how many entries cover it, plus 1 for the board words FFE0-FFFF; one more byte so
  // that the 16-bit look-up at FFFF stays inside. A store goes the slow way when either of its
  // two bytes counts.
  uint8_t guard[65536 + 1];
  uint16_t decoded[65536];  // the addresses of the entries decoded since the last reset
  unsigned decodedCount;
  const Handlers* handlers;  // what the entries hold; nullptr: nothing yet
  bool resetPending;

  Machine* machine;
  const EngineIo* io;
  const std::atomic<uint8_t>* mark;  // io's switchesMark, or noMark
  unsigned lastMark;     // the mark when the switch words were last sampled; staleMark: unknown
  uint32_t executedBefore;  // instructions of the run before the current stretch
  uint32_t switchStoreAt;   // the last instruction of the run that stored into the switch words
  bool switchStored;
  bool fold;             // fold gotos (not under an instruction limit, which counts each one)
  uint8_t leds;          // the LED byte last reported
  uint64_t oddExtra;     // WS + 1 in the cycles half: the odd part of a computed access

  bool costsReady;
  uint16_t costWaitStates;
  uint16_t cost[256][2][2];  // static cycles by byte, parity of the constant's address and of the constant
};
Predecode predecode;

// ---- the switch and LED words ----

bool recheckCovering(Predecode& p, unsigned first, unsigned last);

// The switch words as sampling before instruction `index` of the run leaves them, with the
// entries of code in them brought up to date.
ENGINE_COLD void sampleSwitchWords(Predecode& p, uint32_t index) {
  const unsigned mark = p.mark->load(std::memory_order_relaxed);
  if (mark == p.lastMark) return;
  Machine& m = *p.machine;
  uint8_t before[8];
  std::memcpy(before, &m.memory[switchWordsAddress], 8);
  storeSwitches(m, p.io->switches(p.io->context, index));
  p.lastMark = p.io->switchesMark ? mark : staleMark;
  unsigned first = 8, last = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned at = switchWordsAddress + i;
    if (before[i] != m.memory[at] && p.guard[at] > 1) {
      if (first == 8) first = i;
      last = i;
    }
  }
  if (first != 8) recheckCovering(p, switchWordsAddress + first, switchWordsAddress + last);
}

ENGINE_INLINE void sampleIfStale(Predecode& p, uint32_t index) {
  if (p.mark->load(std::memory_order_relaxed) != p.lastMark) [[unlikely]]
    sampleSwitchWords(p, index);
}

ENGINE_COLD void reportLeds(Predecode& p, uint8_t leds) {
  p.leds = leds;
  p.io->leds(p.io->context, leds);
}

// A byte written into the LED words: bit 0 of an even one is an LED.
ENGINE_INLINE uint8_t withLedByte(uint8_t leds, unsigned at, uint8_t value) {
  const unsigned offset = at - ledWordsAddress;
  if (offset >= 16 || (offset & 1) != 0) return leds;
  const unsigned bit = 1u << (offset / 2);
  return static_cast<uint8_t>((value & 1) ? leds | bit : leds & ~bit);
}

// A word read at FFF7-FFFF: it touches the switch words (and at FFFF wraps to 0000).
ENGINE_COLD uint16_t readTop(Predecode& p, uint16_t address, uint32_t index) {
  sampleSwitchWords(p, index);
  return peekWord(*p.machine, address);
}

// ---- the costs of entries ----

// The cycles of a run of the instruction that do not depend on run-time values.
struct Costing {
  static constexpr bool tracing = false;
  unsigned ws, ip, constant, cycles;
  uint8_t byte;

  uint8_t fetchByte() const { return byte; }
  uint16_t fetchWord() const { return static_cast<uint16_t>(constant); }
  uint16_t reg(unsigned) const { return 0; }
  void setReg(unsigned, uint16_t) {}
  uint16_t loadWord(Location) const { return 0; }
  void storeWord(Location, uint16_t) {}
  void add(unsigned n) { cycles += n; }
  // A computed address is charged as even here; Fast adds the odd part when it runs.
  void addAccess(Location at) {
    if (at.kind == Location::Register)
      cycles += costRegister;
    else if (at.kind == Location::Memory)
      cycles += at.computed ? byteCost(static_cast<uint16_t>(ws))
                            : wordCost(static_cast<uint16_t>(ws), at.where);
  }
  void addBranch(unsigned) {}
  void jump(unsigned) {}
  void halt() {}
  void refuse(const char*) {}
  uint16_t get() { return 0; }
  void put(uint16_t) {}
};

void prepareCosts(Predecode& p, uint16_t ws) {
  if (p.costsReady && p.costWaitStates == ws) return;
  for (unsigned byte = 0; byte < 256; ++byte)
    for (unsigned ipParity = 0; ipParity < 2; ++ipParity)
      for (unsigned constantParity = 0; constantParity < 2; ++constantParity) {
        // The constant sits right after the byte, so its parity is the opposite of the byte's.
        Costing c{ws, ipParity ? 0x0100u : 0x0101u, 0x2000u + constantParity, 0,
                  static_cast<uint8_t>(byte)};
        perform(c, fetchAndDecode(c));
        p.cost[byte][ipParity][constantParity] = static_cast<uint16_t>(c.cycles);
      }
  p.costWaitStates = ws;
  p.costsReady = true;
}

uint16_t staticCost(const Predecode& p, uint8_t byte, unsigned address, uint16_t constant) {
  return p.cost[byte][(address + 1) & 1][constant & 1];
}

// ---- decoding and keeping entries in step with memory ----

// A goto with the immediate mode after these is folded into their entry: they do not jump
// always and never stop the run on their own.
constexpr bool foldsGoto(uint8_t byte) {
  switch (kindOf(byte)) {
    case kindHalt:
    case kindGoto:
    case kindGet: return false;
    case kindStore: return modeOf(byte) != modeImmediate;
    case kindIfeq:
    case kindIflt:
    case kindIfgt: return modeOf(byte) < modeIndirect;
    default: return true;
  }
}
constexpr uint8_t gotoImmediate = encodeInstruction(opSpecial, spGoto, modeImmediate);

// How an entry runs its direct operand: plainly, after sampling the switch words (FFF7-FFFE),
// or in the Stepper (FFFF, whose word wraps).
enum class Operand : uint8_t { plain, sampled, stepped };
constexpr Operand operandOf(uint8_t byte, uint16_t constant) {
  if (modeOf(byte) != modeDirect || constant < switchWordsAddress - 1) return Operand::plain;
  return constant == 0xFFFF ? Operand::stepped : Operand::sampled;
}

void listEntry(Predecode& p, Entry& e, unsigned address) {
  if (e.listed) return;
  e.listed = true;
  p.decoded[p.decodedCount++] = static_cast<uint16_t>(address);
}

// Decodes the entry at the address: a predecoded one unless its bytes wrap past FFFF or its
// direct operand is the word at FFFF; then the Stepper runs it.
ENGINE_COLD void decodeEntry(Predecode& p, unsigned address) {
  const Machine& m = *p.machine;
  Entry& e = p.entries[address];
  const uint8_t byte = m.memory[address];
  const unsigned length = instructionLength(byte);
  listEntry(p, e, address);
  e.byte = byte;
  e.span = 0;
  e.constant = hasConstant(byte) ? peekWord(m, static_cast<uint16_t>(address + 1)) : 0;
  const Operand operand = operandOf(byte, e.constant);
  if (address + length > 0x10000 || operand == Operand::stepped) {
    e.handler = p.handlers->generic;
    return;
  }
  e.ownCost = staticCost(p, byte, address, e.constant);
  unsigned cost = e.ownCost, count = 1, span = length, next = address + length;
  if (p.fold && foldsGoto(byte) && next + 3 <= 0x10000 && m.memory[next] == gotoImmediate) {
    const uint16_t target = peekWord(m, static_cast<uint16_t>(next + 1));
    cost += staticCost(p, gotoImmediate, next, target);
    count = 2;
    span += 3;
    next = target;
  }
  e.next = &p.entries[next & 0xFFFF];
  e.count = static_cast<uint8_t>(count);
  e.account = static_cast<uint64_t>(cost & 0xFFFF) << 32 | count;
  e.span = static_cast<uint8_t>(span);
  if (address + span > switchWordsAddress)
    e.handler = p.handlers->sample;
  else if (operand == Operand::sampled)
    e.handler = p.handlers->sampling[byte];
  else
    e.handler = p.handlers->byByte[byte];
  for (unsigned i = 0; i < span; ++i) ++p.guard[address + i];
}

void dropEntry(Predecode& p, unsigned address) {
  Entry& e = p.entries[address];
  for (unsigned i = 0; i < e.span; ++i) --p.guard[address + i];
  e.span = 0;
  e.handler = p.handlers->decode;  // the other fields stay: a running handler may still read them
}

// The longest span: an instruction with a constant and a folded goto.
constexpr unsigned longestSpan = 6;

// The bytes first-last changed under the entries covering them. An entry whose instruction
// byte and folded goto stay takes a new constant or goto target in place when its static cycles
// and the way it runs its operand stay the same (a direct operand's address may change parity);
// any other change drops it. True when an entry was dropped.
bool recheckCovering(Predecode& p, unsigned first, unsigned last) {
  const Machine& m = *p.machine;
  bool dropped = false;
  const unsigned from = first >= longestSpan - 1 ? first - (longestSpan - 1) : 0;
  for (unsigned x = from; x <= last; ++x) {
    Entry& e = p.entries[x];
    if (e.span == 0 || x + e.span <= first) continue;
    const unsigned length = instructionLength(e.byte);
    bool keep = m.memory[x] == e.byte;
    if (keep && length == 3) {
      const uint16_t constant = peekWord(m, static_cast<uint16_t>(x + 1));
      keep = staticCost(p, e.byte, x, constant) == e.ownCost &&
             operandOf(e.byte, constant) == operandOf(e.byte, e.constant);
      if (keep) e.constant = constant;
    }
    if (keep && e.count == 2) {
      const unsigned at = x + length;
      const uint16_t target = peekWord(m, static_cast<uint16_t>(at + 1));
      keep = m.memory[at] == gotoImmediate &&
             staticCost(p, gotoImmediate, at, target) ==
                 static_cast<uint16_t>((e.account >> 32) - e.ownCost);
      if (keep) e.next = &p.entries[target];
    }
    if (!keep) {
      dropEntry(p, x);
      dropped = true;
    }
  }
  return dropped;
}

// Whether entries cover the byte (the board words count one more).
ENGINE_INLINE bool coveredByEntries(const Predecode& p, unsigned byteAddress) {
  return p.guard[byteAddress] > (byteAddress >= ledWordsAddress ? 1 : 0);
}

// A word store whose guard counts, as instruction `index` of the run makes it: the switch words
// sampled first when it touches them, the LEDs reported when it changes them, and the entries
// covering a changed byte brought up to date. True when an entry was dropped.
ENGINE_COLD bool slowStore(Predecode& p, uint16_t address, uint16_t value, uint32_t index) {
  Machine& m = *p.machine;
  const uint16_t second = static_cast<uint16_t>(address + 1);
  const uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  if (address >= switchWordsAddress - 1) {
    sampleSwitchWords(p, index);
    p.lastMark = staleMark;
    p.switchStoreAt = index;
    p.switchStored = true;
  }
  const bool lowChanged = m.memory[address] != low, highChanged = m.memory[second] != high;
  pokeWord(m, address, value);
  if (address >= ledWordsAddress - 1 && address < ledWordsAddress + 16) {
    const uint8_t leds = withLedByte(withLedByte(p.leds, address, low), second, high);
    if (leds != p.leds) reportLeds(p, leds);
  }
  const bool firstCode = lowChanged && coveredByEntries(p, address);
  const bool secondCode = highChanged && coveredByEntries(p, second);
  if (second == 0) {  // the word at FFFF: two places
    const bool dropped = firstCode && recheckCovering(p, address, address);
    return (secondCode && recheckCovering(p, 0, 0)) || dropped;
  }
  if (!firstCode && !secondCode) return false;
  return recheckCovering(p, firstCode ? address : second, secondCode ? second : address);
}

// ---- the Stepper: one instruction on the Machine ----

template <bool Trace>
struct Stepper {
  static constexpr bool tracing = Trace;
  Machine& m;
  const EngineIo& io;
  Predecode* code;  // the entries of the G run to keep in step with stores, or nullptr
  uint32_t index;   // the instruction's number in the G run
  unsigned ws, ip, constant, cycles = 0;
  Tracer out{io};
  bool stopped = false;
  bool inputEnded = false;

  uint8_t fetchByte() const { return m.memory[ip]; }
  uint16_t fetchWord() const { return peekWord(m, static_cast<uint16_t>(ip)); }
  uint16_t reg(unsigned i) const { return m.reg[i]; }
  void setReg(unsigned i, uint16_t v) { m.reg[i] = v; }
  uint16_t loadWord(Location at) const { return peekWord(m, at.where); }
  void storeWord(Location at, uint16_t v) {
    if (code)
      slowStore(*code, at.where, v, index);
    else
      pokeWord(m, at.where, v);
  }
  void add(unsigned n) { cycles += n; }
  void addAccess(Location at) {
    if (at.kind == Location::Register)
      cycles += costRegister;
    else if (at.kind == Location::Memory)
      cycles += wordCost(static_cast<uint16_t>(ws), at.where);
  }
  void addBranch(unsigned n) { cycles += n; }
  void jump(unsigned target) { ip = target; }
  void halt() {
    haltMessage(io, static_cast<uint16_t>(ip));
    stopped = true;
  }
  void refuse(const char* message) {
    writeText(io, message);
    stopped = true;
  }
  uint16_t get() {
    const int32_t value = io.get(io.context);
    inputEnded |= value < 0;
    return value < 0 ? 0 : static_cast<uint16_t>(value);
  }
  void put(uint16_t value) { io.put(io.context, value); }
};

// One instruction at IP; its cycles go to instructionCycles (and are returned), not yet to
// globalCycles.
template <bool Trace>
unsigned stepInstruction(Machine& m, const EngineIo& io, Predecode* code, uint32_t index) {
  Stepper<Trace> c{m, io, code, index, m.waitStates, m.ip, m.constant};
  perform(c, fetchAndDecode(c));
  m.ip = static_cast<uint16_t>(c.ip);
  m.constant = static_cast<uint16_t>(c.constant);
  m.instructionCycles = static_cast<uint16_t>(c.cycles);
  m.haltFlag |= c.stopped;
  m.inputEnded |= c.inputEnded;
  return c.cycles;
}

// An instruction of a G run that is not predecoded: the switch words sampled first, its stores
// kept in step with the entries.
ENGINE_COLD unsigned stepInRun(Predecode& p, uint32_t index) {
  sampleSwitchWords(p, index);
  return stepInstruction<false>(*p.machine, *p.io, &p, index);
}

// ---- Fast: one predecoded instruction in G's loop ----

// The loop's state, held in registers from one entry to the next: every handler is inlined
// into the loop, and no call out of line takes the state's address.
struct Hot {
  // AX BX CX DX, as four scalars (an array of four 16-bit words GCC would keep as one 64-bit
  // value, packed and unpacked at every entry).
  unsigned ax, bx, cx, dx;
  uint64_t acc;  // cycles << 32 | instructions, of the stretch

  ENGINE_INLINE unsigned& r(unsigned i) { return i == 0 ? ax : i == 1 ? bx : i == 2 ? cx : dx; }
};

// Why a handler leaves the loop.
struct Exit {
  enum Why : uint8_t { stopped, get } why;
  bool written;        // the stopping message is out already (the Stepper's)
  uint16_t ip;         // where IP is left
  uint16_t cycles;     // of the instruction that stopped the run
  const char* refusal; // the message of a refused instruction; nullptr for HALT
};

struct Fast {
  static constexpr bool tracing = false;
  Hot& h;
  Predecode& p;
  uint8_t* const memory;
  unsigned ip;  // past the instruction; a jump's target
  unsigned constant;
  uint64_t extra = 0;  // cycles (high half) known only when run: odd computed addresses, a branch
  const char* refusal = nullptr;
  bool codeChanged = false;
  bool jumped = false;
  bool stopped = false;

  ENGINE_INLINE uint32_t index() const {
    return p.executedBefore + static_cast<uint32_t>(h.acc);
  }
  ENGINE_INLINE uint16_t reg(unsigned i) const { return static_cast<uint16_t>(h.r(i)); }
  ENGINE_INLINE void setReg(unsigned i, uint16_t v) { h.r(i) = v; }
  // A direct operand in FFF7-FFFE was sampled for by the entry's handler; FFFF is stepped.
  ENGINE_INLINE uint16_t loadWord(Location at) {
    if (at.computed && at.where >= switchWordsAddress - 1) [[unlikely]]
      return readTop(p, at.where, index());
    return load16(memory + at.where);
  }
  ENGINE_INLINE void storeWord(Location at, uint16_t v) {
    const uint16_t a = at.where;
    uint16_t guard;
    std::memcpy(&guard, &p.guard[a], 2);
    if (guard == 0) [[likely]] {
      store16(memory + a, v);  // a < FFFF here: the wrap byte always counts
    } else if (guard == 0x0101 && static_cast<unsigned>(a - ledWordsAddress) < 15) {
      // Both bytes in the LED words, no entry covering them: one LED, the one of the even byte.
      store16(memory + a, v);
      const unsigned offset = a - ledWordsAddress;
      const unsigned bit = 1u << ((offset + 1) / 2);
      const unsigned on = (offset & 1 ? v >> 8 : v) & 1;
      const uint8_t leds = static_cast<uint8_t>(on ? p.leds | bit : p.leds & ~bit);
      if (leds != p.leds) {
        p.leds = leds;
        p.io->leds(p.io->context, leds);
      }
    } else {
      codeChanged |= slowStore(p, a, v, index());
    }
  }
  ENGINE_INLINE void add(unsigned) {}
  ENGINE_INLINE void addAccess(Location at) {
    if (at.kind == Location::Memory && at.computed) extra += (at.where & 1) ? p.oddExtra : 0;
  }
  ENGINE_INLINE void addBranch(unsigned n) { extra += static_cast<uint64_t>(n) << 32; }
  ENGINE_INLINE void jump(unsigned target) {
    ip = target;
    jumped = true;
  }
  ENGINE_INLINE void halt() { stopped = true; }
  ENGINE_INLINE void refuse(const char* message) {
    refusal = message;
    stopped = true;
  }
  ENGINE_INLINE uint16_t get() { return 0; }  // never: GET leaves the loop (runEntry)
  ENGINE_INLINE void put(uint16_t value) { p.io->put(p.io->context, value); }
};

// The counts of an instruction alone, with its run-time cycles.
ENGINE_INLINE uint64_t ownAccount(const Entry* e, uint64_t extra) {
  return (static_cast<uint64_t>(e->ownCost) << 32 | 1) + extra;
}

// One predecoded instruction (and a folded goto): runs it, adds its counts, moves e on. False
// when the run leaves the loop here (the reason in x). Sampling: its direct operand is in the
// switch words.
template <uint8_t Byte, bool Sampling = false>
ENGINE_INLINE bool runEntry(Hot& h, const Entry*& e, Predecode& p, uint8_t* memory, Exit& x) {
  const unsigned address = static_cast<unsigned>(e - p.entries);
  if constexpr (Sampling) sampleIfStale(p, p.executedBefore + static_cast<uint32_t>(h.acc));
  if constexpr (kindOf(Byte) == kindGet) {
    // GET waits for its line: it runs between stretches.
    x.why = Exit::get;
    x.ip = static_cast<uint16_t>(address);
    return false;
  }
  Fast c{h, p, memory, (address + instructionLength(Byte)) & 0xFFFF, e->constant};
  performByte<Byte>(c);
  if (c.stopped) [[unlikely]] {
    h.acc += ownAccount(e, c.extra);
    x = {Exit::stopped, false, static_cast<uint16_t>(c.ip),
         static_cast<uint16_t>(e->ownCost + (c.extra >> 32)), c.refusal};
    return false;
  }
  // (No likelihood hints here: where a condition folds away, GCC would leave its hint on the
  // path that remains.)
  if (c.jumped) {
    h.acc += ownAccount(e, c.extra);
    e = &p.entries[c.ip];
  } else if (c.codeChanged && e->count == 2) {
    // The folded goto may be what changed: it runs from its bytes.
    h.acc += ownAccount(e, c.extra);
    e = &p.entries[c.ip];
  } else {
    h.acc += e->account + c.extra;
    e = e->next;
  }
  return true;
}

ENGINE_INLINE void saveRegisters(Machine& m, const Hot& h) {
  m.reg[0] = static_cast<uint16_t>(h.ax);
  m.reg[1] = static_cast<uint16_t>(h.bx);
  m.reg[2] = static_cast<uint16_t>(h.cx);
  m.reg[3] = static_cast<uint16_t>(h.dx);
}

// An entry the Stepper runs (GET leaves the loop instead).
ENGINE_INLINE bool runGeneric(Hot& h, const Entry*& e, Predecode& p, Exit& x) {
  Machine& m = *p.machine;
  const uint16_t address = static_cast<uint16_t>(e - p.entries);
  if (kindOf(m.memory[address]) == kindGet) {
    x.why = Exit::get;
    x.ip = address;
    return false;
  }
  saveRegisters(m, h);
  m.ip = address;
  const unsigned cycles = stepInRun(p, p.executedBefore + static_cast<uint32_t>(h.acc));
  h.ax = m.reg[0];
  h.bx = m.reg[1];
  h.cx = m.reg[2];
  h.dx = m.reg[3];
  h.acc += static_cast<uint64_t>(cycles) << 32 | 1;
  if (m.haltFlag) {
    x = {Exit::stopped, true, m.ip, static_cast<uint16_t>(cycles), nullptr};
    return false;
  }
  e = &p.entries[m.ip];
  return true;
}

// How a stretch of the loop ended.
struct Stretch {
  enum End : uint8_t { spent, get, stopped } end;
  uint32_t executed;
  uint16_t lastCycles;  // of the instruction that stopped the run
};

// The start and end of a stretch: the loop's state from and back to the Machine.
ENGINE_INLINE Hot enterStretch(const Machine& m) {
  return {m.reg[0], m.reg[1], m.reg[2], m.reg[3], 0};
}
ENGINE_INLINE Stretch leaveStretch(Predecode& p, const Hot& h, uint16_t ip, Stretch::End end,
                                   uint16_t lastCycles) {
  Machine& m = *p.machine;
  saveRegisters(m, h);
  m.ip = ip;
  m.globalCycles = static_cast<uint16_t>(m.globalCycles + (h.acc >> 32));
  return {end, static_cast<uint32_t>(h.acc), lastCycles};
}
// (The state by value: its address taken, it would live on the stack throughout the loop.)
ENGINE_COLD Stretch leaveStopped(Predecode& p, Hot h, Exit x) {
  if (x.why == Exit::get) return leaveStretch(p, h, x.ip, Stretch::get, 0);
  if (!x.written) {
    if (x.refusal)
      writeText(*p.io, x.refusal);
    else
      haltMessage(*p.io, x.ip);
    p.machine->haltFlag = true;
  }
  return leaveStretch(p, h, x.ip, Stretch::stopped, x.cycles);
}

// Makes the entries hold this dispatch's handlers, all of them undecoded: at the start of a
// run only those decoded in the last one are reset.
ENGINE_COLD void takeHandlers(Predecode& p, const Handlers& handlers) {
  if (p.handlers != &handlers) {
    p.handlers = &handlers;
    for (Entry& e : p.entries) {
      e.handler = handlers.decode;
      e.span = 0;
      e.listed = false;
    }
    p.decodedCount = 0;
  } else {
    for (unsigned i = 0; i < p.decodedCount; ++i) {
      Entry& e = p.entries[p.decoded[i]];
      e.handler = handlers.decode;
      e.span = 0;
      e.listed = false;
    }
    p.decodedCount = 0;
  }
  p.resetPending = false;
}

// Every instruction byte, as (high digit, low digit).
#define ENGINE_ROW(M, h)                                                                        \
  M(h, 0) M(h, 1) M(h, 2) M(h, 3) M(h, 4) M(h, 5) M(h, 6) M(h, 7) M(h, 8) M(h, 9) M(h, A) M(h, B) \
  M(h, C) M(h, D) M(h, E) M(h, F)
#define ENGINE_EVERY_BYTE(M)                                                                    \
  ENGINE_ROW(M, 0) ENGINE_ROW(M, 1) ENGINE_ROW(M, 2) ENGINE_ROW(M, 3) ENGINE_ROW(M, 4)          \
  ENGINE_ROW(M, 5) ENGINE_ROW(M, 6) ENGINE_ROW(M, 7) ENGINE_ROW(M, 8) ENGINE_ROW(M, 9)          \
  ENGINE_ROW(M, A) ENGINE_ROW(M, B) ENGINE_ROW(M, C) ENGINE_ROW(M, D) ENGINE_ROW(M, E)          \
  ENGINE_ROW(M, F)
// The bytes of the direct mode (adrsmode 6): low digit 6 or E.
#define ENGINE_EVERY_DIRECT_BYTE(M)                                                             \
  M(0, 6) M(0, E) M(1, 6) M(1, E) M(2, 6) M(2, E) M(3, 6) M(3, E) M(4, 6) M(4, E) M(5, 6) M(5, E) \
  M(6, 6) M(6, E) M(7, 6) M(7, E) M(8, 6) M(8, E) M(9, 6) M(9, E) M(A, 6) M(A, E) M(B, 6) M(B, E) \
  M(C, 6) M(C, E) M(D, 6) M(D, E) M(E, 6) M(E, E) M(F, 6) M(F, E)

// Code in the switch words, before it runs: true when the sampling changed the code under the
// entry, which must then be dispatched again.
ENGINE_INLINE bool sampleStaleCode(Predecode& p, const Entry* e, uint32_t index) {
  if (p.mark->load(std::memory_order_relaxed) == p.lastMark) return false;
  sampleSwitchWords(p, index);
  return e->handler != p.handlers->sample;
}

// ---- the portable loop: a switch on the handler number ----

// Handler numbers: the byte for its own handler, 0x100 + the byte for its sampling one.
constexpr uintptr_t portableSampling = 0x100, portableDecode = 0x200, portableGeneric = 0x201,
                    portableSample = 0x202;
#define ENGINE_NUMBER(h, l) 0x##h##l,
#define ENGINE_SAMPLING_NUMBER(h, l) portableSampling + 0x##h##l,
constexpr uintptr_t portableNumbers[256] = {ENGINE_EVERY_BYTE(ENGINE_NUMBER)};
constexpr uintptr_t portableSamplingNumbers[256] = {ENGINE_EVERY_BYTE(ENGINE_SAMPLING_NUMBER)};
constexpr Handlers portableHandlers = {portableNumbers, portableSamplingNumbers, portableDecode,
                                       portableGeneric, portableSample};

#define ENGINE_PORTABLE_CASE(h, l) \
  case 0x##h##l: go = runEntry<0x##h##l>(hot, e, p, memory, x); break;
#define ENGINE_PORTABLE_SAMPLING_CASE(h, l)                                    \
  case portableSampling + 0x##h##l:                                            \
    go = runEntry<0x##h##l, true>(hot, e, p, memory, x);                       \
    break;

[[gnu::noinline]] Stretch runStretchPortable(Predecode& p, uint32_t budget) {
  if (p.resetPending || p.handlers != &portableHandlers) takeHandlers(p, portableHandlers);
  Machine& m = *p.machine;
  uint8_t* const memory = m.memory;
  Hot hot = enterStretch(m);
  Exit x{};
  const Entry* e = &p.entries[m.ip];
  for (;;) {
    uintptr_t handler = e->handler;
    if (handler == portableSample) {
      if (sampleStaleCode(p, e, p.executedBefore + static_cast<uint32_t>(hot.acc))) continue;
      handler = e->byte;
    } else if (handler == portableDecode) {
      decodeEntry(p, static_cast<unsigned>(e - p.entries));
      continue;
    }
    bool go;
    switch (handler) {
      ENGINE_EVERY_BYTE(ENGINE_PORTABLE_CASE)
      ENGINE_EVERY_DIRECT_BYTE(ENGINE_PORTABLE_SAMPLING_CASE)
      default: go = runGeneric(hot, e, p, x); break;
    }
    if (!go) [[unlikely]] return leaveStopped(p, hot, x);
    if (static_cast<uint32_t>(hot.acc) >= budget) [[unlikely]]
      return leaveStretch(p, hot, static_cast<uint16_t>(e - p.entries), Stretch::spent, 0);
  }
}

// ---- the threaded loop: each handler jumps to the next one's label ----

#if ENGINE_COMPUTED_GOTO
// Label addresses and computed goto are a GCC and clang extension.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

#define ENGINE_LABEL_OF(h, l) reinterpret_cast<uintptr_t>(&&op_##h##l),
#define ENGINE_GO() goto* reinterpret_cast<void*>(e->handler)
#define ENGINE_NEXT()                                                          \
  if (static_cast<uint32_t>(hot.acc) >= budget) [[unlikely]] goto spent;       \
  ENGINE_GO();
#define ENGINE_THREADED_CASE(h, l)                                             \
  op_##h##l:                                                                   \
  if (!runEntry<0x##h##l>(hot, e, p, memory, x)) [[unlikely]] goto stopped;    \
  ENGINE_NEXT()
#define ENGINE_THREADED_SAMPLING_CASE(h, l)                                          \
  sampling_##h##l:                                                                   \
  if (!runEntry<0x##h##l, true>(hot, e, p, memory, x)) [[unlikely]] goto stopped;    \
  ENGINE_NEXT()

[[gnu::noinline]] Stretch runStretchThreaded(Predecode& p, uint32_t budget) {
  static const uintptr_t labels[256] = {ENGINE_EVERY_BYTE(ENGINE_LABEL_OF)};
  // Only the direct mode's bytes have a sampling handler.
  static uintptr_t samplingLabels[256];
  if (samplingLabels[0x06] == 0) {
#define ENGINE_SAMPLING_SLOT(h, l) \
  samplingLabels[0x##h##l] = reinterpret_cast<uintptr_t>(&&sampling_##h##l);
    ENGINE_EVERY_DIRECT_BYTE(ENGINE_SAMPLING_SLOT)
#undef ENGINE_SAMPLING_SLOT
  }
  static const Handlers handlers = {labels, samplingLabels,
                                    reinterpret_cast<uintptr_t>(&&op_decode),
                                    reinterpret_cast<uintptr_t>(&&op_generic),
                                    reinterpret_cast<uintptr_t>(&&op_sample)};
  if (p.resetPending || p.handlers != &handlers) takeHandlers(p, handlers);
  Machine& m = *p.machine;
  uint8_t* const memory = m.memory;
  Hot hot = enterStretch(m);
  Exit x{};
  const Entry* e = &p.entries[m.ip];
  ENGINE_GO();

  ENGINE_EVERY_BYTE(ENGINE_THREADED_CASE)
  ENGINE_EVERY_DIRECT_BYTE(ENGINE_THREADED_SAMPLING_CASE)

op_decode:
  decodeEntry(p, static_cast<unsigned>(e - p.entries));
  ENGINE_GO();

op_sample:
  if (sampleStaleCode(p, e, p.executedBefore + static_cast<uint32_t>(hot.acc))) ENGINE_GO();
  goto* reinterpret_cast<void*>(labels[e->byte]);

op_generic:
  if (!runGeneric(hot, e, p, x)) goto stopped;
  ENGINE_NEXT()

stopped:
  return leaveStopped(p, hot, x);
spent:
  return leaveStretch(p, hot, static_cast<uint16_t>(e - p.entries), Stretch::spent, 0);
}

#pragma GCC diagnostic pop
#endif

bool portableDispatch = !ENGINE_COMPUTED_GOTO;

Stretch runStretch(Predecode& p, uint32_t budget) {
#if ENGINE_COMPUTED_GOTO
  if (!portableDispatch) return runStretchThreaded(p, budget);
#endif
  return runStretchPortable(p, budget);
}

void beginRun(Predecode& p, Machine& m, const EngineIo& io, uint32_t limit) {
  prepareCosts(p, m.waitStates);
  p.machine = &m;
  p.io = &io;
  p.mark = io.switchesMark ? io.switchesMark : &noMark;
  p.lastMark = staleMark;
  p.executedBefore = 0;
  p.switchStored = false;
  p.fold = limit == 0;
  p.oddExtra = static_cast<uint64_t>(byteCost(m.waitStates)) << 32;
  p.resetPending = true;
  std::memset(p.guard, 0, sizeof p.guard);
  std::memset(p.guard + ledWordsAddress, 1, 0x10000 - ledWordsAddress);
  p.leds = ledByte(m);
  io.leds(io.context, p.leds);
}

// The switch words as the last instruction left them: sampled before it, then its store.
void endRun(Predecode& p, uint64_t executed) {
  if (executed == 0) return;
  const uint32_t last = static_cast<uint32_t>(executed - 1);
  if (!(p.switchStored && p.switchStoreAt == last)) sampleSwitchWords(p, last);
}

}  // namespace

void step(Machine& machine, const EngineIo& io, bool trace) {
  storeSwitches(machine, io.switches(io.context, 0));
  const unsigned cycles = trace ? stepInstruction<true>(machine, io, nullptr, 0)
                                : stepInstruction<false>(machine, io, nullptr, 0);
  io.leds(io.context, ledByte(machine));
  machine.globalCycles = static_cast<uint16_t>(machine.globalCycles + cycles);
}

RunOutcome runProgram(Machine& m, const EngineIo& io, uint32_t limit) {
  Predecode& p = predecode;
  m.haltFlag = false;
  m.instructionCount = 0;
  beginRun(p, m, io, limit);
  uint64_t executed = 0;
  uint16_t lastCycles = 0;
  uint32_t budget = 1;  // the first poll comes after the first instruction
  RunEnd end;
  for (;;) {
    uint32_t stretch = budget;
    if (limit != 0 && limit - executed < stretch) stretch = static_cast<uint32_t>(limit - executed);
    p.executedBefore = static_cast<uint32_t>(executed);
    const Stretch s = runStretch(p, stretch);
    executed += s.executed;
    if (s.end == Stretch::stopped) {
      end = RunEnd::halted;
      lastCycles = s.lastCycles;
      break;
    }
    if (s.end == Stretch::get) {
      const unsigned cycles = stepInRun(p, static_cast<uint32_t>(executed));
      m.globalCycles = static_cast<uint16_t>(m.globalCycles + cycles);
      executed += 1;
      if (m.inputEnded) {
        end = RunEnd::inputEnded;
        lastCycles = static_cast<uint16_t>(cycles);
        break;
      }
    }
    if (limit != 0 && executed >= limit) {
      end = RunEnd::limit;
      break;
    }
    if (s.end == Stretch::spent) {
      budget = io.poll(io.context);
      if (budget == 0) {
        end = RunEnd::broken;
        break;
      }
    }
  }
  endRun(p, executed);
  m.instructionCount = static_cast<uint16_t>(executed);
  m.instructionCycles = lastCycles;
  return {end, executed};
}

void usePortableDispatch(bool portable) { portableDispatch = portable || !ENGINE_COMPUTED_GOTO; }
