// The extended mode in the engine: stepping back over random programs (G and T mixed, GETs,
// self-modifying code, the FFFF wrap) gives the machine that running fewer instructions gives,
// and running forward again gives the machine stepped back from; breakpoints and watches stop
// G where they should with both dispatches; the history's memory stays bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "vexdb/debugging.h"
#include "vexdb/engine.h"
#include "vexdb/engineio.h"
#include "vexdb/machine.h"
#include "tests/vexdb/random_machine.h"

namespace vexdb {

namespace {

using enginetest::mix;
using enginetest::randomMachine;

// The world of a test run: switches from a schedule by instruction (T's count or G's), GET
// values from a sequence, text and LEDs dropped, the key poll stopping G after `polls`.
struct World {
  uint8_t (*switchesAt)(uint32_t executed) = [](uint32_t) -> uint8_t { return 0x5; };
  uint32_t gets = 0;
  uint32_t pollsLeft = ~0u;
  std::string text;

  EngineIo io() {
    EngineIo io;
    io.context = this;
    io.write = [](void* c, const char* t, unsigned n) { static_cast<World*>(c)->text.append(t, n); };
    io.switches = [](void* c, uint32_t executed) {
      return static_cast<World*>(c)->switchesAt(executed);
    };
    io.leds = [](void*, uint8_t) {};
    io.poll = [](void* c) -> uint32_t {
      World& w = *static_cast<World*>(c);
      if (w.pollsLeft == 0) return 0;
      --w.pollsLeft;
      return 1 + static_cast<uint32_t>(mix(w.pollsLeft) % 500);
    };
    io.get = [](void* c) -> int32_t {
      return static_cast<int32_t>(mix(++static_cast<World*>(c)->gets) & 0xFFFF);
    };
    io.put = [](void*, uint16_t) {};
    return io;
  }
};

// Registers, IP, cycles and memory but the switch words, which stepping back samples anew.
std::string stateOf(const Machine& m) {
  char line[96];
  std::snprintf(line, sizeof line, "AX=%04X BX=%04X CX=%04X DX=%04X IP=%04X cycles=%04X",
                m.reg[0], m.reg[1], m.reg[2], m.reg[3], m.ip, m.globalCycles);
  return line;
}
std::string memoryDifference(const Machine& a, const Machine& b) {
  for (unsigned i = 0; i < switchWordsAddress; ++i)
    if (a.memory[i] != b.memory[i]) return "memory differs at " + std::to_string(i);
  return "";
}

// T for `count` instructions (a HALT runs again and again), with the debugging given.
void trace(Machine& m, World& world, Debugging* d, uint32_t count) {
  const EngineIo io = world.io();
  for (uint32_t n = 0; n < count; ++n) step(m, io, false, d);
}

TEST(StepBack, RandomRunsSteppedBackMatchShorterRunsAndRunForwardAgain) {
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    for (unsigned seed = 1; seed <= 200; ++seed) {
      std::mt19937_64 rng(seed);
      const Machine image = randomMachine(rng);
      const std::string what = std::string(portable ? "portable" : "threaded") + ", seed " +
                               std::to_string(seed);
      // G with an exact limit, T, G until the key poll stops it (folded gotos), T.
      Machine m = image;
      World world;
      Debugging d;
      const EngineIo io = world.io();
      runProgram(m, io, 1 + static_cast<uint32_t>(rng() % 3000), &d);
      trace(m, world, &d, static_cast<uint32_t>(rng() % 20));
      world.pollsLeft = static_cast<uint32_t>(rng() % 8);
      runProgram(m, io, 0, &d);
      trace(m, world, &d, static_cast<uint32_t>(rng() % 20));
      const uint32_t total = d.history.now;
      const Machine before = m;

      const uint32_t back = static_cast<uint32_t>(rng() % (total + 1));
      ASSERT_EQ(stepBack(m, d, back, io), back) << what;
      EXPECT_EQ(d.history.now, total - back) << what;

      // The same instructions under T alone, as many as are left, with the same GET values.
      Machine shorter = image;
      World again;
      trace(shorter, again, nullptr, total - back);
      EXPECT_EQ(stateOf(m), stateOf(shorter)) << what << ", back " << back << " of " << total;
      EXPECT_EQ(memoryDifference(m, shorter), "") << what;

      // Forward again: the GETs give what they gave.
      trace(m, world, &d, back);
      EXPECT_EQ(stateOf(m), stateOf(before)) << what << ", forward " << back;
      EXPECT_EQ(memoryDifference(m, before), "") << what;

      // Back once more, over the stores of the replay and of the run forward.
      const uint32_t second = static_cast<uint32_t>(rng() % (historyDepth(d.history) + 1));
      ASSERT_EQ(stepBack(m, d, second, io), second) << what;
      Machine shorter2 = image;
      World third;
      trace(shorter2, third, nullptr, total - second);
      EXPECT_EQ(stateOf(m), stateOf(shorter2)) << what << ", back again " << second;
      EXPECT_EQ(memoryDifference(m, shorter2), "") << what;
      if (::testing::Test::HasFailure()) break;
    }
  }
  usePortableDispatch(false);
}

// 0100 add ax, 1; store ax, [2000]; store ax, [2001]; goto 0100: each word stored again and
// again, the history keeps the first store after a checkpoint.
Machine sameWordsLoop() {
  const uint8_t code[] = {0x47, 0x01, 0x00, 0x26, 0x00, 0x20,
                          0x26, 0x01, 0x20, 0xEF, 0x00, 0x01};
  Machine image;
  std::memcpy(&image.memory[0x100], code, sizeof code);
  image.ip = 0x100;
  return image;
}

TEST(StepBack, BackAndForthOverTheSameWords) {
  // G and T by turns on sameWordsLoop, each time stepped back by a random count (to before the
  // first store too) and compared with T alone.
  const Machine image = sameWordsLoop();
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    std::mt19937_64 rng(7);
    Machine m = image;
    World world;
    Debugging d;
    const EngineIo io = world.io();
    for (int turn = 0; turn < 60; ++turn) {
      const uint32_t n = 1 + static_cast<uint32_t>(rng() % 40);
      if (turn % 2) runProgram(m, io, n, &d);
      else trace(m, world, &d, n);
      const uint32_t back = static_cast<uint32_t>(rng() % (historyDepth(d.history) + 1));
      ASSERT_EQ(stepBack(m, d, back, io), back);
      Machine shorter = image;
      World again;
      trace(shorter, again, nullptr, d.history.now);
      ASSERT_EQ(stateOf(m), stateOf(shorter)) << "turn " << turn << ", back " << back;
      ASSERT_EQ(memoryDifference(m, shorter), "") << "turn " << turn << ", back " << back;
    }
  }
  usePortableDispatch(false);
}

