// A bare Vexa interpreter: the same instruction semantics as VEXDB's engine, with no board, no
// key poll, no cycle accounting and no trace. It is the yardstick of the G benchmark.
//
//   bare_interpreter FILE   runs the program of an E-command input file (the bytes of every
//                           E command before the first G) from 0100 until HALT; prints
//                           "instructions seconds" on standard error (standard output has
//                           the program's PUT lines).
//   bare_interpreter --clock   prints the processor's clock rate in Hz, measured as the rate of
//                           a chain of dependent additions (one cycle each), best of five.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexdb/isa.h"

namespace {

struct Bare {
  uint16_t reg[4] = {};
  uint16_t ip = 0x100;
  uint8_t memory[65536];
};

uint16_t word(const Bare& b, uint16_t a) {
  return static_cast<uint16_t>(b.memory[a] | b.memory[static_cast<uint16_t>(a + 1)] << 8);
}
void setWord(Bare& b, uint16_t a, uint16_t v) {
  b.memory[a] = static_cast<uint8_t>(v);
  b.memory[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(v >> 8);
}

// Runs until HALT or a refused instruction; returns the number of instructions.
uint64_t run(Bare& b) {
  uint64_t count = 0;
  for (;;) {
    ++count;
    const uint8_t byte = b.memory[b.ip];
    b.ip = static_cast<uint16_t>(b.ip + 1);
    const uint8_t opcode = vexdb::opcodeOf(byte), reg = vexdb::regOf(byte),
                  mode = vexdb::modeOf(byte);
    uint16_t constant = 0;
    if (vexdb::hasConstant(byte)) {
      constant = word(b, b.ip);
      b.ip = static_cast<uint16_t>(b.ip + 2);
    }
    uint16_t* r = nullptr;
    uint16_t address = 0;
    switch (mode) {
      case vexdb::modeIndirect: address = b.reg[1]; break;
      case vexdb::modeIndexed: address = static_cast<uint16_t>(constant + b.reg[1]); break;
      case vexdb::modeDirect: address = constant; break;
      case vexdb::modeImmediate: break;
      default: r = &b.reg[mode]; break;
    }
    const bool memory = mode >= vexdb::modeIndirect && mode <= vexdb::modeDirect;
    const uint16_t operand = r ? *r : memory ? word(b, address) : constant;
    switch (opcode) {
      case vexdb::opLoad: b.reg[reg] = operand; break;
      case vexdb::opStore:
        if (mode == vexdb::modeImmediate) return count;
        if (r) *r = b.reg[reg]; else setWord(b, address, b.reg[reg]);
        break;
      case vexdb::opAdd: b.reg[reg] = static_cast<uint16_t>(b.reg[reg] + operand); break;
      case vexdb::opSub: b.reg[reg] = static_cast<uint16_t>(b.reg[reg] - operand); break;
      case vexdb::opIfeq: if (!r) return count; if (b.reg[reg] == operand) b.ip = constant; break;
      case vexdb::opIflt: if (!r) return count; if (b.reg[reg] < operand) b.ip = constant; break;
      case vexdb::opIfgt: if (!r) return count; if (b.reg[reg] > operand) b.ip = constant; break;
      default:
        switch (reg) {
          case vexdb::spHalt: return count;
          case vexdb::spGoto: b.ip = operand; break;
          case vexdb::spGet: break;  // no input here
          default: std::printf("Output: %04X\n", operand); break;
        }
    }
  }
}

// A chain of additions, each waiting for the one before; the empty asm keeps the compiler from
// merging them. Returns additions per second.
double additionRate() {
  constexpr long long rounds = 20'000'000;
  uint64_t x = 1;
  const auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < rounds; ++i) {
#define BARE_ADD x += i; asm volatile("" : "+r"(x));
    BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD
    BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD BARE_ADD
#undef BARE_ADD
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (x == 0) std::printf("\n");  // keeps x alive
  return static_cast<double>(rounds) * 16 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--clock") == 0) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
      const double rate = additionRate();
      if (rate > best) best = rate;
    }
    std::printf("%.0f\n", best);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_interpreter FILE\n");
    return 2;
  }
  static Bare b;
  std::memset(b.memory, 0xE0, sizeof b.memory);
  setWord(b, 0xFFFE, 0);
  FILE* f = std::fopen(argv[1], "r");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  char line[256];
  bool entering = false;
  uint16_t at = 0x100;
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = 0;
    if (!entering) {
      if (line[0] == 'g' || line[0] == 'G') break;
      entering = (line[0] == 'e' || line[0] == 'E');
      if (entering) at = static_cast<uint16_t>(std::strtoul(line + 1, nullptr, 16));
      continue;
    }
    if (line[0] == 0) {
      entering = false;
      continue;
    }
    b.memory[at++] = static_cast<uint8_t>(std::strtoul(line, nullptr, 16));
  }
  std::fclose(f);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t count = run(b);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%llu %.6f\n", static_cast<unsigned long long>(count), seconds);
  return 0;
}
