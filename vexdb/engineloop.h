// G's loop: predecoded entries, their handlers and the two dispatches, over the LED output
// given as a template argument; internal to the engine. engine.cpp runs it with the EngineIo's
// own leds function (runProgram); a host that has its LED output as an inline function runs
// runProgramWith<itsOutput> and so keeps the calls out of G's LED stores (VEXDB's console: the
// board's inline store, vexdb/consoleio.cpp). The state and the slower paths are engine.cpp's.
//
// The loop runs in stretches: runStretch runs entries until about `budget` instructions have
// run, the run stops, or GET comes (GET waits for its line, so it runs between stretches, as
// does the key poll: in the browser the page gets its turn there, outside the loop).
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "vexdb/debugging.h"
#include "vexdb/engine.h"
#include "vexdb/engineio.h"
#include "vexdb/instructions.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#define ENGINE_COMPUTED_GOTO 1
#else
#define ENGINE_COMPUTED_GOTO 0
#endif

namespace vexdb::engine {

// ---- G's predecoded entries ----

struct Entry {
  uintptr_t handler;    // threaded dispatch: a label's address; portable: a handler number
  const Entry* next;    // where the run goes on unless the instruction jumps (past a folded
                        // goto: its target)
  uint64_t account;     // static cycles << 32 | instructions, up to next
  uint16_t constant;
  uint16_t ownCost;     // static cycles of the instruction alone
  uint8_t byte;         // the instruction byte
  uint8_t span;         // bytes covered, the folded goto's included; 0 when not predecoded
  uint8_t folded : 1;   // a goto is folded in: 2 instructions up to next
  uint8_t linked : 1;   // next is not the entry right after the instruction (a folded goto's
                        // target, or 0000 after FFFF): the handler follows the pointer
  uint8_t listed : 1;   // in Predecode::decoded
};
static_assert(sizeof(Entry) <= 32, "an entry is a power of two bytes: entries[ip] is a shift");

// The handlers of the two dispatches: the threaded loop's label addresses, or the portable
// loop's numbers (the byte's own number for its handler).
struct Handlers {
  const uintptr_t* byByte;    // [256]
  const uintptr_t* sampling;  // [256], for the bytes of the direct mode: the switch words
                              // sampled first
  const uintptr_t* linked;    // [256], for a compare of two registers with a folded goto; the
                              // others' own handler
  uintptr_t decode;           // not decoded yet
  uintptr_t generic;          // the Stepper runs it
  uintptr_t sample;           // code in the switch words: sampled first, then its byte's handler
  uintptr_t breakpoint;       // a breakpoint: the run stops before it (but at its first entry)
};

constexpr uint8_t unkept = 0x80;  // see Predecode::guard
constexpr uint16_t unkeptWord = 0x8080;
ENGINE_INLINE unsigned guardCount(uint8_t guard) { return guard & (unkept - 1); }

constexpr unsigned staleMark = 0x100;  // never a mark's value: the switch words must be written
extern const std::atomic<uint8_t> noMark;  // the mark of an EngineIo without one

// The state of G's predecoding and of the run, one for the program. Entries last for one run:
// every run starts with none decoded, since the shell may have changed memory in between.
struct Predecode {
  Entry entries[65536];
  // Per byte: how many entries cover it, plus 1 for the board words FFE0-FFFF; one more byte so
  // that the 16-bit look-up at FFFF stays inside. A store goes the slow way when either of its
  // two bytes counts.
  // While the history records, a byte's unkept flag (above the count) says that no store of
  // the run has been kept for it since the last checkpoint: the loop keeps the first store
  // into a flagged byte and clears the flags of its two bytes, so that later stores into the
  // word pass with the one guard test. Counts stay below the flag.
  uint8_t guard[65536 + 1];
  uint16_t decoded[65536];  // the addresses of the entries decoded since the last reset
  unsigned decodedCount;
  const Handlers* handlers;  // what the entries hold; nullptr: nothing yet
  bool resetPending;
  // Per 256 entries: they hold a handler of the current dispatch. Entries are made ready a
  // block at a time, before the loop can reach them, so that a run touches only the memory of
  // the entries it uses.
  bool blockReady[256];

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

