// The engine against the cost summary, over every instruction kind, addressing mode, wait-state
// setting and address parity; the machine's wrapping words; the worked semantics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// The total of the cost summary, worked out from the instruction alone.
uint16_t expectedCycles(uint8_t byte, uint16_t at, uint16_t ws, uint16_t operandAddress,
                        bool taken) {
  // The instruction byte splits into opcode in bits 7-5, register in bits 4-3 and mode in bits
  // 2-0: 41 is opcode 2, register 0, mode 1, which lists as add ax, bx.
  const uint8_t opcode = byte >> 5, reg = (byte >> 3) & 3, mode = byte & 7;
  // A compare carries its jump target in the constant, so opcodes 4 to 6 pay for one even in the
  // register and [bx] modes, where other instructions are one byte long.
  const bool constant = mode >= 5 || (opcode >= 4 && opcode <= 6);
  const uint16_t constantAt = w(at + 1);
  // The constant follows the instruction byte, so its parity is the opposite of the instruction's.
  // With ws = 2, an instruction at 0100 has its constant at the odd 0101 and pays 2 * 3 + 1 = 7;
  // one at 0101 has it at 0102 and pays 4.
  const uint16_t k = !constant ? 0 : (constantAt & 1) ? w(2 * (ws + 1) + 1) : w(ws + 2);
  const uint16_t a = mode == 4 ? 1 : mode == 5 ? 2 : 0;
  // A word at an odd address takes two memory accesses, one at an even address a single access,
  // each costing ws + 1.
  const uint16_t memory = (operandAddress & 1) ? w(2 * (ws + 1)) : w(ws + 1);
  // A register operand costs 1 and an immediate nothing more, its value having come with the
  // constant. The operand address therefore has no effect in modes 0 to 3 and 7.
  const uint16_t r = mode < 4 ? 1 : mode == 7 ? 0 : memory;
  const uint16_t base = w(ws + 3 + k);
  // Worked through for load ax, [3001] at 0100 with ws = 2: k = 7, base = 2 + 3 + 7 = 12, a = 0, r
  // = 6 for the odd address, total 12 + 0 + 6 + 1 = 19.
  switch (opcode) {
    case 0: return w(base + a + r + 1);
    // An immediate store is refused, so it pays for the fetches in base and for no operand.
    case 1: return mode == 7 ? base : w(base + a + 1 + r);
    case 2:
    case 3: return w(base + a + r + 3);
    case 4:
    case 5:
    // Compares accept only register operands. The other modes end in a refusal with its own cost,
    // and `taken` adds its one cycle only to a compare that really runs.
    case 6: return mode >= 4 ? w(base + a + 2) : w(base + a + 3 + (taken ? 1 : 0));
    default:
      switch (reg) {
        case 0: return base;
        case 1: return w(base + a + r + 1);
        // GET and PUT pay for forming the address but not for reaching the operand, so `r` is left
        // out here.
        default: return w(base + a);
      }
  }
}

// One point of the cycle test. The parity of `at` decides the cost of the constant, `parity` that
// of the memory operand, and the two vary independently.
struct Shape {
  uint8_t byte;
  uint16_t at;
  uint16_t ws;
  unsigned parity;  // of the memory operand's address
};

// Registers chosen so that the compares with register operands go both ways:
// op1 = CX = 5 against AX = 3, BX = 2000 + parity, CX, DX = 7.
void prepare(Machine& m, const Shape& s) {
  m.reg[regAx] = 3;
  // In indirect mode BX is itself the operand address, so the parity goes in here. Indexed mode
  // adds 1000 to it and reaches 3000 + parity, the same address as direct mode; all of these lie
  // well away from the code at 0100.
  m.reg[regBx] = w(0x2000 + s.parity);
  m.reg[regCx] = 5;
  m.reg[regDx] = 7;
  m.waitStates = s.ws;
  m.ip = s.at;
  pokeByte(m, s.at, s.byte);
  // The constant: the direct address, the indexed base (2000 + parity + 1000) or the target.
  pokeWord(m, w(s.at + 1), modeOf(s.byte) == modeIndexed ? 0x1000 : w(0x3000 + s.parity));
}

