// The execution engine. Every instruction is described once, by the templates under "the
// instructions", over an execution context; three contexts run that description:
//
//   Stepper  one instruction on the Machine, decoded from its byte: T (with its trace lines),
//            and the instructions of a G run that are not predecoded;
//   Costing  no machine at all: adds up the cycles that do not depend on run-time values, which
//            become the static cost of a predecoded entry;
//   Threaded one predecoded instruction inside G's loop, registers in locals.
//
// G predecodes lazily: each address gets an entry (handler, constant, static cycles, where the
// run goes on) the first time IP reaches it. Handlers are specialised per instruction byte and
// dispatched by computed goto where the compiler has it (a switch otherwise). A `goto constant`
// that follows an instruction is folded into that instruction's entry. Stores look up one 16-bit
// guard word per store: bytes covered by entries, the board words and the wrap byte FFFF send the
// store to a slow path, which writes the board and brings exactly the entries covering a changed
// byte up to date; a store into the LED words over no code only sets its LED bit on the way. Code in the board words is predecoded like any other (a change of the switch
// words at sampling updates its entries too); only an instruction that wraps from FFFF to 0000
// is left to the Stepper, every time it runs.
//
// The LED byte goes to the board as soon as the instruction that changed it ends; a virtual
// board's change counter, which watchers wait on, is bumped at the next key poll (about once a
// millisecond), before GET and PUT, and when the run ends.
#include "vexdb/engine.h"

#include <cstring>

#include "board/board.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/console.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__) && \
    !defined(VEXA_SWITCH_DISPATCH)
#define ENGINE_COMPUTED_GOTO 1
#else
#define ENGINE_COMPUTED_GOTO 0
#endif

namespace {

#define ENGINE_INLINE [[gnu::always_inline]] inline

// Where an instruction's operand lives.
struct Location {
  enum Kind : uint8_t { Register, Memory, Constant } kind;
  uint16_t where;  // register number or memory address; unused for the constant
  bool computed;   // a memory address worked out from BX: its parity is known only when run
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
  // CR LF, and for the last line of some instructions one more LF; then out.
  void send(bool emptyLine = false) {
    append("\r\n");
    if (emptyLine) append('\n');
    putBlock(text, length);
  }
};

TraceLine lineAt(unsigned address, unsigned cycles) {
  TraceLine t;
  t.hexWord(address);
  t.append(" (");
  t.decimal2(static_cast<int16_t>(cycles));
  t.append("): ");
  return t;
}
void traceBlank(unsigned address, unsigned cycles, const char* text, bool emptyLine = false) {
  TraceLine t = lineAt(address, cycles);
  t.append("         ");
  t.append(text);
  t.send(emptyLine);
}
void traceWord(unsigned address, unsigned cycles, uint16_t value, const char* text,
               bool emptyLine = false) {
  TraceLine t = lineAt(address, cycles);
  t.hexWord(value);
  t.append("     ");
  t.append(text);
  t.send(emptyLine);
}
// A blank field and a text with one word in it.
void traceBlankWith(unsigned address, unsigned cycles, const char* before, uint16_t value,
                    const char* after, bool emptyLine = false) {
  TraceLine t = lineAt(address, cycles);
  t.append("         ");
  t.append(before);
  t.hexWord(value);
  t.append(after);
  t.send(emptyLine);
}

// ---- the messages of HALT, GET and PUT ----

void haltMessage(uint16_t ip) {
  TraceLine t;
  t.append("HALT encountered.  Processing stopped at ");
  t.hexWord(ip);
  t.append(".\r\n");
  putBlock(t.text, t.length);
}

// GET's prompt and line, read by the shell's number rule with default 0000. Returns the value,
// or -1 when the input ended (a plain value, so that no state of the caller's has its address
// taken).
int32_t getValue() {
  printMessage("Input value: ");
  uint16_t code = 0;
  if (char* line = readLine(&code)) {
    const uint16_t value = readArgument(line, 0);
    heapFree(line);
    return value;
  }
  putNewline();  // the input ended in the middle of the prompt's line
  return -1;
}

void putMessage(uint16_t value) {
  char text[] = "Output: 0000\r\n";
  for (int i = 0; i < 4; ++i) text[8 + i] = hexDigit(value >> (12 - 4 * i));
  putBlock(text, sizeof text - 1);
}

// ---- the instructions ----
//
// A context C offers:
//   tracing                 whether trace lines are printed (then ip and cycles are exact)
//   ws, ip, constant        as the timing model and the trace lines see them
//   fetchByte(), fetchWord()   the instruction byte at ip, the word at ip (Stepper, Costing)
//   reg(i), setReg(i, v), loadWord(a), storeWord(a, v)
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
    TraceLine t = lineAt(c.ip, c.cycles);
    t.hexByte(byte);
    t.append("       Fetch Opcode");
    t.send();
  }
  c.ip = (c.ip + 1) & 0xFFFF;
  c.add(costUpdateIp);
  if constexpr (C::tracing) traceBlank(c.ip, c.cycles, "Update IP");
  c.add(costDecode);
  if constexpr (C::tracing) {
    TraceLine t = lineAt(c.ip, c.cycles);
    t.hexByte(opcodeOf(byte));
    t.append(' ');
    t.hexByte(regOf(byte));
    t.append(' ');
    t.hexByte(modeOf(byte));
    t.append(" Decode instruction (opcode, reg, adrsmode)");
    t.send();
  }
  if (hasConstant(byte)) {
    c.constant = c.fetchWord();
    c.add(wordCost(static_cast<uint16_t>(c.ws), static_cast<uint16_t>(c.ip)));
    if constexpr (C::tracing)
      traceWord(c.ip, c.cycles, static_cast<uint16_t>(c.constant),
                c.ip & 1 ? "Fetching constant from code stream (odd address)."
                         : "Fetching constant from code stream (even address).");
    c.ip = (c.ip + 2) & 0xFFFF;
    c.add(costUpdateIp);
    if constexpr (C::tracing) traceBlank(c.ip, c.cycles, "Update IP by two.");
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
        traceBlank(c.ip, c.cycles, "Computing effective (indexed or indirect) address");
      return {Location::Memory, c.reg(regBx), true};
    case modeIndexed:
      c.add(costIndexed);
      if constexpr (C::tracing)
        traceBlank(c.ip, c.cycles, "Computing effective (indexed or indirect) address");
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
    case Location::Memory: return c.loadWord(at.where);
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
    TraceLine t = lineAt(c.ip, c.cycles);
    t.hexWord(value);
    t.append("     Reading value from ");
    if (at.kind == Location::Register) {
      t.append("a register.");
    } else {
      t.append(at.where & 1 ? "odd address (" : "even address (");
      t.hexWord(at.where);
      t.append(").");
    }
    t.send();
  }
  return value;
}