  // VEXDB's extended mode (nullptr and false without it).
  Debugging* debugging;
  History* history;        // the history while it records
  StoreRecord* storeRing;  // its stores
  uint16_t* storeStamps;   // and which addresses it holds since its last checkpoint (nullptr
                           // while the history does not record: the loop's stores test this)
  uint16_t storeEpoch;
  uint32_t historyBase;    // the history's number of the run's first instruction
  bool switchWatch;        // a watch covers a switch word: code that reads them is stepped
  bool stopAfter;          // a watch saw a change: the run stops after this instruction
  uint16_t storeBy;        // the address of the instruction whose store the slow path makes
  uint8_t breakAt[65536 / 8];  // a bit per address: a breakpoint

  bool costsReady;
  uint16_t costWaitStates;
  // Static cycles by byte, parity of the constant's address and parity of the constant.
  uint16_t cost[256][2][2];
  uint32_t flaggedFrom;    // the ring's first store whose bytes are not flagged unkept again
};
extern Predecode predecode;

// ---- the slower paths (engine.cpp) ----

// The switch words as sampling before instruction `index` of the run leaves them, with the
// entries of code in them brought up to date.
void sampleSwitchWords(Predecode& p, uint32_t index);
// Decodes the entry at the address.
void decodeEntry(Predecode& p, unsigned address);
// Makes the block of entries of the address ready.
void readyBlock(Predecode& p, unsigned address);
ENGINE_INLINE Entry* readyEntry(Predecode& p, unsigned address) {
  if (!p.blockReady[address >> 8]) [[unlikely]] readyBlock(p, address);
  return &p.entries[address];
}
// An instruction of a G run that is not predecoded, as instruction `index` of the run: the
// switch words sampled first, its stores kept in step with the entries. Returns its cycles.
unsigned stepInRun(Predecode& p, uint32_t index);
// A word store whose guard counts, as instruction `index` of the run makes it: the switch words
// sampled first when it touches them, the LEDs reported when it changes them, the entries
// covering a changed byte brought up to date, the history and the watches told. True when an
// entry was dropped.
bool slowStore(Predecode& p, uint16_t address, uint16_t value, uint32_t index);
// The handler an entry has of its own (the one a breakpoint on its address stands for).
uintptr_t ownHandler(const Predecode& p, const Entry& e, unsigned address);

inline bool isBreakpoint(const Predecode& p, unsigned address) {
  return (p.breakAt[address >> 3] >> (address & 7)) & 1;
}

// A store of G, for the history (the loop's own and its slow path's).
ENGINE_INLINE void recordFastStore(Predecode& p, uint16_t address, uint16_t old) {
  if (!firstStore(p.storeStamps, p.storeEpoch, address)) return;
  History& h = *p.history;
  const uint32_t tail = h.storeTail;
  h.storeTail = tail + 1;
  p.storeRing[tail & (storeRingSize - 1)] = {address, old};
}
// The loop's store into a word of memory with an unkept byte, before it is made: kept for the
// history, the flags cleared. Out of line: it comes once per word between checkpoints. (The
// slow path keeps the other stores into unkept bytes, the LED words' among them.)
void keepStore(Predecode& p, uint16_t address);
// Flags unkept again the bytes of the stores kept since the last flagging (a checkpoint came).
void flagUnkept(Predecode& p);

// ---- Fast: one predecoded instruction in G's loop ----

// The loop's state, held in registers from one entry to the next: every handler is inlined
// into the loop, and around its calls out of line (the service's, the decoding, the Stepper)
// the loop saves the Vexa registers in the Machine and reloads them afterwards, so that none
// of them is live across a call. (The calls in a handler, the LED output's Leds::show and the
// history's keepStore, touch none of them.)
struct Hot {
  // AX BX CX DX, as four scalars (an array of four 16-bit words GCC would keep as one 64-bit
  // value, packed and unpacked at every entry).
  unsigned ax, bx, cx, dx;
  uint64_t acc;  // cycles << 32 | instructions, of the stretch
  // The LED byte last reported (Predecode::leds while the loop runs): in a register, the chain
  // of LED stores does not wait for memory.
  unsigned leds;