// Call this before the step: it reads IP and BX, and the instruction may change both. For register
// and immediate modes the default branch returns a word that expectedCycles ignores.
uint16_t operandAddressOf(const Machine& m, uint8_t byte) {
  switch (modeOf(byte)) {
    case modeIndirect: return m.reg[regBx];
    case modeIndexed: return w(peekWord(m, w(m.ip + 1)) + m.reg[regBx]);
    default: return peekWord(m, w(m.ip + 1));
  }
}

// Whatever is neither IFEQ nor IFLT is taken as IFGT, so the caller has to check isCompare first.
// The operands are unsigned: FFFF is greater than 0001.
bool compareHolds(uint8_t opcode, uint16_t op1, uint16_t op2) {
  return opcode == opIfeq ? op1 == op2 : opcode == opIflt ? op1 < op2 : op1 > op2;
}

// The cycle number of the last trace line ("XXXX (nn): ...").
int lastTraceCycles(const std::string& text) {
  // Stays -1 when the text holds no trace line.
  int cycles = -1;
  size_t at = 0;
  while ((at = text.find("): ", at)) != std::string::npos) {
    // Searching back from the "): " finds the bracket that opens the number, and stoi keeps a
    // minus sign: "0100 (-32767): " gives -32767.
    size_t open = text.rfind('(', at);
    cycles = std::stoi(text.substr(open + 1, at - open - 1));
    at += 3;
  }
  return cycles;
}

std::string listing(const Machine& m, uint16_t at) {
  // listInstruction writes to the shared `output`, so what was there is set aside and put back; a
  // listing made for a failure label leaves the captured text as it was.
  std::string saved = output;
  output.clear();
  listInstruction(m, at);
  std::string line = output;
  output = saved;
  return line;
}

TEST(Engine, CyclesOfEveryKindModeWaitStateAndParity) {
  Quiet quiet;
  for (unsigned kind = 0; kind < kindCount; ++kind) {
    const InstructionInfo& info = instructionTable[kind];
    for (uint8_t mode = 0; mode < 8; ++mode) {
      // Compares test CX against the operand; the special group encodes its operation in reg.
      const uint8_t reg = info.opcode == opSpecial ? info.reg : uint8_t{regCx};
      const uint8_t byte = encodeInstruction(info.opcode, reg, mode);
      // FFFF makes the sums wrap: ws + 1 becomes 0, so a memory access costs nothing and load ax,
      // ax totals 2 + 1 + 1 = 4.
      for (uint16_t ws : {0, 2, 0xFFFF}) {
        for (uint16_t at : {0x0100, 0x0101}) {
          for (unsigned parity : {0u, 1u}) {
            const Shape s{byte, at, ws, parity};
            Machine untraced, traced;
            prepare(untraced, s);
            prepare(traced, s);
            const uint16_t operand = operandAddressOf(untraced, byte);
            // CX = 5 meets AX = 3, BX = 2000 or 2001, itself and DX = 7, so each of the three
            // compares is seen both taken and not taken.
            const uint16_t op2 = mode < 4 ? untraced.reg[mode] : 0;
            const bool taken = isCompare(info.opcode) && mode < 4 &&
                               compareHolds(info.opcode, untraced.reg[regCx], op2);
            const std::string line = listing(untraced, at);
            SCOPED_TRACE(line + " ws=" + std::to_string(ws) + " operand parity " +
                         std::to_string(parity));

            step(untraced, testIo(), false);
            // Drops any message of the untraced step, leaving only the traced step's text for
            // lastTraceCycles.
            output.clear();
            step(traced, testIo(), true);
            EXPECT_EQ(untraced.globalCycles, expectedCycles(byte, at, ws, operand, taken));
            // Holds because the machine is new: its global count started at 0 and has seen one
            // instruction.
            EXPECT_EQ(untraced.instructionCycles, untraced.globalCycles);
            // The trace prints the count as a signed 16-bit number, so the expected value is cast
            // the same way.
            EXPECT_EQ(lastTraceCycles(output), static_cast<int16_t>(traced.instructionCycles));
            EXPECT_EQ(traced.globalCycles, untraced.globalCycles);
            EXPECT_EQ(traced.ip, untraced.ip);
            EXPECT_EQ(0, std::memcmp(traced.reg, untraced.reg, sizeof traced.reg));
            EXPECT_EQ(0, std::memcmp(traced.memory, untraced.memory, sizeof traced.memory));
            if (isCompare(info.opcode) && mode < 4) {
              // A taken compare goes to the address in its constant; otherwise IP passes the
              // opcode and the two constant bytes.
              EXPECT_EQ(untraced.ip, taken ? peekWord(untraced, w(at + 1)) : w(at + 3));
            }
          }
        }
      }
    }
  }
}