TEST(StepBack, GKeepsTheFirstStoreIntoEachWordAfterEveryCheckpoint) {
  // sameWordsLoop under one G of five checkpoints and more, then stepped back to checkpoints
  // (nothing to run again: memory is what the kept stores give back) and just past them, from
  // the latest to the earliest.
  const Machine image = sameWordsLoop();
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    Machine m = image;
    World world;
    world.pollsLeft = ~0u;
    Debugging d;
    const EngineIo io = world.io();
    const uint32_t total = 5 * checkpointInterval + 100;
    ASSERT_EQ(runProgram(m, io, total, &d).end, RunEnd::limit);
    for (uint32_t k = 5; k >= 1; --k) {
      for (uint32_t past : {2u, 1u, 0u}) {
        const uint32_t target = k * checkpointInterval + past;
        const uint32_t back = d.history.now - target;
        ASSERT_EQ(stepBack(m, d, back, io), back);
        Machine shorter = image;
        World again;
        trace(shorter, again, nullptr, target);
        ASSERT_EQ(stateOf(m), stateOf(shorter)) << "to " << target;
        ASSERT_EQ(memoryDifference(m, shorter), "") << "to " << target;
      }
    }
  }
  usePortableDispatch(false);
}

TEST(StepBack, TheCountsComeBackAndTheHistoryStaysBounded) {
  // 0100 load cx, 0; 0103 add cx, 1; store cx, [2000]; store cx, 0[cx]... a store an
  // instruction or so, for 300000 instructions: 0103 add cx, 1; 0106 store cx, [2000];
  // 0109 goto 0103
  Machine m;
  const uint8_t code[] = {0x17, 0x00, 0x00, 0x57, 0x01, 0x00, 0x2E, 0x00, 0x20, 0xEF, 0x03, 0x01};
  std::memcpy(&m.memory[0x100], code, sizeof code);
  m.ip = 0x100;
  World world;
  world.pollsLeft = ~0u;
  Debugging d;
  const EngineIo io = world.io();
  const RunOutcome out = runProgram(m, io, 300000, &d);
  ASSERT_EQ(out.end, RunEnd::limit);
  EXPECT_EQ(historyDepth(d.history), historyLength);
  EXPECT_LE(d.history.storeTail - d.history.storeHead, historyLength + 2 * checkpointInterval);
  EXPECT_LE(d.history.checkpoints.size(), historyLength / checkpointInterval + 3);
  const uint16_t cycles = m.globalCycles, count = m.instructionCount, cx = m.reg[2];
  ASSERT_EQ(stepBack(m, d, historyLength, io), historyLength);
  // 100000 instructions back: two thirds of them were adds.
  EXPECT_EQ(m.instructionCount, static_cast<uint16_t>(count - historyLength));
  EXPECT_NE(m.globalCycles, cycles);
  World again;
  Machine shorter;
  std::memcpy(&shorter.memory[0x100], code, sizeof code);
  shorter.ip = 0x100;
  trace(shorter, again, nullptr, 300000 - historyLength);
  EXPECT_EQ(stateOf(m), stateOf(shorter));
  EXPECT_EQ(memoryDifference(m, shorter), "");
  EXPECT_NE(m.reg[2], cx);
  EXPECT_LE(historyDepth(d.history), checkpointInterval) << "back to the oldest checkpoint";
}