  ENGINE_INLINE unsigned& r(unsigned i) { return i == 0 ? ax : i == 1 ? bx : i == 2 ? cx : dx; }
};

// The registers (and the LED byte) to and from the Machine (and the Predecode).
ENGINE_INLINE void saveRegisters(Predecode& p, const Hot& h) {
  Machine& m = *p.machine;
  m.reg[0] = static_cast<uint16_t>(h.ax);
  m.reg[1] = static_cast<uint16_t>(h.bx);
  m.reg[2] = static_cast<uint16_t>(h.cx);
  m.reg[3] = static_cast<uint16_t>(h.dx);
  p.leds = static_cast<uint8_t>(h.leds);
}
ENGINE_INLINE void loadRegisters(const Predecode& p, Hot& h) {
  const Machine& m = *p.machine;
  h.ax = m.reg[0];
  h.bx = m.reg[1];
  h.cx = m.reg[2];
  h.dx = m.reg[3];
  h.leds = p.leds;
}

// What a handler leaves to the loop's service, or why the stretch ends there.
struct Exit {
  enum Why : uint8_t {
    none,
    sample,   // the switch words first (a direct operand in them), then the instruction
    step,     // the Stepper runs the instruction (a computed operand in FFF7-FFFF)
    store,    // the instruction's store takes the slow way, then its counts are added
    put,      // PUT's value
    ready,    // e's block of entries is to be made ready
    stopped,     // HALT or a refusal: the stretch ends
    get,         // GET: the stretch ends, GET runs outside the loop
    breakpoint,  // the stretch ends before the instruction at ip
    watched,     // a watch saw a change: the stretch ends after the instruction
  } why;
  bool written;         // stopped: the message is out already (the Stepper's)
  uint16_t ip;          // stopped, get, breakpoint, watched: where IP is left; store: past the
                        // instruction
  uint16_t address;     // store
  uint16_t value;       // store, put
  uint16_t cycles;      // stopped: the instruction's
  uint64_t extra;       // store: the instruction's run-time cycles
  const char* refusal;  // stopped: the message of a refused instruction; nullptr for HALT
};

template <class Leds>
struct Fast {
  static constexpr bool tracing = false;
  Hot& h;
  Predecode& p;
  uint8_t* const memory;
  unsigned ip;  // past the instruction; a jump's target
  unsigned constant;
  uint64_t extra = 0;  // cycles (high half) known only when run: odd computed addresses, a branch
  const char* refusal = nullptr;
  Exit::Why service = Exit::none;
  uint16_t address = 0, value = 0;
  bool jumped = false;
  bool stopped = false;

