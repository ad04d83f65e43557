// What G and T watch for in VEXDB's extended mode besides the program itself: breakpoints,
// watches, and the history that steps back.
//
// The shell keeps one Debugging for the session and passes it to runProgram and step
// (vexdb/engine.h). The engine stops before an instruction at a breakpoint (not the first of a
// run) and after an instruction that changes a watched word, says why in `hit`, and records in
// the history what stepBack needs to undo instructions. Anything that changes the machine
// outside a run (E, A, Rxx, W, Z, I) clears the history (clearHistory).
//
// Memory: the history keeps, for the last historyLength instructions and the stretch before
// them (at most checkpointInterval), 4 bytes per store (the first into its address after a
// checkpoint), 8 per GET and per switch sample that a read needed, and a checkpoint of the
// registers per checkpointInterval instructions: at most about 3 MB, however long the run (a
// ring of 1 MB for the stores and 128 KB of marks of the addresses it holds, at most 1 MB for
// GETs and for switch samples each, when every instruction has one).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "vexdb/engineio.h"
#include "vexdb/machine.h"

namespace vexdb {

constexpr unsigned maxBreakpoints = 64;
constexpr unsigned maxWatches = 16;
constexpr uint32_t historyLength = 100000;    // instructions that can be stepped back
constexpr uint32_t checkpointInterval = 16384;  // instructions between two checkpoints
// The stores kept: at most one an instruction, over historyLength and two checkpoint intervals.
constexpr uint32_t storeRingSize = 1u << 18;
static_assert(storeRingSize >= historyLength + 2 * checkpointInterval, "room for every store");

struct Breakpoints {
  uint16_t at[maxBreakpoints];
  unsigned count = 0;

  bool has(uint16_t address) const;
  bool add(uint16_t address);  // false when all 64 are set
  bool remove(uint16_t address);
};

struct Watch {
  uint16_t address;  // the word at address and address + 1
  uint16_t seen;     // its value as the watch last saw it
};

struct Watches {
  Watch list[maxWatches];
  unsigned count = 0;

  const Watch* find(uint16_t address) const;
  bool add(uint16_t address, uint16_t value);  // false when all 16 are set
  bool remove(uint16_t address);
};

// What ended the last run or step besides the program: a breakpoint (before the instruction
// at `address`) or a watch (the word at `address` went from `before` to `after` by the
// instruction at `by`).
struct Hit {
  enum Kind : uint8_t { none, breakpoint, watch } kind = none;
  uint16_t address = 0;
  uint16_t before = 0, after = 0;
  uint16_t by = 0;
};

// ---- the history ----

// A store: the checkpoints say where their instructions' stores begin in the ring.
struct StoreRecord {
  uint16_t address;
  uint16_t old;  // the word before the store
};

// A value that came from outside: GET's, or the switch nibble that a sampling gave.
struct InputRecord {
  uint32_t index;  // the instruction that read it
  uint16_t value;
};

// The machine before instruction `index`, but for memory (the stores after it are undone).
struct Checkpoint {
  uint32_t index;
  uint16_t reg[4];
  uint16_t ip;
  uint16_t globalCycles;
  uint16_t instructionCount;
  uint16_t constant;
  uint32_t storeTail;  // where its instructions' stores begin in the ring
  uint8_t switches;    // the nibble last sampled before it
  bool counted;      // the instructions after it are a G run's (each counts in instructionCount)
  bool haltFlag;
};

struct History {
  bool on = true;
  uint32_t now = 0;  // the index of the next instruction to run
  std::deque<Checkpoint> checkpoints;
  // The stores, in a ring: positions storeHead to storeTail (counted on, wrapping).
  std::vector<StoreRecord> stores;  // storeRingSize records once the history records
  uint32_t storeHead = 0, storeTail = 0;
  std::deque<InputRecord> gets;
  std::deque<InputRecord> samples;
  std::deque<uint16_t> futureGets;  // GET values of instructions stepped back, for running them again
  uint8_t lastSample = 0;  // the nibble of the last sampling
  // Per address, the checkpoint's epoch when a store into it was last kept: only the first
  // store into each address after a checkpoint is kept in the ring, since stepping back
  // restores the memory of a checkpoint, and the first store holds what it was.
  std::vector<uint16_t> stamps;  // 65536 once the history records
  uint16_t epoch = 1;            // the last checkpoint's
};

// Whether a store into `address` is the first since the last checkpoint (noted, if so).
inline bool firstStore(uint16_t* stamps, uint16_t epoch, uint16_t address) {
  if (stamps[address] == epoch) return false;
  stamps[address] = epoch;
  return true;
}
// Forgets which addresses were stored into: a checkpoint starts again.
void forgetStores(History& h);

struct Debugging {
  Breakpoints breakpoints;
  Watches watches;
  History history;
  Hit hit;
};

// How far back the history reaches now: 0 when it is off or empty.
uint32_t historyDepth(const History& h);
void clearHistory(History& h);

// The engine's records, made as instructions run (`index` is the history's number of the
// instruction). A checkpoint before instruction `now` of G (counted) or T: taken when `force`
// (a G run starts: its instruction count starts at 0), when the kind of run changes, or when
// checkpointInterval instructions have run since the last one.
void checkpoint(History& h, const Machine& m, bool counted, bool force);
// The instructions that may run before the next checkpoint is due.
uint32_t untilCheckpoint(const History& h);
void recordStore(History& h, uint16_t address, uint16_t old);
void recordGet(History& h, uint32_t index, uint16_t value);
void recordSample(History& h, uint32_t index, uint8_t nibble);
// The GET value to give again after stepping back, if any (taken off the list).
bool takeFutureGet(History& h, uint16_t& value);
// `count` more instructions have run: drops what lies beyond historyLength.
void advanceHistory(History& h, uint32_t count);

}  // namespace vexdb