struct BreakCase {
  const char* name;
  std::vector<uint8_t> code;  // at 0100
  std::vector<uint16_t> breakpoints;
  uint16_t wantIp;        // where G stops
  uint16_t wantCount;     // instructions G ran
  RunEnd wantEnd;
};

TEST(Breakpoints, GStopsBeforeThemButNotAtItsFirstInstruction) {
  // 0100 load cx, 3; 0103 sub cx, 1; 0106 ifeq cx, dx, 010C; 0109 goto 0103; 010C halt
  const std::vector<uint8_t> loop = {0x17, 0x03, 0x00, 0x77, 0x01, 0x00, 0x93,
                                     0x0C, 0x01, 0xEF, 0x03, 0x01, 0xE0};
  const BreakCase cases[] = {
      {"in the loop", loop, {0x0103}, 0x0103, 1, RunEnd::breakpoint},
      {"at the first instruction only", loop, {0x0100}, 0x010C, 10, RunEnd::halted},
      {"on a goto that would be folded", loop, {0x0109}, 0x0109, 3, RunEnd::breakpoint},
      {"on the second byte of an instruction", loop, {0x0104}, 0x010C, 10, RunEnd::halted},
      {"at the HALT", loop, {0x010C}, 0x010C, 9, RunEnd::breakpoint},
      // 0100 get ax; 0101 goto 0100 with a breakpoint on the GET
      {"on a GET", {0xF0, 0xEF, 0x00, 0x01}, {0x0100}, 0x0100, 2, RunEnd::breakpoint},
  };
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    for (const BreakCase& c : cases) {
      Machine m;
      std::memcpy(&m.memory[0x100], c.code.data(), c.code.size());
      m.ip = 0x100;
      World world;
      Debugging d;
      for (uint16_t at : c.breakpoints) d.breakpoints.add(at);
      const RunOutcome out = runProgram(m, world.io(), 0, &d);
      const std::string what = std::string(c.name) + (portable ? ", portable" : ", threaded");
      EXPECT_EQ(out.end, c.wantEnd) << what;
      EXPECT_EQ(m.ip, c.wantIp) << what;
      EXPECT_EQ(m.instructionCount, c.wantCount) << what;
      if (c.wantEnd == RunEnd::breakpoint) {
        EXPECT_EQ(d.hit.kind, Hit::breakpoint) << what;
        // G from the breakpoint goes on.
        const RunOutcome next = runProgram(m, world.io(), 0, &d);
        EXPECT_GT(next.executed, 0u) << what;
      }
    }
  }
  usePortableDispatch(false);
}

struct WatchCase {
  const char* name;
  std::vector<uint8_t> code;  // at 0100
  uint16_t watched;
  RunEnd wantEnd;
  uint16_t wantIp, before, after, by;
};

