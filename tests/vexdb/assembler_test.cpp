// The A command: lines typed at it, the bytes stored and what it prints.
#include "vexdb/assembler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "vexdb/isa.h"
#include "vexdb/shell.h"
#include "vexdb/unassembler.h"

namespace vexdb {

namespace {

// The lib routines take plain functions, so script and result live at file scope: assemble() loads
// typed and rewinds typedAt, typedInput() consumes it, and recordOutput() appends to printed,
// which the tests compare.
std::string typed;  // what the fake keyboard still has to deliver
size_t typedAt = 0;
std::string printed;

// Once the script is used up, the result goes back as constructed, with delivered not set here.
// That is how EndOfInputEndsTheCommand makes the input run dry.
lib::InputResult typedInput() {
  lib::InputResult r;
  if (typedAt < typed.size()) {
    r.ch = static_cast<uint8_t>(typed[typedAt++]);
    r.delivered = true;
  }
  return r;
}
void recordOutput(uint8_t c) { printed += static_cast<char>(c); }

// Gives each test a new Shell with the fake keyboard and recorder installed. Successive assemble()
// calls in one test share that Shell, so the address where A stopped carries over between them.
class AssemblerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib::heapInit(); }
  // Also called by hand inside the table loops, where it replaces the Shell and empties printed so
  // that no row sees the bytes or text of the one before.
  void SetUp() override {
    shell = std::make_unique<Shell>();
    lib::setInputRoutine({typedInput});
    lib::setOutputRoutine({recordOutput});
    printed.clear();
  }
  void TearDown() override {
    lib::useStandardInput();
    lib::setOutputRoutine(lib::dosOutput);
  }
  // Runs A with the argument text on the lines given (each ended by CR).
  void assemble(const char* argument, const std::vector<std::string>& lines) {
    typed.clear();
    typedAt = 0;
    // An empty string becomes a lone CR, the empty line that ends the command.
    for (const std::string& l : lines) typed += l + "\r";
    assembleCommand(*shell, argument);
  }
  std::vector<uint8_t> bytesAt(uint16_t address, int count) const {
    std::vector<uint8_t> out;
    // The mask wraps the address as the machine does: three bytes from FFFE are read at FFFE, FFFF
    // and 0000.
    for (int i = 0; i < count; ++i) out.push_back(shell->machine.memory[(address + i) & 0xFFFF]);
    return out;
  }

  std::unique_ptr<Shell> shell;
};

const char* const syntaxError = "Syntax error in instruction, please reenter.\r\n";
const char* const immediateError = "Syntax error: store/get immediate not allowed.  Try Again\r\n";