template <class C>
ENGINE_INLINE void load(C& c, uint8_t reg, uint8_t mode) {
  const uint16_t value = readOperand(c, operandLocation(c, mode));
  c.setReg(reg, value);
  c.add(costStep);
  if constexpr (C::tracing)
    traceBlankWith(c.ip, c.cycles, "Storing result (", value, ") into reg.", true);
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
    traceBlankWith(c.ip, c.cycles, "Getting register value (", value, ") to store.");
  c.addAccess(at);
  if (at.kind == Location::Register)
    c.setReg(at.where, value);
  else
    c.storeWord(at.where, value);
  if constexpr (C::tracing) {
    if (at.kind == Location::Register) {
      traceWord(c.ip, c.cycles, value, "Storing into register operand.", true);
    } else if (at.where & 1) {
      TraceLine t = lineAt(c.ip, c.cycles);
      t.hexWord(value);
      t.append("     Storing operand to odd memory address (");
      t.hexWord(at.where);
      t.append(')');
      t.send(true);
    } else {
      TraceLine t = lineAt(c.ip, c.cycles);
      t.append("         Storing operand (");
      t.hexWord(value);
      t.append(") to even address in memory (");
      t.hexWord(at.where);
      t.append(')');
      t.send(true);
    }
  }
}

template <class C>
ENGINE_INLINE void arithmetic(C& c, uint8_t reg, uint8_t mode, bool subtract) {
  const uint16_t operand = readOperand(c, operandLocation(c, mode));
  const uint16_t value = c.reg(reg);
  c.add(costRegister);
  if constexpr (C::tracing) traceWord(c.ip, c.cycles, value, "Reading register operand.");
  const uint16_t result = static_cast<uint16_t>(subtract ? value - operand : value + operand);
  c.add(costStep);
  if constexpr (C::tracing)
    traceWord(c.ip, c.cycles, result, subtract ? "Computing difference." : "Computing sum.");
  c.setReg(reg, result);
  c.add(costRegister);
  if constexpr (C::tracing) traceWord(c.ip, c.cycles, result, "Writing result to register.");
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
  if constexpr (C::tracing) traceWord(target, c.cycles, op1, "Fetching register operand #1");
  c.add(costStep);
  if constexpr (C::tracing) traceWord(target, c.cycles, op2, "Fetching register operand #2");
  if (mode >= modeIndirect) {
    c.refuse(refusals[which]);
    return;
  }
  c.add(costStep);
  if constexpr (C::tracing) {
    TraceLine t = lineAt(target, c.cycles);
    t.append("         Comparing operands (");
    t.hexWord(op1);
    t.append(signs[which]);
    t.hexWord(op2);
    t.append(").");
    t.send();
  }
  const bool condition = which == 0 ? op1 == op2 : which == 1 ? op1 < op2 : op1 > op2;
  if (condition) {
    c.jump(target);
    c.addBranch(costStep);
    if constexpr (C::tracing) traceBlankWith(target, c.cycles, taken[which], target, " to IP.");
  } else if constexpr (C::tracing) {
    traceBlank(c.ip, c.cycles, notTaken[which], true);
  }
}

