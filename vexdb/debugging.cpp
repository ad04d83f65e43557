// Breakpoints, watches and the history's records.
#include "vexdb/debugging.h"

#include <algorithm>

namespace vexdb {

namespace {

// Records are in index order, so popping stops at the first one to keep; a record at `index`
// itself stays.
template <class Deque>
void dropBefore(Deque& records, uint32_t index) {
  while (!records.empty() && records.front().index < index) records.pop_front();
}

}  // namespace

bool Breakpoints::has(uint16_t address) const {
  for (unsigned i = 0; i < count; ++i)
    if (at[i] == address) return true;
  return false;
}

bool Breakpoints::add(uint16_t address) {
  if (has(address)) return true;
  if (count == maxBreakpoints) return false;
  at[count++] = address;
  return true;
}

bool Breakpoints::remove(uint16_t address) {
  for (unsigned i = 0; i < count; ++i)
    if (at[i] == address) {
      for (unsigned j = i + 1; j < count; ++j) at[j - 1] = at[j];
      --count;
      return true;
    }
  return false;
}

const Watch* Watches::find(uint16_t address) const {
  for (unsigned i = 0; i < count; ++i)
    if (list[i].address == address) return &list[i];
  return nullptr;
}

bool Watches::add(uint16_t address, uint16_t value) {
  // A watch already set keeps its `seen` value; `value` is then ignored.
  if (find(address)) return true;
  if (count == maxWatches) return false;
  list[count++] = {address, value};
  return true;
}

bool Watches::remove(uint16_t address) {
  for (unsigned i = 0; i < count; ++i)
    if (list[i].address == address) {
      // Closing the gap keeps the order of the rest, which decides which watch is reported when
      // one store changes several.
      for (unsigned j = i + 1; j < count; ++j) list[j - 1] = list[j];
      --count;
      return true;
    }
  return false;
}

uint32_t historyDepth(const History& h) {
  if (!h.on || h.checkpoints.empty()) return 0;
  const uint32_t reach = h.now - h.checkpoints.front().index;
  return reach < historyLength ? reach : historyLength;
}

void forgetStores(History& h) {
  // A new epoch makes every stamp stale without touching the table. When the 16-bit epoch wraps to
  // 0, old stamps could match reused epochs, so they are zeroed and counting restarts at 1; 0
  // stays the mark of no store.
  if (++h.epoch != 0) return;
  std::fill(h.stamps.begin(), h.stamps.end(), 0);
  h.epoch = 1;
}

void clearHistory(History& h) {
  forgetStores(h);
  h.checkpoints.clear();
  h.storeHead = h.storeTail = 0;
  h.gets.clear();
  h.samples.clear();
  h.futureGets.clear();
  h.now = 0;
}

void checkpoint(History& h, const Machine& m, bool counted, bool force) {
  if (!h.on) return;
  if (h.stores.empty()) {
    h.stores.resize(storeRingSize);
    h.stamps.assign(65536, 0);
  }
  if (!force && !h.checkpoints.empty()) {
    const Checkpoint& last = h.checkpoints.back();
    // A change between G and T needs its own checkpoint even early, because stepBack applies one
    // `counted` flag to everything it replays from a checkpoint.
    if (last.counted == counted && h.now - last.index < checkpointInterval) return;
  }
  Checkpoint c;
  c.index = h.now;
  for (int i = 0; i < 4; ++i) c.reg[i] = m.reg[i];
  c.ip = m.ip;
  c.globalCycles = m.globalCycles;
  c.instructionCount = m.instructionCount;
  c.constant = m.constant;
  c.storeTail = h.storeTail;
  c.switches = h.lastSample;
  c.counted = counted;
  c.haltFlag = m.haltFlag;
  h.checkpoints.push_back(c);
  forgetStores(h);
}

uint32_t untilCheckpoint(const History& h) {
  if (h.checkpoints.empty()) return 1;
  const uint32_t since = h.now - h.checkpoints.back().index;
  return since < checkpointInterval ? checkpointInterval - since : 1;
}

void recordStore(History& h, uint16_t address, uint16_t old) {
  // The test also stamps the address, so it must come after `h.on`. The tail counts on and only
  // the mask wraps it: position 262144 lands in slot 0.
  if (h.on && firstStore(h.stamps.data(), h.epoch, address))
    h.stores[h.storeTail++ & (storeRingSize - 1)] = {address, old};
}

void recordGet(History& h, uint32_t index, uint16_t value) {
  if (h.on) h.gets.push_back({index, value});
}

void recordSample(History& h, uint32_t index, uint8_t nibble) {
  // Only changes are kept: nibbles 5, 5, 7 after a 0 leave two records. A checkpoint carries
  // `lastSample`, so a replay knows the value before its first record.
  if (!h.on || nibble == h.lastSample) return;
  h.lastSample = nibble;
  h.samples.push_back({index, nibble});
}

bool takeFutureGet(History& h, uint16_t& value) {
  if (h.futureGets.empty()) return false;
  value = h.futureGets.front();
  h.futureGets.pop_front();
  return true;
}

void advanceHistory(History& h, uint32_t count) {
  if (!h.on) return;
  h.now += count;
  // Keep the last checkpoint at or before now - historyLength, and what comes after it.
  bool dropped = false;
  // With checkpoints at 0, 16384 and 32768 and now at 120000, the first goes (116384 <= 120000)
  // and the second stays (132768 > 120000), leaving a start for replaying to the oldest reachable
  // instruction, 20000.
  while (h.checkpoints.size() >= 2 && h.checkpoints[1].index + historyLength <= h.now) {
    h.checkpoints.pop_front();
    dropped = true;
  }
  if (!dropped) return;
  const uint32_t first = h.checkpoints.front().index;
  h.storeHead = h.checkpoints.front().storeTail;
  dropBefore(h.gets, first);
  dropBefore(h.samples, first);
}

}  // namespace vexdb
