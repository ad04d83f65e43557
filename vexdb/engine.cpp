// The execution engine: T's Stepper, the static costs of G's entries, the decoding of entries
// and the slower paths of G's loop (stores under the guard, sampling the switch words); the
// loop itself is vexdb/engineloop.h, the instructions vexdb/instructions.h.
//
// G predecodes lazily: each address gets an entry (its handler, the entry where the run goes
// on, the constant, the static cycles and count) the first time the run reaches it. Handlers
// are specialised per instruction byte and dispatched by computed goto where the compiler has
// it (a switch otherwise): a handler runs its instruction, adds the entry's counts and jumps to
// the next entry's handler. A `goto constant` after an instruction is folded into that
// instruction's entry.
//
// Stores look up one 16-bit guard word: bytes covered by entries, the board words FFE0-FFFF and
// the wrap byte FFFF send the store to a slow path, which brings exactly the entries covering a
// changed byte up to date, reports an LED change and keeps the switch words exact. A store into
// the LED words over no code changes its LED bit on the way. An instruction that wraps from
// FFFF to 0000, or reads the word at FFFF directly, is left to the Stepper every time it runs.
//
// The switch words are read lazily, with the results of sampling before every instruction:
// they are sampled before an instruction that reads them (a direct operand in FFF7-FFFE, a
// computed one found there when it runs, code in them), before a store into them (so that the
// bytes it leaves hold the sample), and at the end of the run, unless the last instruction
// stored into them. A mark that changes whenever the switches may have (the board's status byte)
// saves the sampling call while it keeps its value.
#include "vexdb/engine.h"

#include <cstring>

#include "vexdb/engineio.h"
#include "vexdb/engineloop.h"
#include "vexdb/instructions.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"