template <class C>
ENGINE_INLINE void jump(C& c, uint8_t mode) {
  c.jump(readOperand(c, operandLocation(c, mode)));
  c.add(costStep);
  if constexpr (C::tracing) traceBlank(c.ip, c.cycles, "Copy address to IP");
}

// GET stores at no cost; into the immediate constant it has no lasting effect.
template <class C>
ENGINE_INLINE void get(C& c, Location at) {
  const uint16_t value = c.get();
  switch (at.kind) {
    case Location::Register: c.setReg(at.where, value); break;
    case Location::Memory: c.storeWord(at.where, value); break;
    default: c.constant = value; break;
  }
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
        case spHalt:
          c.ip = (c.ip - 1) & 0xFFFF;
          c.halt();
          break;
        case spGoto: jump(c, mode); break;
        case spGet: get(c, operandLocation(c, mode)); break;
        default: c.put(valueAt(c, operandLocation(c, mode))); break;
      }
  }
}

// ---- stores and the board words ----

// What a store touched besides plain memory.
enum StoreEffect : uint8_t { touchedCode = 1, touchedLeds = 2, touchedSwitches = 4 };

constexpr uint16_t boardWordsStart = ledWordsAddress;  // FFE0: stores here go the slow way

ENGINE_INLINE uint8_t boardEffect(uint16_t byteAddress) {
  if (byteAddress < boardWordsStart) return 0;
  if (byteAddress < ledWordsAddress + 16) return touchedLeds;
  return byteAddress >= switchWordsAddress ? touchedSwitches : 0;
}

// ---- G's predecoded entries ----

using Handler = int32_t;  // a label's distance from the decode label, or a handler number

struct Entry {
  Handler handler;
  uint16_t constant;
  uint16_t next;     // where the run goes on unless the instruction jumps (past a folded goto: its target)
  uint16_t cost;     // static cycles up to next: the instruction's and a folded goto's
  uint16_t ownCost;  // static cycles of the instruction alone
  uint8_t count;     // instructions up to next: 1, or 2 with a folded goto
  uint8_t span;      // bytes covered, the folded goto's included; 0 when not predecoded
};

// The state of G's predecoding, one for the program: it lasts one run (every run starts with
// no entry decoded, since the shell may have changed memory in between).
struct Predecode {
  Entry entries[65536];
  // Per byte: how many entries cover it, plus 1 for the board words FFE0-FFFF; one more byte so
  // that the 16-bit look-up at FFFF stays inside. A store goes the slow way when either of its
  // two bytes counts.
  uint8_t guard[65536 + 1];
  Handler decodeHandler;
  uint8_t leds;   // the LED byte of the LED words, kept up to date by the stores of the run
  bool ledsOwed;  // the board shows an LED change its watchers have not been told of
  bool anyDecoded;
  bool costsReady;
  uint16_t costWaitStates;
  uint16_t cost[256][2][2];  // static cycles by byte, parity of the constant's address and of the constant
};
Predecode predecode;

// Tells the board's watchers of the LED changes since the last time.
ENGINE_INLINE void settleLeds(Predecode& p) {
  if (p.ledsOwed) [[unlikely]] {
    p.ledsOwed = false;
    countLedChanges();
  }
}

// The cycles of a run of the instruction that do not depend on run-time values.
struct Costing {
  static constexpr bool tracing = false;
  unsigned ws, ip, constant, cycles;
  uint8_t byte;

