// G against T over random memory images: random code near 0000, in FFC0-FFFF (the LED and
// switch words, the wrap) and elsewhere, jumps between those places, registers pointing into the
// code (so that stores rewrite it), random wait states, a switch schedule that changes as the
// instructions go by, GET values from a sequence. T steps with the switches sampled before every
// instruction: the model that G's lazy sampling must match. G runs with an exact instruction
// limit and, with folded gotos, until the key poll stops it; T then runs as many instructions.
// Registers, IP, memory, counts, cycles, messages and the LED changes must agree, with both
// dispatches. A fixed number of seeded cases: a failure names its seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexdb/engine.h"
#include "vexdb/engineio.h"
#include "vexdb/isa.h"
#include "vexdb/machine.h"
#include "tests/vexdb/random_machine.h"

namespace vexdb {

namespace {

using enginetest::mix;
using enginetest::randomMachine;

// What a run shows of itself, through its EngineIo.
struct Observed {
  std::string text;
  std::vector<uint8_t> leds;  // every LED byte reported, repeats taken out
  uint32_t gets = 0;
};

struct Schedule {
  uint64_t seed;
  unsigned shift;  // the switches change every 2^shift instructions
};

// The EngineIo of one run. `stepIndex` is T's count of instructions, which its one-instruction
// steps cannot tell switches() themselves.
struct Session {
  Schedule schedule;
  Observed seen;
  uint32_t stepIndex = 0;
  bool stepping = false;
  uint64_t pollsLeft = 0;  // G: stretches before the poll stops the run

  uint8_t switchesAt(uint32_t executed) const {
    return static_cast<uint8_t>(mix(schedule.seed ^ (executed >> schedule.shift)) & 0xF);
  }

  EngineIo io() {
    EngineIo io;
    io.context = this;
    io.write = [](void* c, const char* text, unsigned length) {
      static_cast<Session*>(c)->seen.text.append(text, length);
    };
    io.switches = [](void* c, uint32_t executed) {
      const Session& r = *static_cast<Session*>(c);
      return r.switchesAt(r.stepping ? r.stepIndex : executed);
    };
    io.leds = [](void* c, uint8_t leds) {
      std::vector<uint8_t>& seen = static_cast<Session*>(c)->seen.leds;
      if (seen.empty() || seen.back() != leds) seen.push_back(leds);
    };
    io.poll = [](void* c) -> uint32_t {
      Session& r = *static_cast<Session*>(c);
      if (r.pollsLeft == 0) return 0;
      --r.pollsLeft;
      return 1 + static_cast<uint32_t>(mix(r.pollsLeft) % 700);
    };
    io.get = [](void* c) -> int32_t {
      Session& r = *static_cast<Session*>(c);
      r.seen.text += "[get]";
      return static_cast<int32_t>(mix(r.schedule.seed + ++r.seen.gets) & 0xFFFF);
    };
    io.put = [](void* c, uint16_t value) {
      static_cast<Session*>(c)->seen.text += "[put " + std::to_string(value) + "]";
    };
    return io;
  }
};

// T: `count` instructions (or to a HALT or the end of GET's input), counted as G counts.
void traceRun(Machine& m, Session& session, uint64_t count, bool traced = false) {
  const EngineIo io = session.io();
  session.stepping = true;
  session.seen.leds.push_back(ledByte(m));  // G reports the LEDs at its start
  m.haltFlag = false;
  uint64_t n = 0;
  for (; n < count && !m.haltFlag && !m.inputEnded; ++n) {
    session.stepIndex = static_cast<uint32_t>(n);
    step(m, io, traced);
  }
  m.instructionCount = static_cast<uint16_t>(n);
  session.stepping = false;
  // G samples at the end of its run too: the switch words as the last instruction left them.
}

std::string describe(const Machine& m) {
  char line[160];
  std::snprintf(line, sizeof line,
                "AX=%04X BX=%04X CX=%04X DX=%04X IP=%04X cycles=%04X count=%04X halt=%d",
                m.reg[0], m.reg[1], m.reg[2], m.reg[3], m.ip, m.globalCycles, m.instructionCount,
                m.haltFlag);
  return line;
}

// Where the two memories first differ, or "".
std::string memoryDifference(const Machine& a, const Machine& b) {
  for (unsigned i = 0; i < 65536; ++i)
    if (a.memory[i] != b.memory[i]) {
      char text[64];
      std::snprintf(text, sizeof text, "memory at %04X: G %02X, T %02X", i, a.memory[i],
                    b.memory[i]);
      return text;
    }
  return "";
}

// T's trace of the run, for reading a failure: its last lines.
std::string traceOf(const Machine& image, const Schedule& schedule, uint64_t count) {
  Machine m = image;
  Session session{schedule, {}};
  traceRun(m, session, count, true);
  const std::string& text = session.seen.text;
  size_t from = text.size();
  for (int lines = 0; lines < 80 && from > 0; ++lines) from = text.rfind('\n', from - 1);
  return text.substr(from == std::string::npos ? 0 : from);
}

void expectSameRun(const Machine& g, const Session& gRun, const Machine& t, const Session& tRun,
                   const std::string& what) {
  EXPECT_EQ(describe(g), describe(t)) << what;
  EXPECT_EQ(memoryDifference(g, t), "") << what;
  EXPECT_EQ(gRun.seen.text, tRun.seen.text) << what;
  EXPECT_EQ(gRun.seen.leds, tRun.seen.leds) << what;
  EXPECT_EQ(g.inputEnded, t.inputEnded) << what;
}

TEST(Differential, RandomImagesRunUnderGAsUnderT) {
  constexpr unsigned cases = 1500;
  for (bool portable : {false, true}) {
    usePortableDispatch(portable);
    for (unsigned seed = 1; seed <= cases; ++seed) {
      std::mt19937_64 rng(seed);
      const Machine image = randomMachine(rng);
      const Schedule schedule{mix(seed), static_cast<unsigned>(rng() % 8)};
      const std::string what = std::string(portable ? "portable" : "threaded") +
                               " dispatch, seed " + std::to_string(seed);

      // An exact limit: every entry one instruction.
      {
        const uint32_t limit = 1 + static_cast<uint32_t>(rng() % 3000);
        Machine g = image, t = image;
        Session gRun{schedule, {}}, tRun{schedule, {}};
        gRun.pollsLeft = ~0ull;
        const RunOutcome out = runProgram(g, gRun.io(), limit);
        traceRun(t, tRun, limit);
        EXPECT_LE(out.executed, limit) << what;
        expectSameRun(g, gRun, t, tRun, what + ", limit " + std::to_string(limit));
        if (::testing::Test::HasFailure())
          std::printf("T's trace:\n%s\n", traceOf(image, schedule, limit).c_str());
      }
      // Folded gotos, until the poll stops the run.
      {
        Machine g = image, t = image;
        Session gRun{schedule, {}}, tRun{schedule, {}};
        gRun.pollsLeft = rng() % 12;
        const RunOutcome out = runProgram(g, gRun.io());
        traceRun(t, tRun, out.executed);
        expectSameRun(g, gRun, t, tRun,
                      what + ", stopped after " + std::to_string(out.executed));
        if (::testing::Test::HasFailure())
          std::printf("T's trace:\n%s\n", traceOf(image, schedule, out.executed).c_str());
      }
      if (::testing::Test::HasFailure()) {
        usePortableDispatch(false);
        return;  // one case is enough to read
      }
    }
  }
  usePortableDispatch(false);
}

}  // namespace

}  // namespace vexdb