TEST(Watches, GStopsAfterAnInstructionThatChangesAWatchedWord) {
  const WatchCase cases[] = {
      // load ax, 5; store ax, [0200] (0005 already); add ax, 1; store ax, [0201]; halt
      {"unchanged, then changed by its high byte",
       {0x07, 0x05, 0x00, 0x26, 0x00, 0x02, 0x47, 0x01, 0x00, 0x26, 0x01, 0x02, 0xE0},
       0x0200, RunEnd::watch, 0x010C, 0x0005, 0x0605, 0x0109},
      // store ax, [FFE0] (an LED word, over no code); goto 0100 folded into it
      {"an LED word, before a folded goto", {0x26, 0xE0, 0xFF, 0xEF, 0x00, 0x01}, 0xFFE0,
       RunEnd::watch, 0x0103, 0x0000, 0x0005, 0x0100},
      // get [0200]
      {"stored by GET", {0xF6, 0x00, 0x02, 0xE0}, 0x0200, RunEnd::watch, 0x0103, 0x0005, 0x0000,
       0x0100},
  };
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    for (const WatchCase& c : cases) {
      Machine m;
      std::memcpy(&m.memory[0x100], c.code.data(), c.code.size());
      pokeWord(m, 0x0200, 0x0005);
      pokeWord(m, 0xFFE0, 0x0000);
      m.reg[0] = 5;
      m.ip = 0x100;
      World world;
      world.gets = 0;
      Debugging d;
      d.watches.add(c.watched, peekWord(m, c.watched));
      // The GET gives mix(1); the case expects 0000 from it: give that.
      EngineIo io = world.io();
      io.get = [](void*) -> int32_t { return 0; };
      const RunOutcome out = runProgram(m, io, 0, &d);
      const std::string what = std::string(c.name) + (portable ? ", portable" : ", threaded");
      EXPECT_EQ(out.end, c.wantEnd) << what;
      EXPECT_EQ(m.ip, c.wantIp) << what;
      EXPECT_EQ(d.hit.kind, Hit::watch) << what;
      EXPECT_EQ(d.hit.address, c.watched) << what;
      EXPECT_EQ(d.hit.before, c.before) << what;
      EXPECT_EQ(d.hit.after, c.after) << what;
      EXPECT_EQ(d.hit.by, c.by) << what;
    }
  }
  usePortableDispatch(false);
}

TEST(Watches, ASwitchWordChangesOnlyWhenTheProgramReadsTheChange) {
  // 0100 load ax, ax (x4); 0104 load bx, [FFFA]; halt. Switch B closes at instruction 2.
  const uint8_t code[] = {0x00, 0x00, 0x00, 0x00, 0x0E, 0xFA, 0xFF, 0xE0};
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    for (bool byT : {false, true}) {
      Machine m;
      std::memcpy(&m.memory[0x100], code, sizeof code);
      m.ip = 0x100;
      World world;
      uint32_t tCount = 0;
      static uint32_t* counter;
      counter = &tCount;
      world.switchesAt = byT ? [](uint32_t) -> uint8_t { return *counter >= 2 ? 0x2 : 0x0; }
                             : [](uint32_t executed) -> uint8_t { return executed >= 2 ? 0x2 : 0x0; };
      Debugging d;
      storeSwitches(m, 0);
      d.watches.add(0xFFFA, 0);
      const std::string what = std::string(byT ? "T" : "G") + (portable ? ", portable" : "");
      if (byT) {
        const EngineIo io = world.io();
        for (; tCount < 6 && d.hit.kind == Hit::none; ++tCount) step(m, io, false, &d);
        EXPECT_EQ(tCount, 5u) << what << ": the fifth instruction reads FFFA";
      } else {
        const RunOutcome out = runProgram(m, world.io(), 0, &d);
        EXPECT_EQ(out.end, RunEnd::watch) << what;
        EXPECT_EQ(out.executed, 5u) << what;
      }
      EXPECT_EQ(d.hit.kind, Hit::watch) << what;
      EXPECT_EQ(d.hit.before, 0x0000) << what;
      EXPECT_EQ(d.hit.after, 0x0001) << what;
      EXPECT_EQ(d.hit.by, 0x0104) << what;
    }
  }
  usePortableDispatch(false);
}

}  // namespace

}  // namespace vexdb