  uint8_t fetchByte() const { return byte; }
  uint16_t fetchWord() const { return static_cast<uint16_t>(constant); }
  uint16_t reg(unsigned) const { return 0; }
  void setReg(unsigned, uint16_t) {}
  uint16_t loadWord(uint16_t) const { return 0; }
  void storeWord(uint16_t, uint16_t) {}
  void add(unsigned n) { cycles += n; }
  // A computed address is charged as even here; Threaded adds the odd part when it runs.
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

void startRun(Predecode& p, const Machine& m, Handler decodeHandler) {
  prepareCosts(p, m.waitStates);
  p.decodeHandler = decodeHandler;
  if (p.anyDecoded || p.entries[0].handler != decodeHandler) {
    for (Entry& e : p.entries) {
      e.handler = decodeHandler;
      e.span = 0;
    }
  }
  p.anyDecoded = false;
  p.leds = ledByte(m);
  std::memset(p.guard, 0, sizeof p.guard);
  std::memset(p.guard + boardWordsStart, 1, 0x10000 - boardWordsStart);
}

// A goto with the immediate mode after these is folded into their entry: they do not jump
// always and never stop the run on their own (GET may, at the end of the input).
constexpr bool foldsGoto(uint8_t byte) {
  switch (kindOf(byte)) {
    case kindHalt:
    case kindGoto: return false;
    case kindStore: return modeOf(byte) != modeImmediate;
    case kindIfeq:
    case kindIflt:
    case kindIfgt: return modeOf(byte) < modeIndirect;
    default: return true;
  }
}
constexpr uint8_t gotoImmediate = encodeInstruction(opSpecial, spGoto, modeImmediate);

// Decodes the entry at the address: a predecoded one unless its bytes reach into the board
// words, then `generic` (the Stepper runs it, from its bytes, every time).
void decodeEntry(Predecode& p, const Machine& m, unsigned address, bool fold,
                 const Handler* byteHandlers, Handler generic) {
  Entry& e = p.entries[address];
  const uint8_t byte = m.memory[address];
  const unsigned length = instructionLength(byte);
  p.anyDecoded = true;
  if (address + length > 0x10000) {
    e.handler = generic;
    e.span = 0;
    return;
  }
  e.constant = hasConstant(byte) ? peekWord(m, static_cast<uint16_t>(address + 1)) : 0;
  e.ownCost = staticCost(p, byte, address, e.constant);
  e.cost = e.ownCost;
  e.next = static_cast<uint16_t>(address + length);
  e.count = 1;
  unsigned span = length;
  const unsigned after = address + length;
  if (fold && foldsGoto(byte) && after + 3 <= 0x10000 &&
      m.memory[after] == gotoImmediate) {
    const uint16_t target = peekWord(m, static_cast<uint16_t>(after + 1));
    e.cost = static_cast<uint16_t>(e.cost + staticCost(p, gotoImmediate, after, target));
    e.next = target;
    e.count = 2;
    span += 3;
  }
  e.span = static_cast<uint8_t>(span);
  e.handler = byteHandlers[byte];
  for (unsigned i = 0; i < span; ++i) ++p.guard[address + i];
}

void dropEntry(Predecode& p, unsigned address) {
  Entry& e = p.entries[address];
  for (unsigned i = 0; i < e.span; ++i) --p.guard[address + i];
  e.span = 0;
  e.handler = p.decodeHandler;  // the other fields stay: a running handler may still read them
}

// The longest span: an instruction with a constant and a folded goto.
constexpr unsigned longestSpan = 6;

// The byte changed under the entries covering it. An entry whose constant or folded goto
// target changed takes the new value in place when its static cycles stay the same (a direct
// operand's address may change parity); any other change drops it. True when an entry was
// dropped.
bool recheckCovering(Predecode& p, const Machine& m, unsigned byteAddress) {
  bool dropped = false;
  const unsigned first = byteAddress >= longestSpan - 1 ? byteAddress - (longestSpan - 1) : 0;
  for (unsigned x = first; x <= byteAddress; ++x) {
    Entry& e = p.entries[x];
    const unsigned offset = byteAddress - x;
    if (e.span <= offset) continue;
    const uint8_t byte = m.memory[x];  // unchanged: a change of it dropped the entry
    const unsigned length = instructionLength(byte);
    if (offset != 0 && offset < length) {
      const uint16_t constant = peekWord(m, static_cast<uint16_t>(x + 1));
      if (staticCost(p, byte, x, constant) == e.ownCost) {
        e.constant = constant;
        continue;
      }
    } else if (offset > length) {
      const uint16_t target = peekWord(m, static_cast<uint16_t>(x + length + 1));
      if (staticCost(p, gotoImmediate, x + length, target) ==
          static_cast<uint16_t>(e.cost - e.ownCost)) {
        e.next = target;
        continue;
      }
    }
    dropEntry(p, x);
    dropped = true;
  }
  return dropped;
}

// Whether entries cover the byte (the board words count one more).
ENGINE_INLINE bool coveredByEntries(const Predecode& p, unsigned byteAddress) {
  return p.guard[byteAddress] > (byteAddress >= boardWordsStart ? 1 : 0);
}

// A byte written into the LED words: bit 0 of an even one is an LED. (Kept bit by bit: reading
// the LED words back in one piece right after a store to them waits for the store.)
ENGINE_INLINE void noteLedByte(Predecode& p, uint16_t at, uint8_t value) {
  const unsigned offset = static_cast<unsigned>(at) - ledWordsAddress;
  if (offset < 16 && (offset & 1) == 0) {
    const unsigned bit = 1u << (offset / 2);
    p.leds = static_cast<uint8_t>((value & 1) ? p.leds | bit : p.leds & ~bit);
  }
}

// A word store whose guard counts: writes it and brings the entries covering a changed byte up
// to date.
[[gnu::noinline]] uint8_t slowStore(Predecode& p, Machine& m, uint16_t address, uint16_t value) {
  uint8_t effects = 0;
  const uint16_t second = static_cast<uint16_t>(address + 1);
  const uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  const bool lowChanged = m.memory[address] != low, highChanged = m.memory[second] != high;
  pokeWord(m, address, value);
  effects |= boardEffect(address) | boardEffect(second);
  if (effects & touchedLeds) {
    noteLedByte(p, address, low);
    noteLedByte(p, second, high);
  }
  if (lowChanged && coveredByEntries(p, address) && recheckCovering(p, m, address))
    effects |= touchedCode;
  if (highChanged && coveredByEntries(p, second) && recheckCovering(p, m, second))
    effects |= touchedCode;
  return effects;
}

// The switch words as the status byte gives them, with the entries of code in them brought up
// to date.
void sampleInto(Predecode& p, Machine& m, uint8_t status) {
  uint8_t before[8];
  std::memcpy(before, &m.memory[switchWordsAddress], 8);
  storeSwitches(m, switchNibble(status));
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned at = switchWordsAddress + i;
    if (before[i] != m.memory[at] && coveredByEntries(p, at)) recheckCovering(p, m, at);
  }
}