namespace vexdb {

namespace engine {

void haltMessage(const EngineIo& io, uint16_t ip) {
  TraceLine t;
  t.append("HALT encountered.  Processing stopped at ");
  t.hexWord(ip);
  t.append(".\r\n");
  t.send(io);
}

void writeText(const EngineIo& io, const char* text) {
  io.write(io.context, text, static_cast<unsigned>(std::strlen(text)));
}

Predecode predecode;
const std::atomic<uint8_t> noMark{0};
bool portableDispatch = !ENGINE_COMPUTED_GOTO;

// ---- the switch and LED words ----

namespace {
bool recheckCovering(Predecode& p, unsigned first, unsigned last);
}  // namespace

void sampleSwitchWords(Predecode& p, uint32_t index) {
  const unsigned mark = p.mark->load(std::memory_order_relaxed);
  if (mark == p.lastMark) return;
  Machine& m = *p.machine;
  uint8_t before[8];
  std::memcpy(before, &m.memory[switchWordsAddress], 8);
  const uint8_t nibble = p.io->switches(p.io->context, index);
  storeSwitches(m, nibble);
  if (p.history) recordSample(*p.history, p.historyBase + index, nibble);
  p.lastMark = p.io->switchesMark ? mark : staleMark;
  unsigned first = 8, last = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned at = switchWordsAddress + i;
    if (before[i] != m.memory[at] && guardCount(p.guard[at]) > 1) {
      if (first == 8) first = i;
      last = i;
    }
  }
  if (first != 8) recheckCovering(p, switchWordsAddress + first, switchWordsAddress + last);
}

namespace {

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

}  // namespace

// ---- the costs of entries ----

namespace {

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

}  // namespace

// ---- decoding and keeping entries in step with memory ----

namespace {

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

}  // namespace

void readyBlock(Predecode& p, unsigned address) {
  const unsigned first = address & 0xFF00;
  for (unsigned a = first; a < first + 256; ++a) {
    Entry& e = p.entries[a];
    e.handler = p.handlers->decode;
    e.span = 0;
    e.listed = false;
  }
  p.blockReady[address >> 8] = true;
}

namespace {

// Whether the Stepper runs the instruction at the address every time: its bytes wrap past FFFF,
// its direct operand is the word at FFFF, or (while a watch covers a switch word) it reads the
// switch words, as its operand or as its own code.
bool stepped(const Predecode& p, uint8_t byte, uint16_t constant, unsigned address) {
  const unsigned length = instructionLength(byte);
  const Operand operand = operandOf(byte, constant);
  if (address + length > 0x10000 || operand == Operand::stepped) return true;
  return p.switchWatch &&
         (operand == Operand::sampled || address + length > switchWordsAddress);
}

}  // namespace

uintptr_t ownHandler(const Predecode& p, const Entry& e, unsigned address) {
  if (stepped(p, e.byte, e.constant, address)) return p.handlers->generic;
  if (address + e.span > switchWordsAddress) return p.handlers->sample;
  if (operandOf(e.byte, e.constant) == Operand::sampled) return p.handlers->sampling[e.byte];
  return (e.linked ? p.handlers->linked : p.handlers->byByte)[e.byte];
}

void decodeEntry(Predecode& p, unsigned address) {
  const Machine& m = *p.machine;
  Entry& e = p.entries[address];
  const uint8_t byte = m.memory[address];
  const unsigned length = instructionLength(byte);
  listEntry(p, e, address);
  e.byte = byte;
  e.span = 0;
  e.constant = hasConstant(byte) ? peekWord(m, static_cast<uint16_t>(address + 1)) : 0;
  const bool breakpoint = p.debugging && isBreakpoint(p, address);
  if (stepped(p, byte, e.constant, address)) {
    e.handler = breakpoint ? p.handlers->breakpoint : p.handlers->generic;
    return;
  }
  e.ownCost = staticCost(p, byte, address, e.constant);
  unsigned cost = e.ownCost, count = 1, span = length, next = address + length;
  // (A goto in the switch words is not folded: the words are sampled again before it runs; nor
  // is one at a breakpoint, which stops the run before it.)
  if (p.fold && foldsGoto(byte) && next + 3 <= switchWordsAddress &&
      m.memory[next] == gotoImmediate && !(p.debugging && isBreakpoint(p, next))) {
    const uint16_t target = peekWord(m, static_cast<uint16_t>(next + 1));
    cost += staticCost(p, gotoImmediate, next, target);
    count = 2;
    span += 3;
    next = target;
  }
  // Where the run may go from here is ready before it can get there: the entry after the
  // instruction, a folded goto's target, a compare's target.
  e.next = readyEntry(p, next & 0xFFFF);
  readyEntry(p, (address + length) & 0xFFFF);
  if (isCompare(opcodeOf(byte)) || byte == gotoImmediate) readyEntry(p, e.constant);
  e.folded = count == 2;
  // Under an instruction limit every entry is linked, so that the loop counts each one.
  e.linked = count == 2 || address + length == 0x10000 || !p.fold;
  e.account = static_cast<uint64_t>(cost & 0xFFFF) << 32 | count;
  e.span = static_cast<uint8_t>(span);
  e.handler = breakpoint ? p.handlers->breakpoint : ownHandler(p, e, address);
  for (unsigned i = 0; i < span; ++i) ++p.guard[address + i];
}

namespace {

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
    if (e.span == 0 || x + e.span <= first) continue;  // not predecoded, or ends before
    const unsigned length = instructionLength(e.byte);
    bool keep = m.memory[x] == e.byte;
    if (keep && length == 3) {
      const uint16_t constant = peekWord(m, static_cast<uint16_t>(x + 1));
      keep = staticCost(p, e.byte, x, constant) == e.ownCost &&
             operandOf(e.byte, constant) == operandOf(e.byte, e.constant);
      if (keep) {
        e.constant = constant;
        readyEntry(p, constant);  // a compare's or goto's target
      }
    }
    if (keep && e.folded) {
      const unsigned at = x + length;
      const uint16_t target = peekWord(m, static_cast<uint16_t>(at + 1));
      keep = m.memory[at] == gotoImmediate &&
             staticCost(p, gotoImmediate, at, target) ==
                 static_cast<uint16_t>((e.account >> 32) - e.ownCost);
      if (keep) e.next = readyEntry(p, target);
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
  return guardCount(p.guard[byteAddress]) > (byteAddress >= ledWordsAddress ? 1 : 0);
}

}  // namespace

namespace {

bool overlaps(uint16_t a, uint16_t b) {
  return a == b || static_cast<uint16_t>(a + 1) == b || a == static_cast<uint16_t>(b + 1);
}

// The watches on the word the instruction at `by` stored at `address`: the first that sees a
// change is the hit, and the run stops after the instruction.
void watchStore(Predecode& p, uint16_t address) {
  Debugging& d = *p.debugging;
  for (unsigned i = 0; i < d.watches.count; ++i) {
    Watch& w = d.watches.list[i];
    if (!overlaps(address, w.address)) continue;
    const uint16_t value = peekWord(*p.machine, w.address);
    if (value == w.seen) continue;
    if (d.hit.kind == Hit::none) d.hit = {Hit::watch, w.address, w.seen, value, p.storeBy};
    w.seen = value;
    p.stopAfter = true;
  }
}

// The store itself (slowStore's, the watches aside).
bool storeGuarded(Predecode& p, uint16_t address, uint16_t value, uint32_t index) {
  Machine& m = *p.machine;
  // The common case of code that rewrites itself: the word is the constant of the one entry
  // that covers it, the instruction right before it.
  uint16_t guard;
  std::memcpy(&guard, &p.guard[address], 2);
  if (address >= 1 && address < ledWordsAddress - 1 && (guard & ~unkeptWord) == 0x0101) {
    Entry& e = p.entries[address - 1];
    if (e.span >= 3 && instructionLength(e.byte) == 3) {
      if (p.storeStamps) recordFastStore(p, address, peekWord(m, address));
      pokeWord(m, address, value);
      if (staticCost(p, e.byte, address - 1, value) == e.ownCost &&
          operandOf(e.byte, value) == operandOf(e.byte, e.constant)) {
        e.constant = value;
        readyEntry(p, value);  // a compare's or goto's target
        return false;
      }
      dropEntry(p, address - 1);
      return true;
    }
  }
  const uint16_t second = static_cast<uint16_t>(address + 1);
  const uint8_t low = static_cast<uint8_t>(value), high = static_cast<uint8_t>(value >> 8);
  if (address >= switchWordsAddress - 1) {
    sampleSwitchWords(p, index);
    p.lastMark = staleMark;
    p.switchStoreAt = index;
    p.switchStored = true;
  }
  const bool lowChanged = m.memory[address] != low, highChanged = m.memory[second] != high;
  if (p.storeStamps) {
    recordFastStore(p, address, peekWord(m, address));
    p.guard[address] &= unkept - 1;
    p.guard[second] &= unkept - 1;
  }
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

}  // namespace

bool slowStore(Predecode& p, uint16_t address, uint16_t value, uint32_t index) {
  const bool dropped = storeGuarded(p, address, value, index);
  if (p.debugging && p.debugging->watches.count != 0) watchStore(p, address);
  return dropped;
}

// ---- the Stepper: one instruction on the Machine ----

namespace {

// What a step does besides its instruction: the history it records its own stores in (T's and
// the replay's; G's are recorded by its slow path), the history its GET values come from again
// and go to, that instruction's number there, and the switch bytes it read.
struct StepNotes {
  History* stores = nullptr;
  History* inputs = nullptr;
  uint32_t historyIndex = 0;
  uint8_t switchReads = 0;  // bit i: the byte FFF8 + i
};

template <bool Trace>
struct Stepper {
  static constexpr bool tracing = Trace;
  Machine& m;
  const EngineIo& io;
  Predecode* code;  // the entries of the G run to keep in step with stores, or nullptr
  uint32_t index;   // the instruction's number in the G run
  StepNotes& notes;
  unsigned ws, ip, constant, cycles = 0;
  Tracer out{io};
  bool stopped = false;
  bool inputEnded = false;