TEST_F(AssemblerTest, LinesToBytesOrMessages) {
  struct Row {
    std::string line;
    std::vector<uint8_t> bytes;  // empty: refused with the message
    const char* message = nullptr;
  };
  // "LOAD AX, [" is 10 characters, so with 243 zeros and "]" the line is exactly 254. Leading
  // zeros do not count as extra digits: 0001234 is accepted below, 12345 is refused.
  const std::string zeros(243, '0');  // the longest lines still fit 254 characters
  // Numbers are typed in hexadecimal and stored low byte first, so 1234 becomes 34 12. A constant
  // left out after its comma, or within empty brackets, is stored as 0000.
  const Row rows[] = {
      {"load ax, 1234", {0x07, 0x34, 0x12}},
      {"HALT", {0xE0}},
      {"GET AX", {0xF0}},
      {"PUT 1234", {0xFF, 0x34, 0x12}},
      {"GOTO [0200]", {0xEE, 0x00, 0x02}},
      {"STORE BX, 10[BX]", {0x2D, 0x10, 0x00}},
      {"IFGT CX, DX, 0100", {0xD3, 0x00, 0x01}},
      {"LOAD AX,", {0x07, 0x00, 0x00}},
      {"LOAD AX, []", {0x06, 0x00, 0x00}},
      {"GOTO", {0xEF, 0x00, 0x00}},
      {"IFEQ AX,BX,", {0x81, 0x00, 0x00}},
      {"STORE AX, [5]", {0x26, 0x05, 0x00}},
      {"add ax , bx", {0x41}},
      {"LOADAX,5", {0x07, 0x05, 0x00}},
      {"\t load dx, [bx] \t ", {0x1C}},
      {"HALT   ", {0xE0}},
      {"Put Cx", {0xFA}},
      {"PUT [BX]", {0xFC}},
      {"GOTO AX", {0xE8}},
      {"SUB BX, CX", {0x6A}},
      {"LOAD AX, 12[BX]", {0x05, 0x12, 0x00}},
      {"IFLT AX, AX, FFFF", {0xA0, 0xFF, 0xFF}},
      {"load ax, 0001234", {0x07, 0x34, 0x12}},
      {"LOAD AX, " + zeros + "1", {0x07, 0x01, 0x00}},
      {"LOAD AX, [" + zeros + "]", {0x06, 0x00, 0x00}},
      {"GET", {}, immediateError},
      {"STORE AX, 5", {}, immediateError},
      {"GET 5", {}, immediateError},
      {"IFEQ AX, [BX], 10", {}, syntaxError},
      {"HALT X", {}, syntaxError},
      {"LOAD AX, BX Y", {}, syntaxError},
      {"LOAD CX, [ 10 ]", {}, syntaxError},
      {"LOAD AX,10 [BX]", {}, syntaxError},
      {"PUT AX,", {}, syntaxError},
      {"LOAD AX 1", {}, syntaxError},
      {"LOAD EX, 1", {}, syntaxError},
      {"IFEQ AX, BX", {}, syntaxError},
      {"LOADS AX, 1", {}, syntaxError},
      {"HALTHALT", {}, syntaxError},
      {"   ", {}, syntaxError},
      {"LOAD AX, 12345", {}, syntaxError},
      {"IFEQ AX, BX, 10000", {}, syntaxError},
      {"LOAD AX, " + std::string(245, '1'), {}, syntaxError},
      {"LOAD AX, " + zeros + "1X", {}, syntaxError},
      {std::string(254, '['), {}, syntaxError},
      {"LOAD AX, " + std::string(245, '['), {}, syntaxError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("line \"" + row.line.substr(0, 40) + "\"");
    SetUp();
    // The empty second line ends the command, whether the row was accepted or refused.
    assemble("100", {row.line, ""});
    const std::string prompt = "0100:  " + row.line + "\r\n";
    EXPECT_EQ(printed.substr(0, prompt.size()), prompt);
    std::string rest = printed.substr(prompt.size());
    if (row.message != nullptr) {
      // A refused line prompts again at the same address, which the empty line then leaves.
      EXPECT_EQ(rest, std::string(row.message) + "0100:  \r\n");
      // Memory of a new Shell reads E0 here, so three E0 bytes mean that nothing was stored.
      EXPECT_EQ(bytesAt(0x100, 3), (std::vector<uint8_t>{0xE0, 0xE0, 0xE0}));
      EXPECT_EQ(shell->assembleAddress, 0x100);
    } else {
      EXPECT_EQ(bytesAt(0x100, static_cast<int>(row.bytes.size())), row.bytes);
      EXPECT_EQ(shell->machine.memory[0x100 + row.bytes.size()], 0xE0);  // nothing more stored
      // Both addresses move past the stored bytes. For HALT, whose byte E0 equals what memory
      // already held, these checks are what show that the line was taken.
      const uint16_t next = static_cast<uint16_t>(0x100 + row.bytes.size());
      EXPECT_EQ(shell->assembleAddress, next);
      EXPECT_EQ(shell->unassembleAddress, next);
      EXPECT_EQ(rest.substr(0, 6), "0100: ");  // the listing line, then the next prompt
      char prompt2[16];
      std::snprintf(prompt2, sizeof prompt2, "%04X:  \r\n", next);
      // The closing prompt is 9 characters: four digits, a colon, two spaces, CR and LF.
      EXPECT_EQ(rest.substr(rest.size() - 9), prompt2);
    }
  }
}

TEST_F(AssemblerTest, ListsEachInstructionAndContinuesWhereItStopped) {
  assemble("100", {"load ax, 1234", "add ax, bx", ""});
  EXPECT_EQ(printed,
            "0100:  load ax, 1234\r\n"
            "0100: 07 34 12 load   ax, 1234\r\n"
            "0103:  add ax, bx\r\n"
            "0103: 41       add    ax, bx\r\n"
            "0104:  \r\n");
  printed.clear();
  // The Shell still holds 0104 from the call above, after 3 bytes at 0100 and 1 at 0103.
  assemble("", {"halt", ""});  // A without an address (or repeated by Enter) continues
  EXPECT_EQ(printed, "0104:  halt\r\n0104: E0       halt   \r\n0105:  \r\n");
  printed.clear();
  assemble("zz", {""});  // no hexadecimal digit: the default
  EXPECT_EQ(printed, "0105:  \r\n");
}

TEST_F(AssemblerTest, WrapsPastTheTopOfMemory) {
  // The instruction occupies FFFE, FFFF and 0000, so the next address is 0001.
  assemble("FFFE", {"LOAD AX, 1234", ""});
  EXPECT_EQ(printed,
            "FFFE:  LOAD AX, 1234\r\n"
            "FFFE: 07 34 12 load   ax, 1234\r\n"
            "0001:  \r\n");
  EXPECT_EQ(bytesAt(0xFFFE, 3), (std::vector<uint8_t>{0x07, 0x34, 0x12}));
  EXPECT_EQ(shell->assembleAddress, 0x0001);
}

TEST_F(AssemblerTest, EndOfInputEndsTheCommand) {
  assemble("200", {"halt"});  // no empty line: the input just ends
  EXPECT_EQ(printed, "0200:  halt\r\n0200: E0       halt   \r\n0201:  \r\n");
  EXPECT_EQ(shell->assembleAddress, 0x201);
}

// Every instruction the unassembler lists in full assembles back to the same bytes, so the
// keywords and operand forms the assembler reads agree with the instruction table for every row.
TEST_F(AssemblerTest, EveryListedInstructionAssemblesBackToItsBytes) {
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const InstructionInfo& info = instructionTable[kindOf(byte)];
    // The listing leaves out what these encodings carry beyond their form.
    if (isCompare(opcodeOf(byte)) && modeOf(byte) >= modeIndirect) continue;
    if (info.form == Form::Nothing && modeOf(byte) != 0) continue;
    SetUp();
    Machine& m = shell->machine;
    m.memory[0x200] = byte;
    // The constant is ABCD, low byte first. Its two bytes differ, so a swapped order would show up
    // in the comparison.
    m.memory[0x201] = 0xCD;
    m.memory[0x202] = 0xAB;
    listInstruction(m, 0x200);
    // The address takes 6 characters and the byte column 9, padded when there are fewer bytes, so
    // the text starts at 15. The 17 is those 15 plus the final CR LF.
    const std::string text = printed.substr(15, printed.size() - 17);  // after "0200: 07 CD AB "
    SCOPED_TRACE("listing \"" + printed.substr(0, printed.size() - 2) + "\"");
    printed.clear();
    assemble("300", {text, ""});
    // The unassembler lists a store or get with an immediate operand, but the assembler refuses
    // it, so for these the expected result is the message and a second prompt at 0300.
    if (info.writesOperand && modeOf(byte) == modeImmediate) {
      EXPECT_EQ(printed, "0300:  " + text + "\r\n" + immediateError + "0300:  \r\n");
      continue;
    }
    std::vector<uint8_t> expected{byte};
    // Only encodings with a constant take the two bytes after the opcode; the others must come
    // back as a single byte and advance the address by 1.
    if (hasConstant(byte)) expected.insert(expected.end(), {0xCD, 0xAB});
    EXPECT_EQ(bytesAt(0x300, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(shell->assembleAddress, 0x300 + expected.size());
  }
}

}  // namespace

}  // namespace vexdb