// ---- the Stepper: one instruction on the Machine ----

template <bool Trace>
struct Stepper {
  static constexpr bool tracing = Trace;
  Machine& m;
  Predecode* code;  // the entries of the G run to keep in step with stores, or nullptr
  unsigned ws, ip, constant, cycles;
  uint8_t effects = 0;
  bool stopped = false;
  bool inputEnded = false;

  uint8_t fetchByte() const { return m.memory[ip]; }
  uint16_t fetchWord() const { return peekWord(m, static_cast<uint16_t>(ip)); }
  uint16_t reg(unsigned i) const { return m.reg[i]; }
  void setReg(unsigned i, uint16_t v) { m.reg[i] = v; }
  uint16_t loadWord(uint16_t a) const { return peekWord(m, a); }
  void storeWord(uint16_t a, uint16_t v) {
    if (code) {
      effects |= slowStore(*code, m, a, v);
    } else {
      pokeWord(m, a, v);
      effects |= boardEffect(a) | boardEffect(static_cast<uint16_t>(a + 1));
    }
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
    haltMessage(static_cast<uint16_t>(ip));
    stopped = true;
  }
  void refuse(const char* message) {
    printMessage(message);
    stopped = true;
  }
  uint16_t get() {
    if (code) settleLeds(*code);  // GET may wait
    const int32_t value = getValue();
    inputEnded |= value < 0;
    return value < 0 ? 0 : static_cast<uint16_t>(value);
  }
  void put(uint16_t value) {
    if (code) settleLeds(*code);
    putMessage(value);
  }
};

template <bool Trace>
Stepper<Trace> stepInstruction(Machine& m, Predecode* code) {
  Stepper<Trace> c{m, code, m.waitStates, m.ip, m.constant, 0};
  perform(c, fetchAndDecode(c));
  m.ip = static_cast<uint16_t>(c.ip);
  m.constant = static_cast<uint16_t>(c.constant);
  m.instructionCycles = static_cast<uint16_t>(c.cycles);
  m.globalCycles = static_cast<uint16_t>(m.globalCycles + c.cycles);
  m.haltFlag |= c.stopped;
  m.inputEnded |= c.inputEnded;
  return c;
}