TEST(Machine, FreshStateAndWrappingWords) {
  Machine m;
  EXPECT_EQ(m.reg[regAx] | m.reg[regBx] | m.reg[regCx] | m.reg[regDx] | m.ip, 0);
  EXPECT_EQ(m.waitStates, 0);
  EXPECT_EQ(m.globalCycles, 0);
  // Fresh memory is filled with E0, the HALT opcode. The last word, checked next, is an exception
  // and starts as 0000.
  EXPECT_EQ(peekByte(m, 0x1234), 0xE0);
  EXPECT_EQ(peekWord(m, 0xFFFE), 0x0000);
  EXPECT_EQ(peekWord(m, 0xFFFC), 0xE0E0);
  // Words are stored low byte first and the address wraps, so the high byte of a word at FFFF
  // lands at 0000.
  pokeWord(m, 0xFFFF, 0x1234);
  EXPECT_EQ(peekByte(m, 0xFFFF), 0x34);
  EXPECT_EQ(peekByte(m, 0x0000), 0x12);
  EXPECT_EQ(peekWord(m, 0xFFFF), 0x1234);
}

TEST(Machine, LedByteAndSwitchWords) {
  Machine m;
  for (unsigned n = 0; n < 8; ++n) pokeWord(m, w(0xFFE0 + 2 * n), 0);
  EXPECT_EQ(ledByte(m), 0x00);
  pokeWord(m, 0xFFE0, 0x0001);
  pokeWord(m, 0xFFE2, 0x0002);  // bit 0 clear: dark
  // LED n is bit 0 of the word at FFE0 + 2n. FFEE is n = 7, which gives 80, and with LED 0 the
  // byte is 81; the other bits of 8001 play no part.
  pokeWord(m, 0xFFEE, 0x8001);
  EXPECT_EQ(ledByte(m), 0x81);
  pokeWord(m, 0xFFE4, 0xFFFF);
  EXPECT_EQ(ledByte(m), 0x85);
  // Every LED byte, with the other 15 bits of each word set in changing patterns.
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned n = 0; n < 8; ++n)
      pokeWord(m, w(0xFFE0 + 2 * n), w(((byte * 0x9E37u + n * 0x1F3u) & 0xFFFE) | (byte >> n & 1)));
    ASSERT_EQ(ledByte(m), byte);
  }

  struct Case {
    uint8_t nibble;
    uint16_t words[4];
  };
  // Bit s of the nibble goes to the word at FFF8 + 2s: 4 sets only FFFC. The row of zeros after it
  // shows that an open switch clears its word again.
  const Case cases[] = {{0x4, {0, 0, 1, 0}}, {0x0, {0, 0, 0, 0}}, {0xF, {1, 1, 1, 1}},
                        {0x9, {1, 0, 0, 1}}};
  for (const Case& c : cases) {
    pokeWord(m, 0xFFFA, 0x1234);  // overwritten by the next sampling
    storeSwitches(m, c.nibble);
    for (unsigned s = 0; s < 4; ++s)
      EXPECT_EQ(peekWord(m, w(0xFFF8 + 2 * s)), c.words[s]) << "nibble " << int(c.nibble);
  }
}