  void noteRead(unsigned address, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
      const unsigned at = (address + i) & 0xFFFF;
      if (at >= switchWordsAddress) notes.switchReads |= 1u << (at - switchWordsAddress);
    }
  }
  uint8_t fetchByte() {
    noteRead(ip, 1);
    return m.memory[ip];
  }
  uint16_t fetchWord() {
    noteRead(ip, 2);
    return peekWord(m, static_cast<uint16_t>(ip));
  }
  uint16_t reg(unsigned i) const { return m.reg[i]; }
  void setReg(unsigned i, uint16_t v) { m.reg[i] = v; }
  uint16_t loadWord(Location at) {
    noteRead(at.where, 2);
    return peekWord(m, at.where);
  }
  void storeWord(Location at, uint16_t v) {
    if (code) {
      slowStore(*code, at.where, v, index);
      return;
    }
    if (notes.stores)
      recordStore(*notes.stores, at.where, peekWord(m, at.where));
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
  // After a step back, a GET gives the value it gave before (and shows it).
  uint16_t get() {
    uint16_t given;
    if (notes.inputs && takeFutureGet(*notes.inputs, given)) {
      TraceLine t;
      t.append("Input value: ");
      t.hexWord(given);
      t.append("\r\n");
      t.send(io);
    } else {
      const int32_t value = io.get(io.context);
      inputEnded |= value < 0;
      given = value < 0 ? 0 : static_cast<uint16_t>(value);
    }
    if (notes.inputs && !inputEnded) recordGet(*notes.inputs, notes.historyIndex, given);
    return given;
  }
  void put(uint16_t value) { io.put(io.context, value); }
};

// One instruction at IP; its cycles go to instructionCycles (and are returned), not yet to
// globalCycles.
template <bool Trace>
unsigned stepInstruction(Machine& m, const EngineIo& io, Predecode* code, uint32_t index,
                         StepNotes& notes) {
  Stepper<Trace> c{m, io, code, index, notes, m.waitStates, m.ip, m.constant};
  perform(c, fetchAndDecode(c));
  m.ip = static_cast<uint16_t>(c.ip);
  m.constant = static_cast<uint16_t>(c.constant);
  m.instructionCycles = static_cast<uint16_t>(c.cycles);
  m.haltFlag |= c.stopped;
  m.inputEnded |= c.inputEnded;
  return c.cycles;
}

bool isSwitchWatch(const Watch& w) { return w.address >= switchWordsAddress - 1; }

// The bits of the switch bytes of the watched word.
uint8_t switchBytesOf(const Watch& w) {
  uint8_t bits = 0;
  for (unsigned i = 0; i < 2; ++i) {
    const unsigned at = (w.address + i) & 0xFFFF;
    if (at >= switchWordsAddress) bits |= 1u << (at - switchWordsAddress);
  }
  return bits;
}

// The watches on switch words that the instruction at `by` read: a read that sees another
// value than the watch last saw is a change.
void watchSwitchReads(Debugging& d, const Machine& m, uint8_t reads, uint16_t by, bool& stop) {
  for (unsigned i = 0; i < d.watches.count; ++i) {
    Watch& w = d.watches.list[i];
    if (!isSwitchWatch(w) || (switchBytesOf(w) & reads) == 0) continue;
    const uint16_t value = peekWord(m, w.address);
    if (value == w.seen) continue;
    if (d.hit.kind == Hit::none) d.hit = {Hit::watch, w.address, w.seen, value, by};
    w.seen = value;
    stop = true;
  }
}

}  // namespace

unsigned stepInRun(Predecode& p, uint32_t index) {
  Machine& m = *p.machine;
  p.storeBy = m.ip;
  sampleSwitchWords(p, index);
  StepNotes notes;
  notes.inputs = p.history;
  notes.historyIndex = p.historyBase + index;
  const unsigned cycles = stepInstruction<false>(m, *p.io, &p, index, notes);
  if (p.switchWatch && notes.switchReads != 0)
    watchSwitchReads(*p.debugging, m, notes.switchReads, p.storeBy, p.stopAfter);
  return cycles;
}

// At the start of a run only the entries decoded in the last one are reset.
void takeHandlers(Predecode& p, const Handlers& handlers) {
  if (p.handlers != &handlers) {
    p.handlers = &handlers;
    std::memset(p.blockReady, 0, sizeof p.blockReady);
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


Stretch leaveStopped(Predecode& p, Hot h, Exit x) {
  if (x.why == Exit::get) return leaveStretch(p, h, x.ip, Stretch::get, 0);
  if (x.why == Exit::breakpoint) {
    p.debugging->hit = {Hit::breakpoint, x.ip, 0, 0, 0};
    return leaveStretch(p, h, x.ip, Stretch::breakpoint, 0);
  }
  if (x.why == Exit::watched) return leaveStretch(p, h, x.ip, Stretch::watched, 0);
  if (!x.written) {
    if (x.refusal)
      writeText(*p.io, x.refusal);
    else
      haltMessage(*p.io, x.ip);
    p.machine->haltFlag = true;
  }
  return leaveStretch(p, h, x.ip, Stretch::stopped, x.cycles);
}

void beginRun(Predecode& p, Machine& m, const EngineIo& io, uint32_t limit,
              Debugging* debugging) {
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

  p.debugging = debugging;
  p.history = nullptr;
  p.storeStamps = nullptr;
  p.switchWatch = false;
  p.stopAfter = false;
  std::memset(p.breakAt, 0, sizeof p.breakAt);
  if (debugging == nullptr) return;
  Debugging& d = *debugging;
  d.hit = {};
  for (unsigned i = 0; i < d.breakpoints.count; ++i) {
    const uint16_t at = d.breakpoints.at[i];
    p.breakAt[at >> 3] |= static_cast<uint8_t>(1u << (at & 7));
  }
  // A watched word's bytes send its stores the slow way, which tells the watch.
  for (unsigned i = 0; i < d.watches.count; ++i) {
    Watch& w = d.watches.list[i];
    if (!isSwitchWatch(w)) w.seen = peekWord(m, w.address);  // E's changes do not count
    ++p.guard[w.address];
    ++p.guard[static_cast<uint16_t>(w.address + 1)];
    p.switchWatch |= isSwitchWatch(w);
  }
  if (d.history.on) {
    p.history = &d.history;
    p.historyBase = d.history.now;
    for (unsigned i = 0; i < 0x10000; ++i) p.guard[i] |= unkept;
    p.storeEpoch = d.history.epoch;
    p.flaggedFrom = d.history.storeTail;
  }
}

void keepStore(Predecode& p, uint16_t address) {
  recordFastStore(p, address, peekWord(*p.machine, address));
  p.guard[address] &= unkept - 1;
  p.guard[address + 1] &= unkept - 1;
}

void flagUnkept(Predecode& p) {
  const History& h = *p.history;
  for (uint32_t t = p.flaggedFrom; t != h.storeTail; ++t) {
    const uint16_t address = h.stores[t & (storeRingSize - 1)].address;
    p.guard[address] |= unkept;
    p.guard[static_cast<uint16_t>(address + 1)] |= unkept;
  }
  p.flaggedFrom = h.storeTail;
}

void endRun(Predecode& p, uint64_t executed) {
  if (executed == 0) return;
  const uint32_t last = static_cast<uint32_t>(executed - 1);
  if (!(p.switchStored && p.switchStoreAt == last)) sampleSwitchWords(p, last);
}


namespace {

// The LED output of runProgram: the EngineIo's own.
struct IoLeds {
  static void show(const EngineIo& io, uint8_t leds) { io.leds(io.context, leds); }
};

}  // namespace
}  // namespace engine

using namespace engine;

void step(Machine& m, const EngineIo& io, bool trace, Debugging* debugging) {
  StepNotes notes;
  History* history = debugging && debugging->history.on ? &debugging->history : nullptr;
  if (history) {
    checkpoint(*history, m, false, false);
    notes.stores = notes.inputs = history;
    notes.historyIndex = history->now;
  }
  if (debugging) {
    debugging->hit = {};
    // Changes made outside the step (E's) do not count; a switch word's value is the one the
    // program last saw, whatever the switches did since.
    for (unsigned i = 0; i < debugging->watches.count; ++i) {
      Watch& w = debugging->watches.list[i];
      if (!isSwitchWatch(w)) w.seen = peekWord(m, w.address);
    }
  }
  const uint8_t nibble = io.switches(io.context, 0);
  storeSwitches(m, nibble);
  if (history) recordSample(*history, history->now, nibble);
  uint16_t sampled[maxWatches];  // the watched words as the sampling left them
  if (debugging)
    for (unsigned i = 0; i < debugging->watches.count; ++i)
      sampled[i] = peekWord(m, debugging->watches.list[i].address);
  const uint16_t by = m.ip;
  const unsigned cycles = trace ? stepInstruction<true>(m, io, nullptr, 0, notes)
                                : stepInstruction<false>(m, io, nullptr, 0, notes);
  io.leds(io.context, ledByte(m));
  m.globalCycles = static_cast<uint16_t>(m.globalCycles + cycles);
  if (history) advanceHistory(*history, 1);
  if (!debugging) return;
  // A watched word changed by the instruction; a switch word counts when the instruction read
  // or stored it and the value differs from the one the watch saw.
  Debugging& d = *debugging;
  for (unsigned i = 0; i < d.watches.count; ++i) {
    Watch& w = d.watches.list[i];
    const uint16_t value = peekWord(m, w.address);
    const bool touched = !isSwitchWatch(w) || (switchBytesOf(w) & notes.switchReads) != 0 ||
                         value != sampled[i];
    if (!touched || value == w.seen) continue;
    if (d.hit.kind == Hit::none) d.hit = {Hit::watch, w.address, w.seen, value, by};
    w.seen = value;
  }
}

RunOutcome runProgram(Machine& m, const EngineIo& io, uint32_t limit, Debugging* debugging) {
  return runProgramWith<IoLeds>(m, io, limit, debugging);
}

namespace {

// The inputs of the instructions a step back runs again: GET values and switch samples as the
// history recorded them.
struct Replay {
  const History& history;
  std::size_t nextGet;     // the first GET record not given yet
  std::size_t nextSample;  // the first sample record not used yet
  uint8_t switches;        // the nibble of the last sample before the instruction
  uint32_t index;          // the instruction being run again

  void before(uint32_t instruction) {
    index = instruction;
    while (nextSample < history.samples.size() && history.samples[nextSample].index <= index)
      switches = static_cast<uint8_t>(history.samples[nextSample++].value);
  }
  EngineIo io() {
    EngineIo replay;
    replay.context = this;
    replay.write = [](void*, const char*, unsigned) {};
    replay.switches = [](void* c, uint32_t) { return static_cast<Replay*>(c)->switches; };
    replay.leds = [](void*, uint8_t) {};
    replay.poll = [](void*) -> uint32_t { return 1; };
    replay.get = [](void* c) -> int32_t {
      Replay& r = *static_cast<Replay*>(c);
      const std::deque<InputRecord>& gets = r.history.gets;
      while (r.nextGet < gets.size() && gets[r.nextGet].index < r.index) ++r.nextGet;
      if (r.nextGet < gets.size() && gets[r.nextGet].index == r.index)
        return gets[r.nextGet++].value;
      return 0;
    };
    replay.put = [](void*, uint16_t) {};
    return replay;
  }
};

}  // namespace

uint32_t stepBack(Machine& m, Debugging& d, uint32_t count, const EngineIo& io) {
  History& h = d.history;
  const uint32_t depth = historyDepth(h);
  if (count > depth) count = depth;
  if (count == 0) return 0;
  const uint32_t target = h.now - count;
  std::size_t c = h.checkpoints.size() - 1;
  while (h.checkpoints[c].index > target) --c;
  const Checkpoint from = h.checkpoints[c];
  h.checkpoints.resize(c + 1);

  // Memory as it was at the checkpoint.
  while (h.storeTail != from.storeTail) {
    const StoreRecord& r = h.stores[--h.storeTail & (storeRingSize - 1)];
    pokeWord(m, r.address, r.old);
  }
  // The GETs undone give their values again when their instructions run again.
  while (!h.gets.empty() && h.gets.back().index >= target) {
    h.futureGets.push_front(h.gets.back().value);
    h.gets.pop_back();
  }
  for (int i = 0; i < 4; ++i) m.reg[i] = from.reg[i];
  m.ip = from.ip;
  m.globalCycles = from.globalCycles;
  m.instructionCount = from.instructionCount;
  m.constant = from.constant;
  m.haltFlag = from.haltFlag;
  m.inputEnded = false;

  // From the checkpoint to the target again, with the inputs the instructions had (its stores
  // are kept again from the first on).
  forgetStores(h);
  Replay replay{h, 0, 0, from.switches, from.index};
  while (replay.nextGet < h.gets.size() && h.gets[replay.nextGet].index < from.index)
    ++replay.nextGet;
  while (replay.nextSample < h.samples.size() && h.samples[replay.nextSample].index < from.index)
    ++replay.nextSample;
  const EngineIo replayIo = replay.io();
  StepNotes notes;
  notes.stores = &h;
  for (uint32_t i = from.index; i < target; ++i) {
    replay.before(i);
    storeSwitches(m, replay.switches);
    notes.historyIndex = i;
    const unsigned cycles = stepInstruction<false>(m, replayIo, nullptr, 0, notes);
    m.globalCycles = static_cast<uint16_t>(m.globalCycles + cycles);
    if (from.counted) m.instructionCount = static_cast<uint16_t>(m.instructionCount + 1);
  }
  replay.before(target);
  while (!h.samples.empty() && h.samples.back().index >= target) h.samples.pop_back();
  h.lastSample = replay.switches;
  h.now = target;

  // Switches are inputs: their words show them as they are now.
  storeSwitches(m, io.switches(io.context, 0));
  io.leds(io.context, ledByte(m));
  return count;
}

void usePortableDispatch(bool portable) { portableDispatch = portable || !ENGINE_COMPUTED_GOTO; }

}  // namespace vexdb