// ---- Threaded: one predecoded instruction in G's loop ----

// Made afresh for every instruction from the loop's locals and written back after it, so that
// the loop's state stays in plain local variables, which the compiler keeps in registers across
// the computed gotos.
struct Threaded {
  static constexpr bool tracing = false;
  unsigned r[4];
  Machine& m;
  Predecode& p;
  unsigned waitCost;  // WS + 1, 16-bit
  unsigned ws, ip, constant;
  unsigned extra = 0;  // cycles only known when run: odd computed addresses, a branch taken
  uint8_t effects = 0;
  bool jumped = false;
  bool stopped = false;
  bool inputEnded = false;

  ENGINE_INLINE uint16_t reg(unsigned i) const { return static_cast<uint16_t>(r[i]); }
  ENGINE_INLINE void setReg(unsigned i, uint16_t v) { r[i] = v; }
  ENGINE_INLINE uint16_t loadWord(uint16_t a) const { return peekWord(m, a); }
  ENGINE_INLINE void storeWord(uint16_t a, uint16_t v) {
    uint16_t guard;
    std::memcpy(&guard, &p.guard[a], 2);
    if (guard == 0) [[likely]] {
      std::memcpy(&m.memory[a], &v, 2);  // a < FFFF here: the wrap byte always counts
    } else if (guard == 0x0101 && a >= ledWordsAddress && a < ledWordsAddress + 15) {
      // Both bytes in the LED words, no entry covering them: one LED, the one of the even byte.
      std::memcpy(&m.memory[a], &v, 2);
      const unsigned offset = a - ledWordsAddress;
      const unsigned bit = 1u << ((offset + 1) / 2);
      const unsigned on = (offset & 1 ? v >> 8 : v) & 1;
      p.leds = static_cast<uint8_t>(on ? p.leds | bit : p.leds & ~bit);
      effects |= touchedLeds;
    } else {
      effects |= slowStore(p, m, a, v);
    }
  }
  ENGINE_INLINE void add(unsigned) {}
  ENGINE_INLINE void addAccess(Location at) {
    if (at.kind == Location::Memory && at.computed) extra += (at.where & 1) ? waitCost : 0;
  }
  ENGINE_INLINE void addBranch(unsigned n) { extra += n; }
  ENGINE_INLINE void jump(unsigned target) {
    ip = target;
    jumped = true;
  }
  ENGINE_INLINE void halt() {
    haltMessage(static_cast<uint16_t>(ip));
    stopped = true;
  }
  ENGINE_INLINE void refuse(const char* message) {
    printMessage(message);
    stopped = true;
  }
  ENGINE_INLINE uint16_t get() {
    settleLeds(p);  // GET may wait
    const int32_t value = getValue();
    inputEnded |= value < 0;
    return value < 0 ? 0 : static_cast<uint16_t>(value);
  }
  ENGINE_INLINE void put(uint16_t value) {
    settleLeds(p);  // the output may wait
    putMessage(value);
  }
};

