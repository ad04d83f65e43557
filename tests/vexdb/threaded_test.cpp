// G's predecoded loop against T's stepping, with the threaded and the portable dispatch: every
// instruction byte (so every kind and mode) at both parities and three wait-state settings,
// alone and followed by a goto that G folds into it, and small programs that rewrite their own
// code, run through FFFF into 0000 or run in the board words. Both must leave the same
// registers, IP, memory, counts, cycles and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "vexdb/engine.h"
#include "vexdb/machine.h"
#include "vexdb/unassembler.h"
#include "tests/vexdb/quiet_engine.h"

namespace vexdb {

namespace {

using namespace enginetest;

// The length of the trace line at `at` ("IIII ( n): ...\r\n", with the line feed of an
// empty-line echo after it), or 0 when none starts there.
size_t traceLineAt(const std::string& s, size_t at) {
  auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = at;
  for (int k = 0; k < 4; ++k, ++i)
    if (i >= s.size() || !hexDigit(s[i])) return 0;
  if (s.compare(i, 2, " (") != 0) return 0;
  i += 2;
  if (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t digits = i;
  while (i < s.size() && digit(s[i])) ++i;
  if (i == digits || s.compare(i, 3, "): ") != 0) return 0;
  const size_t end = s.find('\r', i + 3);
  if (end == std::string::npos || s.compare(end, 2, "\r\n") != 0) return 0;
  i = end + 2;
  if (i < s.size() && s[i] == '\n') ++i;
  return i - at;
}

// T's output without its trace lines: what G prints for the same run.
std::string messagesOf(const std::string& traced) {
  std::string kept;
  for (size_t i = 0; i < traced.size();) {
    if (const size_t n = traceLineAt(traced, i)) {
      i += n;
    } else {
      kept += traced[i++];
    }
  }
  return kept;
}

struct Outcome {
  Machine m;
  std::string text;
};

// T until the machine halts (at most `limit` steps), counting as G counts.
void traceToHalt(Outcome& o, unsigned limit) {
  output.clear();
  o.m.instructionCount = 0;
  for (unsigned n = 0; n < limit && !o.m.haltFlag && !o.m.inputEnded; ++n) {
    step(o.m, testIo(), true);
    ++o.m.instructionCount;
  }
  o.text = messagesOf(output);
}

void go(Outcome& o, uint32_t limit) {
  output.clear();
  runProgram(o.m, testIo(), limit);
  o.text = output;
}

// Everything a program can see, and the counts.
void expectSame(const Outcome& traced, const Outcome& run, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(run.m.ip, traced.m.ip);
  EXPECT_EQ(0, std::memcmp(run.m.reg, traced.m.reg, sizeof run.m.reg))
      << "AX " << run.m.reg[0] << "/" << traced.m.reg[0] << " BX " << run.m.reg[1] << "/"
      << traced.m.reg[1] << " CX " << run.m.reg[2] << "/" << traced.m.reg[2];
  EXPECT_EQ(run.m.globalCycles, traced.m.globalCycles);
  EXPECT_EQ(run.m.instructionCount, traced.m.instructionCount);
  EXPECT_EQ(run.m.haltFlag, traced.m.haltFlag);
  EXPECT_EQ(run.m.inputEnded, traced.m.inputEnded);
  if (run.m.haltFlag) {
    EXPECT_EQ(run.m.instructionCycles, traced.m.instructionCycles);
  }
  EXPECT_EQ(0, std::memcmp(run.m.memory, traced.m.memory, sizeof run.m.memory));
  EXPECT_EQ(run.text, traced.text);
}

std::string listing(const Machine& m, uint16_t at) {
  const std::string saved = output;
  output.clear();
  listInstruction(m, at);
  std::string line = output.substr(0, output.size() - 2);
  output = saved;
  return line;
}

// Registers that send jumps and memory operands to HALTs (all memory is E0 but the code), with
// operand addresses of the given parity, and compares that go both ways.
void prepare(Machine& m, uint8_t byte, uint16_t at, uint16_t ws, unsigned parity) {
  m.reg[regAx] = 3;
  m.reg[regBx] = w(0x2000 + parity);
  m.reg[regCx] = 5;
  m.reg[regDx] = 7;
  m.waitStates = ws;
  m.globalCycles = 0xFFF0;  // the cycle total wraps during the runs
  m.ip = at;
  pokeByte(m, at, byte);
  pokeWord(m, w(at + 1), modeOf(byte) == modeIndexed ? 0x1000 : w(0x3000 + parity));
}

const char* dispatchName(bool portable) { return portable ? "portable" : "threaded"; }

TEST(Threaded, EveryByteAloneAndFoldedMatchesTheTrace) {
  Quiet quiet;
  for (bool portable : {false, true}) {
  usePortableDispatch(portable);
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (uint16_t ws : {0, 2, 0xFFFF}) {
      for (uint16_t at : {0x0100, 0x0101}) {
        for (unsigned parity : {0u, 1u}) {
          for (bool folded : {false, true}) {
            Outcome traced, run;
            for (Machine* m : {&traced.m, &run.m}) {
              prepare(*m, static_cast<uint8_t>(byte), at, ws, parity);
              // goto 0400 right after the instruction; 0400 holds a HALT
              if (folded) {
                const uint16_t after = w(at + instructionLength(static_cast<uint8_t>(byte)));
                pokeByte(*m, after, 0xEF);
                pokeWord(*m, w(after + 1), 0x0400);
              }
            }
            const std::string what = listing(traced.m, at) + " ws=" + std::to_string(ws) +
                                     " operand parity " + std::to_string(parity) +
                                     (folded ? " then goto 0400" : "") + ", " +
                                     dispatchName(portable);
            // One instruction, as the fuzz target's limit runs it...
            Outcome tracedOne = traced, runOne = run;
            traceToHalt(tracedOne, 1);
            go(runOne, 1);
            expectSame(tracedOne, runOne, what + ", one instruction");
            // ...and on to a HALT.
            traceToHalt(traced, 100);
            go(run, 0);
            expectSame(traced, run, what + ", to the halt");
            if (::testing::Test::HasFailure()) return;  // one case is enough to read
          }
        }
      }
    }
  }
  }
}

struct Program {
  const char* name;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> pieces;  // address, bytes
  uint16_t start;
  uint16_t cx;
  uint16_t wantIp;  // where it halts
};

TEST(Threaded, ProgramsThatRewriteTheirCodeOrLeaveThePlainMemory) {
  Quiet quiet;
  const Program programs[] = {
      {"countdown with a folded goto",
       {{0x0100, {0x07, 0x05, 0x00, 0x67, 0x01, 0x00, 0x81, 0x0F, 0x01, 0xEF, 0x03, 0x01}}},
       0x0100, 0, 0x010F},
      // 0100 load ax, 2000[bx]; store ax, [010D]; add bx, 2; add cx, 1; goto 0100 (the target
      // comes from the table at 2000: 0100, then 0300)
      {"a store rewrites the target of a goto folded elsewhere",
       {{0x0100, {0x05, 0x00, 0x20, 0x26, 0x0D, 0x01, 0x4F, 0x02, 0x00, 0x57, 0x01, 0x00, 0xEF,
                  0x00, 0x01}},
        {0x2000, {0x00, 0x01, 0x00, 0x03}}},
       0x0100, 0, 0x0300},
      // 0100 load ax, 2000[bx]; add bx, 2; store ax, [010A]; goto 0100: the store rewrites the
      // goto folded into its own entry
      {"a store rewrites its own folded goto",
       {{0x0100, {0x05, 0x00, 0x20, 0x4F, 0x02, 0x00, 0x26, 0x0A, 0x01, 0xEF, 0x00, 0x01}},
        {0x2000, {0x00, 0x01, 0x00, 0x01, 0x00, 0x03}}},
       0x0100, 0, 0x0300},
      // 0100 load ax, 0000; add ax, 1; store ax, [0101]; ifeq ax, cx, 0110; goto 0100: the
      // load's constant changes on every pass, until it reaches CX
      {"a loop rewrites its own constant",
       {{0x0100, {0x07, 0x00, 0x00, 0x47, 0x01, 0x00, 0x26, 0x01, 0x01, 0x82, 0x10, 0x01, 0xEF,
                  0x00, 0x01}}},
       0x0100, 5, 0x0110},
      // 0000 goto 0106; 0100 load ax, E000; goto 0000; 0106 store ax, [FFFF]; goto 0000: the
      // word store at FFFF turns the goto at 0000 into a HALT
      {"a store through FFFF rewrites code at 0000",
       {{0x0000, {0xEF, 0x06, 0x01}},
        {0x0100, {0x07, 0x00, 0xE0, 0xEF, 0x00, 0x00, 0x26, 0xFF, 0xFF, 0xEF, 0x00, 0x00}}},
       0x0100, 0, 0x0000},
      // FFF0 sub cx, 1; ifeq cx, dx, 0300; two loads; the switch words (eight loads); 0000
      // goto FFF0
      {"a loop through the switch words and FFFF into 0000",
       {{0xFFF0, {0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0x00, 0x00}}, {0x0000, {0xEF, 0xF0, 0xFF}}},
       0xFFF0, 3, 0x0300},
      // FFE0 sub cx, 1; ifeq cx, dx, 0300; store cx, [FFEC]; goto FFE0: code in the LED words
      // that stores into them
      {"a loop in the LED words",
       {{0xFFE0, {0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0x36, 0xEC, 0xFF, 0xEF, 0xE0, 0xFF}}},
       0xFFE0, 4, 0x0300},
      // 0100 sub cx, 1; store cx, [FFDF]; ifeq cx, dx, 0300; goto FFDE; FFDE load ax, 1234;
      // goto 0100: an instruction reaching into the LED words, its constant rewritten
      {"an instruction reaching into the LED words",
       {{0x0100, {0x77, 0x01, 0x00, 0x36, 0xDF, 0xFF, 0x93, 0x00, 0x03, 0xEF, 0xDE, 0xFF}},
        {0xFFDE, {0x07, 0x34, 0x12, 0xEF, 0x00, 0x01}}},
       0x0100, 3, 0x0300},
      // 0100 load ax, [2000]; store ax, [3000]; load bx, [0101]; add bx, 1; store bx, [0101];
      // store bx, [0104]; sub cx, 1; ifeq cx, dx, 0300; goto 0100: the direct operands of a
      // load and a store move by one byte a pass, so their cost changes with the parity
      {"a loop moves its direct operands by one byte",
       {{0x0100, {0x06, 0x00, 0x20, 0x26, 0x00, 0x30, 0x0E, 0x01, 0x01, 0x4F, 0x01, 0x00, 0x2E,
                  0x01, 0x01, 0x2E, 0x04, 0x01, 0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0xEF, 0x00,
                  0x01}},
        {0x2000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}}},
       0x0100, 7, 0x0300},
      // the same by two bytes: the parity and the cost stay
      {"a loop moves its direct operands by two bytes",
       {{0x0100, {0x06, 0x00, 0x20, 0x26, 0x00, 0x30, 0x0E, 0x01, 0x01, 0x4F, 0x02, 0x00, 0x2E,
                  0x01, 0x01, 0x2E, 0x04, 0x01, 0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0xEF, 0x00,
                  0x01}},
        {0x2000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}}},
       0x0100, 5, 0x0300},
      // 0100 get [0104]; goto 0100: GET rewrites the goto folded into its entry (to 0000)
      {"GET rewrites its own folded goto", {{0x0100, {0xF6, 0x04, 0x01, 0xEF, 0x00, 0x01}}},
       0x0100, 0, 0x0000},
      // 0100 put cx; sub cx, 1; ifeq cx, dx, 0300; goto 0100
      {"PUT in a loop",
       {{0x0100, {0xFA, 0x77, 0x01, 0x00, 0x93, 0x00, 0x03, 0xEF, 0x00, 0x01}}}, 0x0100, 3,
       0x0300},
  };
  for (bool portable : {false, true})
  for (const Program& p : programs) {
    usePortableDispatch(portable);
    for (uint16_t ws : {0, 3}) {
      Outcome traced, run;
      for (Machine* m : {&traced.m, &run.m}) {
        for (const auto& [at, bytes] : p.pieces)
          for (size_t i = 0; i < bytes.size(); ++i) pokeByte(*m, w(at + i), bytes[i]);
        m->ip = p.start;
        m->reg[regCx] = p.cx;
        m->waitStates = ws;
      }
      traceToHalt(traced, 100000);
      go(run, 0);
      const std::string what =
          std::string(p.name) + " ws=" + std::to_string(ws) + ", " + dispatchName(portable);
      EXPECT_TRUE(traced.m.haltFlag) << what;
      EXPECT_EQ(traced.m.ip, p.wantIp) << what;
      expectSame(traced, run, what);
    }
  }
}

}  // namespace

}  // namespace vexdb