  ENGINE_INLINE uint16_t reg(unsigned i) const { return static_cast<uint16_t>(h.r(i)); }
  ENGINE_INLINE void setReg(unsigned i, uint16_t v) { h.r(i) = v; }
  // Operands in FFF7-FFFF were the service's (a direct one sampled for, a computed one stepped).
  ENGINE_INLINE uint16_t loadWord(Location at) const { return load16(memory + at.where); }
  // The store is the instruction's last action: the slow way can be the service's.
  ENGINE_INLINE void storeWord(Location at, uint16_t v) {
    const uint16_t a = at.where;
    uint16_t guard;
    std::memcpy(&guard, &p.guard[a], 2);
    if (guard == 0) [[likely]] {
      store16(memory + a, v);  // a < FFFF here: the wrap byte always counts
    } else if (guard == 0x0101 && static_cast<unsigned>(a - ledWordsAddress) < 15) {
      // Both bytes in the LED words, no entry covering them, kept for the history: one LED,
      // the one of the even byte (the low byte at an even offset, the high byte at an odd one).
      store16(memory + a, v);
      const unsigned offset = a - ledWordsAddress;
      const unsigned led = (offset + 1) >> 1;
      const unsigned on = (v >> ((offset & 1) << 3)) & 1;
      const unsigned leds = (h.leds & ~(1u << led)) | on << led;
      if (leds != h.leds) [[unlikely]] {
        h.leds = leds;
        Leds::show(*p.io, static_cast<uint8_t>(leds));
      }
    } else if ((guard & ~unkeptWord) == 0) {
      keepStore(p, a);
      store16(memory + a, v);
    } else {
      service = Exit::store;
      address = a;
      value = v;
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
  ENGINE_INLINE void put(uint16_t v) {
    service = Exit::put;
    value = v;
  }
};

// The instructions that read a computed operand (adrsmode 4 or 5).
constexpr bool readsComputed(uint8_t byte) {
  const uint8_t mode = modeOf(byte);
  const Kind kind = kindOf(byte);
  return (mode == modeIndirect || mode == modeIndexed) && kind != kindStore && kind != kindGet &&
         kind != kindHalt;
}

// The counts of an instruction alone, with its run-time cycles.
ENGINE_INLINE uint64_t ownAccount(const Entry* e, uint64_t extra) {
  return (static_cast<uint64_t>(e->ownCost) << 32 | 1) + extra;
}

// How the loop goes on after an entry: on to e; on to e after a look at the stretch's budget;
// or to the service, which has something to do, or ends the stretch (x says which). The
// budget is looked at after jumps and links only: code that only falls through reaches the
// end of memory within 65536 entries, where the entry that wraps is linked. (Under an
// instruction limit every entry is linked: it counts exactly.)
enum class Flow : uint8_t { on, checked, service };

// One predecoded instruction (and a folded goto): runs it, adds its counts, moves e on.
// Sampling: its direct operand is in the switch words. Linked: a compare with a folded goto,
// which has a handler of its own in the threaded dispatch (Threaded); in the portable one a
// compare tests for the fold as other instructions do (fewer cases run faster in the browser).
template <class Leds, bool Threaded, uint8_t Byte, bool Sampling = false, bool Linked = false>
ENGINE_INLINE Flow runEntry(Hot& h, const Entry*& e, Predecode& p, uint8_t* memory, Exit& x) {
  const unsigned address = static_cast<unsigned>(e - p.entries);
  if constexpr (kindOf(Byte) == kindGet) {
    x.why = Exit::get;
    x.ip = static_cast<uint16_t>(address);
    return Flow::service;
  }
  if constexpr (Sampling) {
    if (p.mark->load(std::memory_order_relaxed) != p.lastMark) {
      x.why = Exit::sample;
      return Flow::service;
    }
  }
  if constexpr (readsComputed(Byte)) {
    const unsigned at = (modeOf(Byte) == modeIndexed ? e->constant + h.bx : h.bx) & 0xFFFF;
    if (at >= switchWordsAddress - 1) {
      x.why = Exit::step;
      return Flow::service;
    }
  }
  Fast<Leds> c{h, p, memory, (address + instructionLength(Byte)) & 0xFFFF, e->constant};
  performByte<Byte>(c);
  // (No likelihood hints here: where a condition folds away, GCC would leave its hint on the
  // path that remains.)
  if (c.stopped) {
    h.acc += ownAccount(e, c.extra);
    x.why = Exit::stopped;
    x.written = false;
    x.ip = static_cast<uint16_t>(c.ip);
    x.cycles = static_cast<uint16_t>(e->ownCost + (c.extra >> 32));
    x.refusal = c.refusal;
    return Flow::service;
  }
  if (c.service == Exit::store) {
    x.why = Exit::store;
    x.address = c.address;
    x.value = c.value;
    x.ip = static_cast<uint16_t>(c.ip);
    x.extra = c.extra;
    return Flow::service;
  }
  bool moved = true;  // by a jump or a link: the stretch's budget is looked at
  if (c.jumped) {
    h.acc += ownAccount(e, c.extra);
    e = &p.entries[c.ip];
    // A goto's computed target may lie in entries not made ready yet (every other target was
    // made ready when the entry was decoded).
    if constexpr (kindOf(Byte) == kindGoto && modeOf(Byte) != modeImmediate) {
      if (!p.blockReady[c.ip >> 8]) {
        x.why = Exit::ready;
        return Flow::service;
      }
    }
  } else {
    h.acc += e->account + c.extra;
    // The entry after the instruction is found without waiting for a load from this one. A
    // compare is linked only with a folded goto, and then has its own handler.
    if constexpr (Linked) {
      e = e->next;
    } else if constexpr (Threaded && isCompare(opcodeOf(Byte))) {
      e += 3;
      moved = false;
    } else if (e->linked) [[unlikely]] {
      e = e->next;
    } else {
      e += instructionLength(Byte);
      moved = false;
    }
  }
  if (c.service != Exit::none) {
    x.why = c.service;
    x.value = c.value;
    return Flow::service;
  }
  return moved ? Flow::checked : Flow::on;
}

// An entry the Stepper runs (GET leaves the loop instead). False when the run stops there.
ENGINE_INLINE bool runGeneric(Hot& h, const Entry*& e, Predecode& p, Exit& x) {
  Machine& m = *p.machine;
  const uint16_t address = static_cast<uint16_t>(e - p.entries);
  if (kindOf(m.memory[address]) == kindGet) {
    x.why = Exit::get;
    x.ip = address;
    return false;
  }
  saveRegisters(p, h);
  m.ip = address;
  const unsigned cycles = stepInRun(p, p.executedBefore + static_cast<uint32_t>(h.acc));
  loadRegisters(p, h);
  h.acc += static_cast<uint64_t>(cycles) << 32 | 1;
  if (m.haltFlag) {
    x.why = Exit::stopped;
    x.written = true;
    x.ip = m.ip;
    x.cycles = static_cast<uint16_t>(cycles);
    return false;
  }
  if (p.stopAfter) {
    x.why = Exit::watched;
    x.ip = m.ip;
    return false;
  }
  e = readyEntry(p, m.ip);
  return true;
}

// What the loop does after its service.
enum class Served : uint8_t {
  next,     // dispatch e
  byByte,   // dispatch e's byte's own handler (the switch words are sampled now)
  stopped,  // the stretch ends (x says why)
};

// The service: what the handlers leave (x.why), with the registers saved in the Machine around
// the calls.
ENGINE_INLINE Served serve(Predecode& p, Hot& h, const Entry*& e, Exit& x) {
  const uint32_t index = p.executedBefore + static_cast<uint32_t>(h.acc);
  switch (x.why) {
    case Exit::sample:
      saveRegisters(p, h);
      sampleSwitchWords(p, index);
      loadRegisters(p, h);
      // Code in the switch words may have changed under the entry.
      return e->handler == p.handlers->decode ? Served::next : Served::byByte;
    case Exit::step:
      return runGeneric(h, e, p, x) ? Served::next : Served::stopped;
    case Exit::store: {
      saveRegisters(p, h);
      p.storeBy = static_cast<uint16_t>(e - p.entries);
      const bool dropped = slowStore(p, x.address, x.value, index);
      loadRegisters(p, h);
      // A folded goto runs from its bytes when it may be what changed, and not at all when a
      // watch stops the run right after the store.
      if ((dropped || p.stopAfter) && e->folded) {
        h.acc += ownAccount(e, x.extra);
        e = &p.entries[x.ip];
      } else {
        h.acc += e->account + x.extra;
        e = e->next;
      }
      if (p.stopAfter) {
        x.why = Exit::watched;
        x.ip = static_cast<uint16_t>(e - p.entries);
        return Served::stopped;
      }
      return Served::next;
    }
    case Exit::ready:
      readyEntry(p, static_cast<unsigned>(e - p.entries));
      return Served::next;
    case Exit::put:
      saveRegisters(p, h);
      p.io->put(p.io->context, x.value);
      loadRegisters(p, h);
      return Served::next;
    default:
      return Served::stopped;
  }
}

// How a stretch of the loop ended.
struct Stretch {
  enum End : uint8_t { spent, get, stopped, breakpoint, watched } end;
  uint32_t executed;
  uint16_t lastCycles;  // of the instruction that stopped the run
};

// The start and end of a stretch: the loop's state from and back to the Machine.
ENGINE_INLINE Hot enterStretch(const Predecode& p) {
  const Machine& m = *p.machine;
  return {m.reg[0], m.reg[1], m.reg[2], m.reg[3], 0, p.leds};
}
ENGINE_INLINE Stretch leaveStretch(Predecode& p, const Hot& h, uint16_t ip, Stretch::End end,
                                   uint16_t lastCycles) {
  Machine& m = *p.machine;
  saveRegisters(p, h);
  m.ip = ip;
  m.globalCycles = static_cast<uint16_t>(m.globalCycles + (h.acc >> 32));
  return {end, static_cast<uint32_t>(h.acc), lastCycles};
}
// The end of a stretch at x (stopped or get). (The state by value: its address taken, it would
// live on the stack throughout the loop.)
Stretch leaveStopped(Predecode& p, Hot h, Exit x);

// Makes the entries hold this dispatch's handlers, all of them undecoded.
void takeHandlers(Predecode& p, const Handlers& handlers);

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


// The compares of two registers (adrsmode 0-3), the only ones that fold a goto.
#define ENGINE_COMPARE_ROW(M, h) M(h, 0) M(h, 1) M(h, 2) M(h, 3) M(h, 8) M(h, 9) M(h, A) M(h, B)
#define ENGINE_EVERY_REGISTER_COMPARE(M)                                                       \
  ENGINE_COMPARE_ROW(M, 8) ENGINE_COMPARE_ROW(M, 9) ENGINE_COMPARE_ROW(M, A)                    \
  ENGINE_COMPARE_ROW(M, B) ENGINE_COMPARE_ROW(M, C) ENGINE_COMPARE_ROW(M, D)

// ---- the portable loop: a switch on the handler number ----

// Handler numbers: the byte for its own handler (linked or not), 0x100 + the byte for its
// sampling one.
constexpr uintptr_t portableSampling = 0x100, portableDecode = 0x200, portableGeneric = 0x201,
                    portableSample = 0x202, portableBreakpoint = 0x203;
#define ENGINE_NUMBER(h, l) 0x##h##l,
#define ENGINE_SAMPLING_NUMBER(h, l) portableSampling + 0x##h##l,
inline constexpr uintptr_t portableNumbers[256] = {ENGINE_EVERY_BYTE(ENGINE_NUMBER)};
inline constexpr uintptr_t portableSamplingNumbers[256] = {
    ENGINE_EVERY_BYTE(ENGINE_SAMPLING_NUMBER)};
inline constexpr Handlers portableHandlers = {portableNumbers, portableSamplingNumbers,
                                              portableNumbers, portableDecode, portableGeneric,
                                              portableSample, portableBreakpoint};

// Each case goes on to the next entry itself, or leaves the switch for the service.
#define ENGINE_PORTABLE_NEXT()                                                          \
  if (static_cast<uint32_t>(hot.acc) >= budget) [[unlikely]]                            \
    return leaveStretch(p, hot, static_cast<uint16_t>(e - p.entries), Stretch::spent, 0); \
  handler = e->handler;                                                                 \
  continue;
#define ENGINE_PORTABLE_FLOW(call)          \
  {                                         \
    const Flow flow = call;                 \
    if (flow == Flow::on) {                 \
      handler = e->handler;                 \
      continue;                             \
    }                                       \
    if (flow == Flow::checked) {            \
      ENGINE_PORTABLE_NEXT()                \
    }                                       \
    break;                                  \
  }
#define ENGINE_PORTABLE_CASE(h, l) \
  case 0x##h##l: ENGINE_PORTABLE_FLOW((runEntry<Leds, false, 0x##h##l>(hot, e, p, memory, x)))
#define ENGINE_PORTABLE_SAMPLING_CASE(h, l) \
  case portableSampling + 0x##h##l:         \
    ENGINE_PORTABLE_FLOW((runEntry<Leds, false, 0x##h##l, true>(hot, e, p, memory, x)))


template <class Leds>
[[gnu::noinline]] Stretch runStretchPortable(Predecode& p, uint32_t budget) {
  if (p.resetPending || p.handlers != &portableHandlers) takeHandlers(p, portableHandlers);
  Machine& m = *p.machine;
  uint8_t* const memory = m.memory;
  Hot hot = enterStretch(p);
  Exit x{};
  const Entry* e = readyEntry(p, m.ip);
  uintptr_t handler = e->handler;
  for (;;) {
    switch (handler) {
      ENGINE_EVERY_BYTE(ENGINE_PORTABLE_CASE)
      ENGINE_EVERY_DIRECT_BYTE(ENGINE_PORTABLE_SAMPLING_CASE)
      case portableSample:
        if (p.mark->load(std::memory_order_relaxed) != p.lastMark) {
          x.why = Exit::sample;
          break;
        }
        handler = e->byte;
        continue;
      case portableBreakpoint:
        if (p.executedBefore + static_cast<uint32_t>(hot.acc) == 0) {  // the run's first
          handler = ownHandler(p, *e, static_cast<unsigned>(e - p.entries));
          continue;
        }
        x.why = Exit::breakpoint;
        x.ip = static_cast<uint16_t>(e - p.entries);
        return leaveStopped(p, hot, x);
      case portableDecode:
        saveRegisters(p, hot);
        decodeEntry(p, static_cast<unsigned>(e - p.entries));
        loadRegisters(p, hot);
        handler = e->handler;
        continue;
      default:
        if (runGeneric(hot, e, p, x)) {
          ENGINE_PORTABLE_NEXT()
        }
        break;
    }
    // The service.
    switch (serve(p, hot, e, x)) {
      case Served::next: ENGINE_PORTABLE_NEXT()
      case Served::byByte: handler = e->byte; continue;
      case Served::stopped: return leaveStopped(p, hot, x);
    }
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
#define ENGINE_FLOW(call)                 \
  switch (call) {                         \
    case Flow::on: ENGINE_GO();           \
    case Flow::checked: ENGINE_NEXT()     \
    case Flow::service: goto service;     \
  }
#define ENGINE_THREADED_CASE(h, l) \
  op_##h##l: ENGINE_FLOW((runEntry<Leds, true, 0x##h##l>(hot, e, p, memory, x)))
#define ENGINE_THREADED_SAMPLING_CASE(h, l) \
  sampling_##h##l: ENGINE_FLOW((runEntry<Leds, true, 0x##h##l, true>(hot, e, p, memory, x)))
#define ENGINE_THREADED_LINKED_CASE(h, l) \
  linked_##h##l:                          \
  ENGINE_FLOW((runEntry<Leds, true, 0x##h##l, false, true>(hot, e, p, memory, x)))

template <class Leds>
[[gnu::noinline]] Stretch runStretchThreaded(Predecode& p, uint32_t budget) {
  static const uintptr_t labels[256] = {ENGINE_EVERY_BYTE(ENGINE_LABEL_OF)};
  // Only the direct mode's bytes have a sampling handler, only the register compares a linked
  // one (the others keep their own).
  static uintptr_t samplingLabels[256];
  static uintptr_t linkedLabels[256];
  if (samplingLabels[0x06] == 0) {
#define ENGINE_SAMPLING_SLOT(h, l) \
  samplingLabels[0x##h##l] = reinterpret_cast<uintptr_t>(&&sampling_##h##l);
#define ENGINE_LINKED_SLOT(h, l) \
  linkedLabels[0x##h##l] = reinterpret_cast<uintptr_t>(&&linked_##h##l);
    std::memcpy(linkedLabels, labels, sizeof labels);
    ENGINE_EVERY_DIRECT_BYTE(ENGINE_SAMPLING_SLOT)
    ENGINE_EVERY_REGISTER_COMPARE(ENGINE_LINKED_SLOT)
#undef ENGINE_SAMPLING_SLOT
#undef ENGINE_LINKED_SLOT
  }
  static const Handlers handlers = {labels, samplingLabels, linkedLabels,
                                    reinterpret_cast<uintptr_t>(&&op_decode),
                                    reinterpret_cast<uintptr_t>(&&op_generic),
                                    reinterpret_cast<uintptr_t>(&&op_sample),
                                    reinterpret_cast<uintptr_t>(&&op_breakpoint)};
  if (p.resetPending || p.handlers != &handlers) takeHandlers(p, handlers);
  Machine& m = *p.machine;
  uint8_t* const memory = m.memory;
  Hot hot = enterStretch(p);
  Exit x{};
  const Entry* e = readyEntry(p, m.ip);
  ENGINE_GO();

  ENGINE_EVERY_BYTE(ENGINE_THREADED_CASE)
  ENGINE_EVERY_DIRECT_BYTE(ENGINE_THREADED_SAMPLING_CASE)
  ENGINE_EVERY_REGISTER_COMPARE(ENGINE_THREADED_LINKED_CASE)

op_decode:
  saveRegisters(p, hot);
  decodeEntry(p, static_cast<unsigned>(e - p.entries));
  loadRegisters(p, hot);
  ENGINE_GO();

op_sample:
  if (p.mark->load(std::memory_order_relaxed) == p.lastMark)
    goto* reinterpret_cast<void*>((e->linked ? linkedLabels : labels)[e->byte]);
  x.why = Exit::sample;
  goto service;

op_breakpoint:
  if (p.executedBefore + static_cast<uint32_t>(hot.acc) == 0)  // the run's first instruction
    goto* reinterpret_cast<void*>(ownHandler(p, *e, static_cast<unsigned>(e - p.entries)));
  x.why = Exit::breakpoint;
  x.ip = static_cast<uint16_t>(e - p.entries);
  goto stopped;

op_generic:
  if (runGeneric(hot, e, p, x)) {
    ENGINE_NEXT()
  }
  // fall through to the service, which ends the stretch

service:
  switch (serve(p, hot, e, x)) {
    case Served::next: ENGINE_NEXT()
    case Served::byByte:
      goto* reinterpret_cast<void*>((e->linked ? linkedLabels : labels)[e->byte]);
    case Served::stopped: goto stopped;
  }

stopped:
  return leaveStopped(p, hot, x);
spent:
  return leaveStretch(p, hot, static_cast<uint16_t>(e - p.entries), Stretch::spent, 0);
}

#pragma GCC diagnostic pop
#endif

extern bool portableDispatch;  // the tests' choice (usePortableDispatch)

template <class Leds>
Stretch runStretch(Predecode& p, uint32_t budget) {
#if ENGINE_COMPUTED_GOTO
  if (!portableDispatch) return runStretchThreaded<Leds>(p, budget);
#endif
  // Through a pointer the optimizers cannot see through: the browser build's optimizer would
  // inline the loop into its caller, which ASYNCIFY instruments, and the loop must stay apart
  // (web/CMakeLists.txt leaves it out by name).
  static Stretch (*const volatile loop)(Predecode&, uint32_t) = runStretchPortable<Leds>;
  return loop(p, budget);
}

// The start of a run (the entries of the last one dropped, the LEDs reported) and its end (the
// switch words as the last instruction left them: sampled before it, then its store).
void beginRun(Predecode& p, Machine& m, const EngineIo& io, uint32_t limit, Debugging* debugging);
void endRun(Predecode& p, uint64_t executed);

// runProgram (engine.h) with the LED output Leds: Leds::show(io, ledByte) shows an LED change
// made by a store in the loop. It must do what io.leds does (the engine's slower paths call
// that); a host whose LED output is an inline function makes G's LED stores as cheap as that.
template <class Leds>
RunOutcome runProgramWith(Machine& m, const EngineIo& io, uint32_t limit,
                          Debugging* debugging = nullptr) {
  Predecode& p = predecode;
  m.haltFlag = false;
  m.instructionCount = 0;
  beginRun(p, m, io, limit, debugging);
  uint64_t executed = 0;
  uint16_t lastCycles = 0;
  // Instructions until the next key poll, which comes after the first instruction and then
  // after each budget the poll gives (stretches that end at a GET count towards it too).
  uint32_t untilPoll = 1;
  RunEnd end;
  for (;;) {
    uint32_t stretch = untilPoll;
    if (limit != 0 && limit - executed < stretch) stretch = static_cast<uint32_t>(limit - executed);
    if (p.history) {
      checkpoint(*p.history, m, true, executed == 0);
      const uint32_t due = untilCheckpoint(*p.history);
      if (due < stretch) stretch = due;
      p.storeRing = p.history->stores.data();
      p.storeStamps = p.history->stamps.data();
      if (p.storeEpoch != p.history->epoch) {
        p.storeEpoch = p.history->epoch;
        flagUnkept(p);
      }
    }
    p.executedBefore = static_cast<uint32_t>(executed);
    const Stretch s = runStretch<Leds>(p, stretch);
    executed += s.executed;
    if (p.history) advanceHistory(*p.history, s.executed);
    untilPoll -= s.executed < untilPoll ? s.executed : untilPoll;
    if (s.end == Stretch::stopped) {
      end = RunEnd::halted;
      lastCycles = s.lastCycles;
      break;
    }
    if (s.end == Stretch::breakpoint) {
      end = RunEnd::breakpoint;
      break;
    }
    if (s.end == Stretch::watched) {
      end = RunEnd::watch;
      break;
    }
    if (s.end == Stretch::get) {
      p.storeBy = m.ip;
      const unsigned cycles = stepInRun(p, static_cast<uint32_t>(executed));
      m.globalCycles = static_cast<uint16_t>(m.globalCycles + cycles);
      executed += 1;
      if (p.history) advanceHistory(*p.history, 1);
      if (untilPoll != 0) --untilPoll;
      if (m.inputEnded) {
        end = RunEnd::inputEnded;
        lastCycles = static_cast<uint16_t>(cycles);
        break;
      }
      if (p.stopAfter) {
        end = RunEnd::watch;
        break;
      }
    }
    if (limit != 0 && executed >= limit) {
      end = RunEnd::limit;
      break;
    }
    if (untilPoll == 0) {
      untilPoll = io.poll(io.context);
      if (untilPoll == 0) {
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

}  // namespace vexdb::engine