// The LED words changed: the board shows them at once when the LED byte did (its watchers are
// told at settleLeds). Returns the LED byte the board shows.
ENGINE_INLINE uint8_t showLeds(Predecode& p, uint8_t shown) {
  const uint8_t leds = p.leds;
  if (leds != shown && writeLedsUncounted(leds)) p.ledsOwed = true;
  return leds;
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

#if ENGINE_COMPUTED_GOTO
#define ENGINE_LABEL(h, l) op_##h##l:
#define ENGINE_HANDLER_OF(h, l) \
  static_cast<Handler>(static_cast<char*>(&&op_##h##l) - static_cast<char*>(&&op_decode)),
#define ENGINE_GO_HANDLER() goto* (static_cast<char*>(&&op_decode) + e->handler)
#define ENGINE_NEXT()                 \
  do {                                \
    if (--poll == 0) goto poll;       \
    ENGINE_SAMPLE();                  \
    e = &p.entries[ip];               \
    ENGINE_GO_HANDLER();              \
  } while (0)
#else
#define ENGINE_LABEL(h, l) case 0x##h##l:
#define ENGINE_HANDLER_OF(h, l) 0x##h##l,
#define ENGINE_GO_HANDLER() goto dispatch
#define ENGINE_NEXT() goto next
#endif

// Before every entry: the switches into their words when the status byte changed.
#define ENGINE_SAMPLE()                                                      \
  do {                                                                       \
    unsigned status_;                                                        \
    if constexpr (Mapped)                                                    \
      status_ = mapped->load(std::memory_order_relaxed);                     \
    else                                                                     \
      status_ = readStatus();                                                \
    if (status_ != status) [[unlikely]] {                                    \
      status = status_;                                                      \
      sampleInto(p, m, static_cast<uint8_t>(status_));                       \
    }                                                                        \
  } while (0)

// One predecoded instruction: its specialised body, then the accounting (two adds) and on.
#define ENGINE_HANDLER(h, l)                                                               \
  ENGINE_LABEL(h, l) {                                                                     \
    constexpr uint8_t byte = 0x##h##l;                                                     \
    const unsigned address = static_cast<unsigned>(e - p.entries);                         \
    Threaded c{{r0, r1, r2, r3}, m, p, waitCost, ws,                                       \
               (address + instructionLength(byte)) & 0xFFFF, e->constant};                 \
    perform(c, byte);                                                                      \
    r0 = c.r[0];                                                                           \
    r1 = c.r[1];                                                                           \
    r2 = c.r[2];                                                                           \
    r3 = c.r[3];                                                                           \
    if (c.stopped || c.inputEnded) [[unlikely]] {                                          \
      ip = c.ip;                                                                           \
      lastCycles = e->ownCost + c.extra;                                                   \
      cycles += lastCycles;                                                                \
      count += 1;                                                                          \
      haltFlag = c.stopped;                                                                \
      inputEnded = c.inputEnded;                                                           \
      goto stop;                                                                           \
    }                                                                                      \
    if (c.effects) [[unlikely]] {                                                          \
      if (c.effects & touchedLeds) leds = showLeds(p, leds);                               \
      if (c.effects & touchedSwitches) status = 0x100;                                     \
      if ((c.effects & touchedCode) && e->count == 2 && !c.jumped) {                       \
        /* the folded goto may be what changed: it runs from its bytes */                  \
        ip = c.ip;                                                                         \
        cycles += e->ownCost + c.extra;                                                    \
        count += 1;                                                                        \
        ENGINE_NEXT();                                                                     \
      }                                                                                    \
    }                                                                                      \
    if (c.jumped) {                                                                        \
      ip = c.ip;                                                                           \
      cycles += e->ownCost + c.extra;                                                      \
      count += 1;                                                                          \
    } else {                                                                               \
      ip = e->next;                                                                        \
      cycles += e->cost + c.extra;                                                         \
      count += e->count;                                                                   \
    }                                                                                      \
  }                                                                                        \
  ENGINE_NEXT();

constexpr uint8_t ctrlC = 3;

// Label addresses and computed goto are a GCC and clang extension.
#if ENGINE_COMPUTED_GOTO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

// G's loop. Mapped: the switches are a load of the virtual board's status byte. Bounded: the
// fuzz target's instruction limit (entries hold one instruction each and every entry polls).
template <bool Mapped, bool Bounded>
void runThreaded(Machine& m) {
#if ENGINE_COMPUTED_GOTO
  const Handler byteHandlers[256] = {ENGINE_EVERY_BYTE(ENGINE_HANDLER_OF)};
  const Handler decodeHandler = 0;
  const Handler genericHandler =
      static_cast<Handler>(static_cast<char*>(&&op_generic) - static_cast<char*>(&&op_decode));
#else
  static const Handler byteHandlers[256] = {ENGINE_EVERY_BYTE(ENGINE_HANDLER_OF)};
  constexpr Handler decodeHandler = 256, genericHandler = 257;
#endif
  Predecode& p = predecode;
  startRun(p, m, decodeHandler);
  const std::atomic<uint8_t>* const mapped = mappedStatus();
  const unsigned ws = m.waitStates;
  const unsigned waitCost = byteCost(m.waitStates);
  std::atomic<uint32_t>& countdown = platform::detail::keyPollCountdown;

  // The loop's state, in registers from one entry to the next.
  unsigned r0 = m.reg[0], r1 = m.reg[1], r2 = m.reg[2], r3 = m.reg[3];
  unsigned ip = m.ip;
  unsigned cycles = m.globalCycles;  // wraps to 16 bits where it is stored
  unsigned count = m.instructionCount;
  uint32_t poll = Bounded ? 1u : countdown.load(std::memory_order_relaxed);  // entries to the next key poll
  if (poll == 0) poll = 1;
  unsigned status = 0x100;  // the status byte last put into the switch words; 0x100: write them again
  uint8_t leds = ledByte(m);  // the LED byte the board shows
  uint32_t left = runInstructionLimit;
  unsigned lastCycles = 0;  // of the instruction that stopped the run; 0 after a break
  bool haltFlag = false, inputEnded = false;
  const Entry* e = nullptr;

  ENGINE_SAMPLE();
  e = &p.entries[ip];
  ENGINE_GO_HANDLER();

#if !ENGINE_COMPUTED_GOTO
next:
  if (--poll == 0) goto poll;
  ENGINE_SAMPLE();
  e = &p.entries[ip];
dispatch:
  switch (e->handler) {
#endif
    ENGINE_EVERY_BYTE(ENGINE_HANDLER)
#if !ENGINE_COMPUTED_GOTO
    case decodeHandler: goto op_decode;
    default: goto op_generic;
  }
#endif

op_decode:
  decodeEntry(p, m, ip, !Bounded, byteHandlers, genericHandler);
  ENGINE_GO_HANDLER();

op_generic : {
  // From the bytes, on the Machine; the entries stay in step with its stores.
  m.reg[0] = static_cast<uint16_t>(r0);
  m.reg[1] = static_cast<uint16_t>(r1);
  m.reg[2] = static_cast<uint16_t>(r2);
  m.reg[3] = static_cast<uint16_t>(r3);
  m.ip = static_cast<uint16_t>(ip);
  const uint16_t before = m.globalCycles;
  const Stepper<false> c = stepInstruction<false>(m, &p);
  m.globalCycles = before;
  r0 = m.reg[0];
  r1 = m.reg[1];
  r2 = m.reg[2];
  r3 = m.reg[3];
  ip = c.ip;
  cycles += c.cycles;
  count += 1;
  if (c.effects & touchedLeds) leds = showLeds(p, leds);
  if (c.effects & touchedSwitches) status = 0x100;
  if (c.stopped || c.inputEnded) {
    lastCycles = c.cycles;
    haltFlag = c.stopped;
    inputEnded = c.inputEnded;
    goto stop;
  }
  ENGINE_NEXT();
}

poll:
  // The key poll, about once a millisecond: the console's call budget counts entries here.
  settleLeds(p);
  countdown.store(1, std::memory_order_relaxed);
  if (platform::keyWaiting() && (platform::readKey() & 0xFF) == ctrlC) goto stop;
  if constexpr (Bounded) {
    if (--left == 0) goto stop;
    poll = 1;
  } else {
    poll = countdown.load(std::memory_order_relaxed);
    if (poll == 0) poll = 1;
  }
  ENGINE_SAMPLE();
  e = &p.entries[ip];
  ENGINE_GO_HANDLER();

stop:
  settleLeds(p);
  m.reg[0] = static_cast<uint16_t>(r0);
  m.reg[1] = static_cast<uint16_t>(r1);
  m.reg[2] = static_cast<uint16_t>(r2);
  m.reg[3] = static_cast<uint16_t>(r3);
  m.ip = static_cast<uint16_t>(ip);
  m.globalCycles = static_cast<uint16_t>(cycles);
  m.instructionCount = static_cast<uint16_t>(count);
  m.instructionCycles = static_cast<uint16_t>(lastCycles);
  m.haltFlag |= haltFlag;
  m.inputEnded |= inputEnded;
  // Hand the rest of the poll budget back, unless the console wants a look sooner.
  if (!Bounded && poll != 0 && poll < countdown.load(std::memory_order_relaxed))
    countdown.store(poll, std::memory_order_relaxed);
}

#if ENGINE_COMPUTED_GOTO
#pragma GCC diagnostic pop
#endif

}  // namespace

void step(Machine& machine, bool trace) {
  sampleSwitches(machine);
  if (trace)
    stepInstruction<true>(machine, nullptr);
  else
    stepInstruction<false>(machine, nullptr);
  driveLeds(machine);
}

uint32_t runInstructionLimit = 0;

void runProgram(Machine& machine) {
  const bool mapped = mappedStatus() != nullptr;
  if (runInstructionLimit != 0)
    mapped ? runThreaded<true, true>(machine) : runThreaded<false, true>(machine);
  else
    mapped ? runThreaded<true, false>(machine) : runThreaded<false, false>(machine);
}