// One instruction from a byte sequence at 0100, with registers given.
struct OneStep {
  const char* name;
  uint8_t bytes[3];
  uint16_t ax, bx;
  uint16_t wantAx, wantIp;
};

// The FFFF against 0001 rows tell unsigned from signed: read as -1, FFFF would make IFLT jump to
// 0200, while here it falls through to 0103 and IFGT jumps.
TEST(Engine, ArithmeticWrapsAndComparesAreUnsigned) {
  Quiet quiet;
  const OneStep runs[] = {
      {"add ax, bx wraps", {0x41}, 0xFFFF, 0x0001, 0x0000, 0x0101},
      {"sub ax, bx wraps", {0x61}, 0x0000, 0x0001, 0xFFFF, 0x0101},
      {"iflt ax, bx unsigned", {0xA1, 0x00, 0x02}, 0xFFFF, 0x0001, 0xFFFF, 0x0103},
      {"ifgt ax, bx unsigned", {0xC1, 0x00, 0x02}, 0xFFFF, 0x0001, 0xFFFF, 0x0200},
      {"ifeq ax, bx equal", {0x81, 0x00, 0x02}, 0x0005, 0x0005, 0x0005, 0x0200},
      {"iflt ax, bx equal", {0xA1, 0x00, 0x02}, 0x0005, 0x0005, 0x0005, 0x0103},
      {"ifgt ax, bx equal", {0xC1, 0x00, 0x02}, 0x0005, 0x0005, 0x0005, 0x0103},
      {"load ax, 0002[bx] wraps", {0x05, 0x02, 0x00}, 0x0000, 0xFFFF, 0xE0E0, 0x0103},
      {"goto ax", {0xE8}, 0x4321, 0x0000, 0x4321, 0x4321},
      {"goto 0200", {0xEF, 0x00, 0x02}, 0x0000, 0x0000, 0x0000, 0x0200},
      {"halt with a constant", {0xE5}, 0x0000, 0x0000, 0x0000, 0x0102},
  };
  for (const OneStep& r : runs) {
    Machine m;
    // Copies three bytes whatever the instruction's length; those a row doesn't give are zero,
    // which is why two rows need their memory set below.
    std::memcpy(&m.memory[0x100], r.bytes, 3);
    // HALT in indexed mode still fetches a constant. The IP wanted afterwards is 0102, not the
    // 0103 that the listing test expects as the next address for the same byte.
    if (r.bytes[0] == 0xE5) pokeWord(m, 0x0101, 0xE0E0);
    // 0002 + FFFF wraps to 0001, so the word the load must find is put there.
    if (r.bytes[0] == 0x05) pokeWord(m, 0x0001, 0xE0E0);
    m.reg[regAx] = r.ax;
    m.reg[regBx] = r.bx;
    m.ip = 0x100;
    step(m, testIo(), false);
    EXPECT_EQ(m.reg[regAx], r.wantAx) << r.name;
    EXPECT_EQ(m.ip, r.wantIp) << r.name;
  }
}

TEST(Engine, GlobalCyclesWrapAndPrintNegative) {
  Quiet quiet;
  Machine m;
  m.globalCycles = 0xFFFF;
  m.ip = 0x100;
  pokeByte(m, 0x100, 0x00);  // load ax, ax: 5 cycles
  step(m, testIo(), false);
  EXPECT_EQ(m.globalCycles, 0x0004);

  // 32768 wait states: the fetch alone costs 32769, which prints as -32767.
  Machine big;
  big.waitStates = 0x8000;
  big.ip = 0x100;
  step(big, testIo(), true);
  // Compares just the first 32 characters, up to "Fetch Op". The E0 comes from the memory fill, as
  // nothing was poked at 0100.
  EXPECT_EQ(output.substr(0, 32), "0100 (-32767): E0       Fetch Op");
}

TEST(Engine, MessagesAndRefusalsUntraced) {
  Quiet quiet;
  struct Case {
    const char* name;
    uint8_t bytes[3];
    const char* text;
    bool halts;
  };
  const Case cases[] = {
      {"halt", {0xE0}, "HALT encountered.  Processing stopped at 0100.\r\n", true},
      {"store immediate",
       {0x27, 0x34, 0x12},
       "*** Illegal instruction.  Immediate mode not allowed.\r\n\r\n",
       true},
      {"iflt direct",
       {0xAE, 0x00, 0x02},
       "*** Illegal addressing mode on IFLT instruction!\r\nExecution halted.\r\n",
       true},
      {"ifgt immediate",
       {0xCF, 0x00, 0x02},
       "*** Illegal addressing mode on IFGT instruction!\r\nExecution halted.\r\n",
       true},
      {"put immediate", {0xFF, 0x34, 0x12}, "Output: 1234\r\n", false},
      {"get immediate", {0xF7, 0x34, 0x12}, "Input value: \r\n", false},
  };
  for (const Case& c : cases) {
    Machine m;
    std::memcpy(&m.memory[0x100], c.bytes, 3);
    m.ip = 0x100;
    output.clear();
    step(m, testIo(), false);
    EXPECT_EQ(output, c.text) << c.name;
    EXPECT_EQ(m.haltFlag, c.halts) << c.name;
    // The constant is rebuilt low byte first, 34 12 as 1234. A refused store or an immediate GET
    // that wrote to its operand would change these two bytes.
    EXPECT_EQ(peekWord(m, 0x101), c.bytes[1] | c.bytes[2] << 8) << c.name << ": memory unchanged";
  }
}

TEST(Unassembler, ListingLines) {
  Quiet quiet;
  struct Case {
    uint16_t at;
    uint8_t bytes[3];
    const char* line;
    uint16_t next;
  };
  const Case cases[] = {
      {0x0100, {0x07, 0x34, 0x12}, "0100: 07 34 12 load   ax, 1234\r\n", 0x0103},
      {0x0100, {0x41}, "0100: 41       add    ax, bx\r\n", 0x0101},
      {0x0100, {0x81, 0x00, 0x02}, "0100: 81 00 02 ifeq   ax, bx, 0200\r\n", 0x0103},
      {0x0100, {0x2D, 0x10, 0x00}, "0100: 2D 10 00 store  bx, 0010[bx]\r\n", 0x0103},
      {0x0100, {0x0E, 0x34, 0x12}, "0100: 0E 34 12 load   bx, [1234]\r\n", 0x0103},
      {0x0100, {0xEE, 0x00, 0x02}, "0100: EE 00 02 goto   [0200]\r\n", 0x0103},
      {0x0100, {0xF4}, "0100: F4       get    [bx]\r\n", 0x0101},
      {0x0100, {0xFA}, "0100: FA       put    cx\r\n", 0x0101},
      {0x0100, {0xE0}, "0100: E0       halt   \r\n", 0x0101},
      {0x0100, {0x84, 0x11, 0x22}, "0100: 84 11 22 ifeq   ax, [bx]\r\n", 0x0103},
      {0x0100, {0xE5, 0x11, 0x22}, "0100: E5 11 22 halt   \r\n", 0x0103},
      {0x0100, {0xDB, 0x00, 0x01}, "0100: DB 00 01 ifgt   dx, dx, 0100\r\n", 0x0103},
      {0xFFFF, {0x07, 0x34, 0x12}, "FFFF: 07 34 12 load   ax, 1234\r\n", 0x0002},
      {0xFFFE, {0x07, 0x34, 0x12}, "FFFE: 07 34 12 load   ax, 1234\r\n", 0x0001},
  };
  for (const Case& c : cases) {
    Machine m;
    // Each address is wrapped on its own: for the row at FFFF the bytes go to FFFF, 0000 and 0001,
    // and the next instruction is at 0002. A three-byte memcpy would run past the end of memory.
    for (unsigned i = 0; i < 3; ++i) pokeByte(m, w(c.at + i), c.bytes[i]);
    output.clear();
    EXPECT_EQ(listInstruction(m, c.at), c.next) << c.line;
    EXPECT_EQ(output, c.line);
  }
}

}  // namespace

}  // namespace vexdb
