// VEXCHECK's modules: the exercise file's checks, loading and running VEXDB submissions,
// GATELAB's functions, the reports and the worker processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/heap.h"
#include "platform/workers.h"
#include "vexcheck/check.h"
#include "vexcheck/exercise.h"
#include "vexcheck/logic.h"
#include "vexcheck/report.h"
#include "vexcheck/results.h"
#include "vexcheck/vexa.h"

namespace vexcheck {

namespace {

// The static initialiser calls heapInit once per process, even if gtest sets the suite up again.
// The comma expression drops the call's result and yields true, which gives the static something
// to hold. Tests in this file that use the fixture can therefore count on the heap being ready
// before their bodies run.
struct Checker : ::testing::Test {
  static void SetUpTestSuite() {
    static const bool heapReady = (lib::heapInit(), true);
    (void)heapReady;
  }
};

// Parses text held in memory; "ex.toml" is only the name that error messages carry. The function
// returns a value, so it has to use EXPECT instead of ASSERT: after a failed parse the test goes
// on with whatever the parser had filled in, and the streamed error tells why.
Exercise parsed(const std::string& text) {
  Exercise exercise;
  std::string error;
  EXPECT_TRUE(parseExercise("ex.toml", text, exercise, error)) << error;
  return exercise;
}

// The counterpart of parsed() for text that must be refused. If the parser accepts the text, this
// records a failure that shows the text, and the returned message is whatever the parser left in
// error.
std::string refusal(const std::string& text) {
  Exercise exercise;
  std::string error;
  EXPECT_FALSE(parseExercise("ex.toml", text, exercise, error)) << text;
  return error;
}

const std::string head = "[exercise]\ntitle = \"t\"\n";

// ---- the exercise file ----

TEST_F(Checker, DefaultsOfTheExerciseAndItsCases) {
  // The case table has no keys, so every value checked below comes from a default.
  const Exercise e = parsed(head + "[[case]]\n");
  EXPECT_EQ(e.title, "t");
  EXPECT_EQ(e.kind, ExerciseKind::Vexa);
  EXPECT_EQ(e.start, 0x0100);
  EXPECT_EQ(e.maxInstructions, 1000000u);
  EXPECT_EQ(e.waitStates, 0);
  ASSERT_EQ(e.cases.size(), 1u);
  // An unnamed case is named after its position, counting from 1.
  EXPECT_EQ(e.cases[0].name, "case 1");
  EXPECT_EQ(e.cases[0].points, 1u);
  EXPECT_TRUE(e.cases[0].expect.halted);
  // No output key means no expectation at all, which is different from expecting an empty output.
  EXPECT_FALSE(e.cases[0].expect.output.has_value());
}

TEST_F(Checker, EveryKeyOfACaseIsRead) {
  // The mixed spellings are deliberate input: bx beside CX, and "ff" as an address without leading
  // zeros. Register arrays are indexed AX 0, BX 1, CX 2, so 0x0200 is looked for at index 1 and 3
  // at index 2.
  const Exercise e = parsed(head +
                            "[[case]]\nname = \"n\"\npoints = 3\n"
                            "registers = { bx = 0x0200, CX = 3 }\n"
                            "memory = { \"0200\" = [1, 0xFFFF] }\nbytes = { \"ff\" = [0x41] }\n"
                            "switches = \"ca\"\ninput = [5, 7]\n"
                            "[case.expect]\noutput = []\nregisters = { ax = 6 }\n"
                            "memory = { \"0400\" = [6] }\nbytes = { \"0300\" = [0x41] }\n"
                            "leds = 0x05\nhalted = false\nmax_cycles = 500\n"
                            "max_instructions = 100\n");
  const VexaCase& c = e.cases.at(0);
  EXPECT_EQ(c.name, "n");
  EXPECT_EQ(c.points, 3u);
  EXPECT_EQ(c.setup.registers[1], 0x0200);
  EXPECT_EQ(c.setup.registers[2], 3);
  EXPECT_EQ(c.setup.words.at(0).address, 0x0200);
  EXPECT_EQ(c.setup.words.at(0).values, (std::vector<uint16_t>{1, 0xFFFF}));
  EXPECT_EQ(c.setup.bytes.at(0).address, 0x00FF);
  // Switch letters may come in either case and order. A is bit 0 and C is bit 2, so "ca" gives
  // 0101.
  EXPECT_EQ(c.setup.switches, 0b0101);
  EXPECT_EQ(c.setup.input, (std::vector<uint16_t>{5, 7}));
  // The key was written with an empty list, so the optional is set and holds no values. A program
  // that writes anything would then differ from it.
  EXPECT_TRUE(c.expect.output->empty());
  EXPECT_EQ(*c.expect.registers[0], 6);
  EXPECT_FALSE(c.expect.registers[1].has_value());
  EXPECT_EQ(c.expect.words.at(0).values, (std::vector<uint16_t>{6}));
  EXPECT_EQ(*c.expect.leds, 0x05);
  EXPECT_FALSE(c.expect.halted);
  EXPECT_EQ(*c.expect.maxCycles, 500u);
  EXPECT_EQ(*c.expect.maxInstructions, 100u);
}

// Each bad construct names the file, the line and the key.
TEST_F(Checker, BadExerciseFilesAreRefusedWithFileLineAndKey) {
  const struct {
    std::string text;
    std::string message;
  } bad[] = {
      {"[exercise\n", "ex.toml:1: "},
      {"[[case]]\n", "ex.toml:1: exercise: missing"},
      {head, "ex.toml:1: case: the exercise has no [[case]]"},
      {head + "titel = \"x\"\n[[case]]\n", "ex.toml:3: exercise: unknown key \"titel\""},
      {head + "[[case]]\nregsters = {}\n", "ex.toml:4: case: unknown key \"regsters\""},
      {head + "[[case]]\n[case.expect]\noutputs = [1]\n",
       "ex.toml:5: case.expect: unknown key \"outputs\""},
      {head + "start = \"0100\"\n[[case]]\n",
       "ex.toml:3: exercise.start: must be an integer, not a string"},
      {head + "start = 0x10000\n[[case]]\n",
       "ex.toml:3: exercise.start: 65536 (10000 hex) is over FFFF"},
      {head + "kind = \"z80\"\n[[case]]\n", "ex.toml:3: exercise.kind: \"z80\" is neither"},
      {head + "max_instructions = 0\n[[case]]\n", "ex.toml:3: exercise.max_instructions: 0 is below"},
      {head + "[[case]]\nregisters = { ex = 1 }\n",
       "ex.toml:4: case.registers.ex: \"ex\" is not a register"},
      {head + "[[case]]\nregisters = { ax = -1 }\n",
       "ex.toml:4: case.registers.ax: -1 is below the least value, 0"},
      {head + "[[case]]\nmemory = { \"10000\" = [1] }\n",
       "ex.toml:4: case.memory.10000: \"10000\" is not an address"},
      {head + "[[case]]\nmemory = { \"0200\" = 1 }\n",
       "ex.toml:4: case.memory.0200: must be an array, not an integer"},
      {head + "[[case]]\nbytes = { \"0200\" = [256] }\n",
       "ex.toml:4: case.bytes.0200: 256 (100 hex) is over FF"},
      {head + "[[case]]\nmemory = { \"FFFE\" = [1, 2] }\n",
       "ex.toml:4: case.memory.FFFE: 2 words from FFFE run past FFFF"},
      {head + "[[case]]\nmemory = { \"FFFF\" = [1] }\n",
       "ex.toml:4: case.memory.FFFF: 1 word from FFFF runs past FFFF"},
      {head + "[[case]]\nswitches = \"AE\"\n", "ex.toml:4: case.switches: \"AE\" is not switch letters"},
      {head + "[[case]]\ninput = [1.5]\n", "ex.toml:4: case.input: must be an integer"},
      {head + "[[case]]\n[case.expect]\nhalted = 1\n",
       "ex.toml:5: case.expect.halted: must be true or false, not an integer"},
      {head + "[[case]]\n[case.expect]\nleds = 0x100\n", "ex.toml:5: case.expect.leds: 256"},
      {"case = 1\n" + head, "ex.toml:1: case: must be written as [[case]] tables"},
      {head + "reference = \"nowhere.cmd\"\n[[case]]\n",
       "ex.toml:3: exercise.reference: nowhere.cmd cannot be read"},
      {head + "[[random]]\ncount = 2\ncompare = [\"ax\"]\n",
       "ex.toml:3: exercise.reference: missing: [[random]] cases need a reference"},
      {head + "[[random]]\ncompare = [\"ax\"]\n", "ex.toml:3: random.count: missing"},
      {head + "[[random]]\ncount = 1\n", "ex.toml:3: random.compare: missing"},
      {head + "[[random]]\ncount = 1\ncompare = [\"ex\"]\n", "ex.toml:5: random.compare: \"ex\" is none of"},
      {head + "[[random]]\ncount = 1\ncompare = [\"memory:0400-0402\"]\n",
       "ex.toml:5: random.compare: \"memory:0400-0402\" is not a whole number of words"},
      {head + "[[random]]\ncount = 1\nregisters = { cx = [5, 1] }\ncompare = [\"ax\"]\n",
       "ex.toml:5: random.registers.cx: the low end is above the high end"},
      {head + "[[random]]\ncount = 1\nmemory = { \"0200\" = { words = 2, rnage = [0, 1] } }\n"
              "compare = [\"ax\"]\n",
       "ex.toml:5: random.memory.0200: unknown key \"rnage\""},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"S\"\n",
       "ex.toml:3: case: needs exactly one of equals, function_number and truth_table"},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"B\"\nfunction_number = 1\n",
       "ex.toml:4: case.function: \"B\" is not a function's name"},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"S\"\nequals = \"A +\"\n",
       "ex.toml:5: case.equals: \"A +\": is not an expression of GATELAB's language"},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"S\"\nequals = \"A + E\"\n",
       "ex.toml:5: case.equals: \"A + E\": uses E, but an expected function may use only"},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"S\"\ntruth_table = \"0110 100\"\n",
       "ex.toml:5: case.truth_table: has 7 rows"},
      {"[exercise]\nkind = \"gatelab\"\n[[case]]\nfunction = \"S\"\nfunction_number = 1\n"
       "[[random]]\ncount = 1\n",
       "ex.toml:6: random: [[random]] cases are for kind = \"vexa\" exercises"},
  };
  // Searching backwards from position 0 can match only at the very start, so the comparison with 0
  // is a "starts with" test. The tail of a message may change without breaking a row, but the
  // file, line and key may not.
  for (const auto& b : bad) {
    const std::string error = refusal(b.text);
    EXPECT_EQ(error.rfind(b.message, 0), 0u) << "file:\n" << b.text << "\nmessage: " << error;
  }
}

TEST_F(Checker, ExpectedLogicFunctionsInTheirThreeForms) {
  // Bit n of a function's number is its value in row n, with A as the lowest bit of the row. A xor
  // B is 1 in rows 1 and 2 of each four, which gives 6 per hex digit. The truth table is written
  // from row 0 upwards; "0110 1001 1001 0110" reads the same both ways, so only the short table
  // "01" shows the direction.
  const Exercise e = parsed(
      "[exercise]\nkind = \"gatelab\"\n"
      "[[case]]\nfunction = \"s\"\nequals = \"a'b + ab'\"\n"
      "[[case]]\nfunction = \"T\"\nfunction_number = 0x6996\n"
      "[[case]]\nfunction = \"U\"\ntruth_table = \"0110 1001 1001 0110\"\n"
      "[[case]]\nfunction = \"V\"\ntruth_table = \"01\"\n");
  ASSERT_EQ(e.logicCases.size(), 4u);
  EXPECT_EQ(e.logicCases[0].function, 'S');
  EXPECT_EQ(e.logicCases[0].expected, 0x6666);  // A xor B, whatever C and D
  EXPECT_EQ(e.logicCases[1].expected, 0x6996);
  EXPECT_EQ(e.logicCases[2].expected, 0x6996);
  // Two rows cover A alone and are repeated over all sixteen: row 0 is 0 and row 1 is 1, so each
  // group of four bits is 1010.
  EXPECT_EQ(e.logicCases[3].expected, 0xAAAA);  // A
}

// ---- VEXDB submissions ----

// A program at 0100 in assembly, as a command file saved from the editor.
std::string program(const std::vector<std::string>& lines) {
  // The A command opens assembly at 0100, and the extra empty line at the end closes it. Without
  // that line, commands appended by a test would be read as further instructions.
  std::string text = "A 100\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

// The text is put straight after the [exercise] keys in head. Keys written before the first
// [[case]], such as max_instructions, therefore belong to the exercise and not to a case.
Exercise exerciseWith(const std::string& cases) { return parsed(head + cases); }

// A file of this run's own (runs of the test side by side do not share it), or "" when it could
// not be written.
std::string scratchFile(const std::string& name, const std::string& text) {
  // The process id keeps parallel runs apart, while name keeps files within one run apart. The
  // test that asks for a file also has to remove it.
  const std::string path =
      ::testing::TempDir() + "vexcheck-test-" + std::to_string(::getpid()) + "-" + name + ".cmd";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short write. A
  // failure to flush at closing also counts as not written.
  return std::fclose(f) == 0 && written ? path : "";
}

// Takes one submission through the whole path: load it, run case number which, and compare. An
// empty result means the case passed. The program is loaded afresh on every call, so memory and
// registers changed by one run cannot reach the next. The last argument of runCase is true only
// when the case sets max_cycles.
std::vector<std::string> check(const Exercise& e, const std::string& text, std::size_t which = 0) {
  const LoadedProgram p = loadProgram(text);
  const VexaCase& c = e.cases.at(which);
  const CaseRun run = runCase(*p.machine, c.setup, e, c.expect.maxCycles.has_value());
  return differences(c, run, e);
}

TEST_F(Checker, GetReadsTheCaseInputAndPutWritesItsOutput) {
  // The adder reads 1234 and 0FFF and must write their sum, 2233, before the first value. Swapping
  // the two PUTs would fail, since output is compared in order.
  const Exercise e = exerciseWith(
      "[[case]]\ninput = [0x1234, 0x0FFF]\n[case.expect]\noutput = [0x2233, 0x1234]\n");
  const std::string adder = program({"get ax", "get bx", "add bx, ax", "put bx", "put ax", "halt"});
  EXPECT_TRUE(check(e, adder).empty());
  const std::string once = program({"get ax", "put ax", "put ax", "halt"});
  // The second program writes 1234 twice, so only the first of the two values is wrong; values are
  // numbered from 1. It also leaves 0FFF unread, and the exact comparison shows that unread input
  // adds no message.
  EXPECT_EQ(check(e, once), std::vector<std::string>{"output value 1: expected 2233, found 1234"});
}

// The table of wrong solutions: each fails with its own message.
TEST_F(Checker, WrongSolutionsFailWithWhatDiffered) {
  // The exercise's 5000 instructions are the limit at which a run is cut off, while the case's 40
  // is a budget that a finished run is measured against. The word 0103 at 0202 and the byte 41 at
  // 0300 are both stored by word-sized STOREs, so the byte check sees the low half of its word.
  const Exercise e = exerciseWith(
      "max_instructions = 5000\n"
      "[[case]]\nregisters = { cx = 3 }\ninput = [5]\nswitches = \"A\"\n"
      "[case.expect]\noutput = [3, 2, 1]\nregisters = { cx = 0 }\nleds = 0x01\n"
      "memory = { \"0202\" = [0x0103] }\nbytes = { \"0300\" = [0x41] }\n"
      "max_cycles = 200\nmax_instructions = 40\n");
  // PUT CX, CX - 1, ..., 1; LED 0 from switch A; a word and a byte stored.
  const std::vector<std::string> right = {
      "load dx, 0", "ifeq cx, dx, 010D", "put cx", "sub cx, 1", "goto 0103",
      "load ax, [FFF8]", "store ax, [FFE0]", "load ax, 0103", "store ax, [0202]",
      "load ax, 41", "store ax, [0300]", "halt"};
  // The streamed part is evaluated only when the expectation fails, so at(0) is not reached on an
  // empty list. The jump targets 0103 and 010D are fixed addresses in the program text: an
  // instruction added before or inside the loop means changing them.
  EXPECT_TRUE(check(e, program(right)).empty()) << check(e, program(right)).at(0);
  // Most rows break more than one expectation, and the message given is the one that must come
  // first. With DX = 1 the loop stops after writing 3 and 2 and also leaves CX at 1, yet the
  // missing third output value is reported ahead of the register. The endless loop likewise
  // reports that it did not halt before anything about its absent output.
  const struct {
    const char* what;
    std::vector<std::string> code;
    std::string message;
  } wrong[] = {
      {"off by one", {"load dx, 1", "ifeq cx, dx, 010D", "put cx", "sub cx, 1", "goto 0103",
                      "load ax, [FFF8]", "store ax, [FFE0]", "load ax, 0103", "store ax, [0202]",
                      "load ax, 41", "store ax, [0300]", "halt"},
       "output value 3: expected 0001, found none (the program wrote 2 values)"},
      {"wrong register", {"load dx, 0", "ifeq cx, dx, 010D", "put dx", "sub cx, 1", "goto 0103",
                          "load ax, [FFF8]", "store ax, [FFE0]", "load ax, 0103",
                          "store ax, [0202]", "load ax, 41", "store ax, [0300]", "halt"},
       "output value 1: expected 0003, found 0000"},
      {"endless loop", {"goto 0100"}, "did not halt within 5000 instructions"},
      {"reads too much input", {"get ax", "get ax", "halt"}, "read more input than the case gives"},
      {"wrong LED", {"load dx, 0", "ifeq cx, dx, 010D", "put cx", "sub cx, 1", "goto 0103",
                     "load ax, [FFF8]", "store ax, [FFE2]", "load ax, 0103", "store ax, [0202]",
                     "load ax, 41", "store ax, [0300]", "halt"},
       "LEDs: expected 01, found 02"},
      {"stores 0104 instead of 0103", {"load dx, 0", "ifeq cx, dx, 010D", "put cx", "sub cx, 1",
                                        "goto 0103", "load ax, [FFF8]", "store ax, [FFE0]",
                                        "load ax, 0104", "store ax, [0202]", "load ax, 41",
                                        "store ax, [0300]", "halt"},
       "memory 0202: expected 0103, found 0104"},
  };
  for (const auto& w : wrong) {
    const std::vector<std::string> found = check(e, program(w.code));
    // ASSERT ends the test here because at(0) on an empty list would throw.
    ASSERT_FALSE(found.empty()) << w.what;
    EXPECT_EQ(found.at(0), w.message) << w.what;
  }
  // STORE with the immediate mode, entered as bytes (the assembler refuses to write it).
  EXPECT_EQ(check(e, "E 100\r\n27\r\n00\r\n02\r\n\r\n"),
            std::vector<std::string>{
                "stopped at a refused instruction: Illegal instruction.  Immediate mode not allowed."});
}

TEST_F(Checker, BudgetsOfCyclesAndInstructions) {
  // The count-down costs 26 cycles and 4 instructions a step, 19 cycles and 3 instructions
  // besides (VEXDB's G gives 149 cycles for 5 steps).
  const std::string countdown =
      program({"load dx, 0", "ifeq cx, dx, 010D", "put cx", "sub cx, 1", "goto 0103", "halt"});
  // For CX = 5 the formula gives 26 * 5 + 19 = 149 cycles and 4 * 5 + 3 = 23 instructions. The
  // first case allows exactly these, so a limit includes its own value; the next two lower one
  // limit each by a single step. The last case runs 12003 instructions, well under the default
  // cut-off of 1000000.
  const Exercise e = exerciseWith(
      "[[case]]\nregisters = { cx = 5 }\n[case.expect]\nmax_cycles = 149\nmax_instructions = 23\n"
      "[[case]]\nregisters = { cx = 5 }\n[case.expect]\nmax_cycles = 148\n"
      "[[case]]\nregisters = { cx = 5 }\n[case.expect]\nmax_instructions = 22\n"
      "[[case]]\nregisters = { cx = 3000 }\n[case.expect]\nmax_cycles = 78019\n");
  EXPECT_TRUE(check(e, countdown, 0).empty());
  // The run is completed before it is judged, so the message can give the true total and not just
  // the point where the limit was passed.
  EXPECT_EQ(check(e, countdown, 1),
            std::vector<std::string>{"took 149 cycles, more than the 148 allowed"});
  EXPECT_EQ(check(e, countdown, 2),
            std::vector<std::string>{"ran 23 instructions, more than the 22 allowed"});
  // Past the 16-bit counter: 26 * 3000 + 19 cycles, counted exactly.
  EXPECT_TRUE(check(e, countdown, 3).empty());
}

TEST_F(Checker, AProgramExpectedToRunOnMustNotHalt) {
  // With halted = false, reaching the limit of 1000 instructions is the expected end of the run,
  // and the LEDs are compared in the state they have then. Switch B is read at FFFA and copied to
  // LED 1 at FFE2, which gives 02.
  const Exercise e = exerciseWith(
      "max_instructions = 1000\n[[case]]\nswitches = \"B\"\n[case.expect]\nhalted = false\n"
      "leds = 0x02\n");
  EXPECT_TRUE(check(e, program({"load ax, [FFFA]", "store ax, [FFE2]", "goto 0100"})).empty());
  const std::vector<std::string> halted = check(e, program({"halt"}));
  // This program never lights the LED the case expects, but halting must be the only thing
  // reported. HALT itself counts, hence one instruction.
  ASSERT_EQ(halted.size(), 1u);
  EXPECT_EQ(halted[0].rfind("halted after 1 instructions", 0), 0u) << halted[0];
}

TEST_F(Checker, CheckModeRefusesWhatReachesOutsideTheMachineAndNamesTheLine) {
  const std::string text = program({"load ax, 7", "halt"}) +
                           "C /tmp/vexcheck-never\r\nI /etc/passwd\r\nG 100\r\nT\r\nQ\r\n"
                           "E 200\r\n12\r\n\r\nrbx 1234\r\n";
  const LoadedProgram p = loadProgram(text);
  // Comparing the complete list also proves that the permitted commands A, E and R leave no note.
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "line 5: C refused: a check writes no capture file",
                         "line 6: I refused: a check reads no other command file",
                         "line 7: G refused: the check runs the program itself, once per case",
                         "line 8: T refused: the check runs the program itself, once per case",
                         "line 9: Q refused: the check ends the session itself"}));
  // Nothing ran; the lines after Q were still loaded.
  EXPECT_EQ(p.machine->reg[0], 0);
  EXPECT_EQ(peekByte(*p.machine, 0x0100), 0x07);
  EXPECT_EQ(peekByte(*p.machine, 0x0200), 0x12);
  // A register set by the command file stays in the loaded machine, as BX does here from a line
  // after the refused Q.
  EXPECT_EQ(p.machine->reg[1], 0x1234);
}

TEST_F(Checker, LinesVexdbDoesNotTakeAreNotedWithVexdbsWords) {
  const LoadedProgram p = loadProgram("A 100\r\nload ax, 1\r\nlod bx, 2\r\nstore ax, 5\r\n\r\n"
                                      "E 200\r\n100\r\n\r\n; a comment\r\n");
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "line 3: VEXDB says: Syntax error in instruction, please reenter.",
                         "line 4: VEXDB says: Syntax error: store/get immediate not allowed.  Try Again",
                         "line 7: VEXDB says: Illegal hexadecimal (byte) value, reenter",
                         "line 9: VEXDB says: Unknown command.  Please correct and try again."}));
}

TEST_F(Checker, ACommandFileEndsAsVexdbsIEndsIt) {
  // The last line has no line end; the A command still ends at the file's end.
  const LoadedProgram p = loadProgram("A 100\r\nput 1234\r\nhalt");
  // PUT with an immediate value takes 0100 to 0102, so finding HALT at 0103 shows that the
  // unfinished last line was assembled too.
  EXPECT_EQ(peekByte(*p.machine, 0x0100), 0xFF);
  EXPECT_EQ(peekByte(*p.machine, 0x0103), 0xE0);
  EXPECT_TRUE(p.notes.empty());
}

TEST_F(Checker, GeneratedCasesAreTheSameForTheSameSeed) {
  const std::string text = program({"get ax", "add ax, cx", "put ax", "halt"});
  // The reference has to be on disk before parsed() is called, because the parser refuses an
  // exercise whose reference cannot be read.
  const std::string reference = scratchFile("reference", text);
  ASSERT_FALSE(reference.empty());
  const std::string file = head + "reference = \"" + reference + "\"\n" +
                           "[[random]]\ncount = 5\nseed = 7\nregisters = { cx = [1, 20] }\n"
                           "memory = { \"0200\" = { words = 3, range = [5, 6] } }\n"
                           "input = { values = 1, range = [0, 100] }\ncompare = [\"output\", \"cx\"]\n";
  // Two separate copies are parsed and generated, so equal cases can come only from the seed in
  // the file and not from shared data.
  Exercise a = parsed(file), b = parsed(file);
  std::string error;
  ASSERT_TRUE(generateCases(a, error)) << error;
  ASSERT_TRUE(generateCases(b, error)) << error;
  ASSERT_EQ(a.cases.size(), 5u);
  // Equal results from a and b would also be seen if every case got the same values. This flag
  // demands that at least one later case has another CX than the first.
  bool someDiffer = false;
  for (std::size_t i = 0; i < a.cases.size(); ++i) {
    const vexcheck::Setup& s = a.cases[i].setup;
    EXPECT_EQ(a.cases[i].name, "random " + std::to_string(i + 1));
    EXPECT_EQ(s.registers[2], b.cases[i].setup.registers[2]);
    EXPECT_EQ(s.input, b.cases[i].setup.input);
    EXPECT_GE(s.registers[2], 1);
    EXPECT_LE(s.registers[2], 20);
    ASSERT_EQ(s.input.size(), 1u);
    // Both ends of a range are included, so [5, 6] may yield either value and nothing else.
    for (uint16_t w : s.words.at(0).values) EXPECT_TRUE(w == 5 || w == 6);
    // The expectation is what the reference does.
    EXPECT_EQ(*a.cases[i].expect.output,
              std::vector<uint16_t>{static_cast<uint16_t>(s.input[0] + s.registers[2])});
    // The expected CX is the value after the reference has run. This reference only reads CX, so
    // it must equal the value set up.
    EXPECT_EQ(*a.cases[i].expect.registers[2], s.registers[2]);
    someDiffer |= s.registers[2] != a.cases[0].setup.registers[2];
  }
  EXPECT_TRUE(someDiffer);
  const LoadedProgram p = loadProgram(text);
  // Running the reference's own text as the submission must give no differences, which ties the
  // generated expectations to the same path that students' programs take.
  const CaseRun run = runCase(*p.machine, a.cases[0].setup, a, false);
  EXPECT_TRUE(differences(a.cases[0], run, a).empty());
  // The description is meant for repeating the case by hand: registers come first, and the start
  // command closes it with the exercise's default start, 0100.
  const std::vector<std::string> setup = describeSetup(a.cases[0].setup, a);
  EXPECT_EQ(setup.back(), "then G 0100");
  EXPECT_EQ(setup.front().rfind("registers AX=0000 BX=0000 CX=", 0), 0u);
  std::remove(reference.c_str());
}

TEST_F(Checker, AReferenceThatDoesNotHaltIsABadExercise) {
  const std::string reference = scratchFile("endless", "A 100\r\ngoto 0100\r\n");
  ASSERT_FALSE(reference.empty());
  Exercise e = parsed(head + "max_instructions = 100\nreference = \"" + reference + "\"\n" +
                      "[[random]]\ncount = 2\ncompare = [\"ax\"]\n");
  std::string error;
  EXPECT_FALSE(generateCases(e, error));
  EXPECT_EQ(error,
            "ex.toml:5: random: the reference did not halt within 100 instructions on random 1");
  std::remove(reference.c_str());
}

// ---- GATELAB submissions ----

TEST_F(Checker, GatelabSubmissionsAreReadByTheDialogue) {
  // Intermediate functions count: S is evaluated through X, as the simulation would.
  const LogicFunctions f = runLogicDialogue("X = A'B + AB'\nNS = X'C + XC'\nN\n");
  EXPECT_TRUE(f.notes.empty());
  EXPECT_TRUE(f.defined['S' - 'A']);
  // The parity of A, B and C is 1 in rows 1, 2, 4 and 7, which is 96; D does not matter, so the
  // upper eight rows repeat it.
  EXPECT_EQ(f.numbers['S' - 'A'], 0x9696);  // A xor B xor C
  // A refused line is noted; a truth table asked for (Y, then a key) is answered.
  const LogicFunctions g = runLogicDialogue("A = B\nS = A + B\nYxK = AB\nn");
  EXPECT_EQ(g.notes, std::vector<std::string>{
                         "line 1: GATELAB says: Illegal function name (A, B, C, or D, or "
                         "you've reused a name)."});
  // A + B is 1 in rows 1 to 3 of each four, giving E; AB is 1 only in row 3, giving 8.
  EXPECT_EQ(g.numbers['S' - 'A'], 0xEEEE);
  EXPECT_EQ(g.numbers['K' - 'A'], 0x8888);
  // The input ends at a truth-table question: that function is not stored.
  const LogicFunctions h = runLogicDialogue("S = A\nNT = B\n");
  EXPECT_TRUE(h.defined['S' - 'A']);
  EXPECT_FALSE(h.defined['T' - 'A']);
  ASSERT_EQ(h.notes.size(), 1u);
  EXPECT_EQ(h.notes[0].rfind("the submission ends inside the dialogue", 0), 0u);
}

// The two numbers differ in rows 4 to 7 and again in 12 to 15. As D changes neither function, the
// second group is the same four rows, and the count is 4 of 8 instead of 8 of 16.
TEST_F(Checker, DifferingRowsAreListedForTheInputsThatMatter) {
  // Expected A xor B xor C, found A xor B: D matters to neither.
  EXPECT_EQ(functionDifferences('S', 0x9696, 0x6666),
            (std::vector<std::string>{"S differs in 4 of 8 rows:", "  CBA 100: expected 1, found 0",
                                      "  CBA 101: expected 0, found 1",
                                      "  CBA 110: expected 0, found 1",
                                      "  CBA 111: expected 1, found 0"}));
  EXPECT_TRUE(functionDifferences('S', 0x1234, 0x1234).empty());
  // Two constants depend on no input at all, so the table shrinks to a single row, and the wording
  // turns singular.
  EXPECT_EQ(functionDifferences('K', 0x0000, 0xFFFF).front(), "K differs in 1 of 1 row:");
}

// ---- reports ----

SubmissionResult sampleResult() {
  // The path and the second case's name hold characters that XML and quoted text must escape. In
  // each case the two numbers are the points earned and the points possible, so the sample stands
  // at 2 of 3.
  SubmissionResult r;
  r.path = "sum & <1>.cmd";
  r.notes = {"line 3: G refused: the check runs the program itself, once per case"};
  r.cases.push_back({"three words", true, 2, 2, {}, {}});
  r.cases.push_back({"empty \"array\"", false, 0, 1, {"output value 1: expected 0000, found 0001"},
                     {"registers AX=0000 BX=0200 CX=0000 DX=0000", "then G 0100"}});
  return r;
}

TEST_F(Checker, SummaryLinesCountCasesAndPoints) {
  SubmissionResult r = sampleResult();
  r.path = "sum.cmd";
  // Singular or plural follows the total and not the number passed: "1 of 2 cases" here, but "1 of
  // 1 case" for the single one.
  EXPECT_EQ(summaryLine(r), "sum.cmd: 1 of 2 cases passed, 2 of 3 points");
  SubmissionResult one;
  one.path = "a.cmd";
  one.cases.push_back({"c", true, 1, 1, {}, {}});
  EXPECT_EQ(summaryLine(one), "a.cmd: 1 of 1 case passed, 1 of 1 point");
  // The totals add up both results: 1 + 1 passed of 2 + 1 cases, and 2 + 1 of 3 + 1 points.
  EXPECT_EQ(totalLine({r, one}), "2 submissions: 2 of 3 cases passed, 3 of 4 points");
}

TEST_F(Checker, AResultCrossesFromAWorkerUnchanged) {
  const SubmissionResult r = sampleResult();
  SubmissionResult back;
  ASSERT_TRUE(decodeResult(encodeResult(r), back));
  EXPECT_EQ(back.path, r.path);
  EXPECT_EQ(back.notes, r.notes);
  ASSERT_EQ(back.cases.size(), 2u);
  EXPECT_EQ(back.cases[1].name, r.cases[1].name);
  EXPECT_EQ(back.cases[1].messages, r.cases[1].messages);
  EXPECT_EQ(back.cases[1].setup, r.cases[1].setup);
  EXPECT_EQ(back.cases[0].points, 2u);
  // Well-formed JSON with a number where the list of cases belongs must be turned down just like
  // text that is not JSON, by returning false.
  EXPECT_FALSE(decodeResult("{\"cases\": 3}", back));
  EXPECT_FALSE(decodeResult("not json", back));
}

TEST_F(Checker, JunitEscapesWhatXmlCannotCarry) {
  SubmissionResult r = sampleResult();
  // The byte 01 is not allowed in XML 1.0 even as a character reference, and FF never occurs in
  // UTF-8. Escaping cannot help with either, so they have to be replaced.
  r.cases[1].messages.push_back(std::string("a \x01 control, a bad byte \xFF"));
  const std::string xml = junitReport("Sum", {r});
  EXPECT_NE(xml.find("<testsuite name=\"sum &amp; &lt;1&gt;.cmd\" tests=\"2\" failures=\"1\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("name=\"empty &quot;array&quot;\""), std::string::npos);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);
  EXPECT_EQ(xml.find('\xFF'), std::string::npos);
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which stands where the
  // control byte was.
  EXPECT_NE(xml.find("a \xEF\xBF\xBD control"), std::string::npos);
}

TEST_F(Checker, JunitSuitesListTheirCasesBeforeTheirNotes) {
  const std::string xml = junitReport("Sum", {sampleResult()});
  const std::size_t notes = xml.find("<system-out>line 3: G refused");
  // The position has to be known good first, since npos is larger than any position and would pass
  // the next comparison.
  ASSERT_NE(notes, std::string::npos) << xml;
  EXPECT_GT(notes, xml.rfind("</testcase>")) << xml;
  EXPECT_LT(notes, xml.find("</testsuite>")) << xml;
}

TEST_F(Checker, TapNumbersEveryCaseAndExplainsFailures) {
  // The counter belongs to the caller and is passed by reference, so numbering can run on through
  // several submissions. It holds the last number used: from 0 the two cases become 1 and 2.
  std::size_t number = 0;
  const std::string tap = tapSubmission(sampleResult(), number);
  EXPECT_EQ(number, 2u);
  EXPECT_NE(tap.find("ok 1 - sum & <1>.cmd: three words\n"), std::string::npos) << tap;
  // The messages and the set-up form one quoted string, in which line ends appear as a backslash
  // and an n, and set-up lines are indented by two spaces.
  EXPECT_NE(tap.find("not ok 2 - sum & <1>.cmd: empty \"array\"\n  ---\n  message: "
                     "\"output value 1: expected 0000, found 0001\\nset-up:\\n  registers"),
            std::string::npos)
      << tap;
}

// ---- worker processes ----

std::string job(std::size_t n, void*) {
  // Abort kills the whole process, so this is only survivable because jobs run in workers. The
  // other jobs return results of different letters and lengths, from empty for job 0 to 7000 bytes
  // for job 7, so a mixed-up or cut result would show.
  if (n == 3) std::abort();
  return std::string(n * 1000, static_cast<char>('a' + n));
}

TEST(Workers, ResultsComeInJobOrderAndADeadWorkerIsReported) {
  struct Seen {
    std::vector<std::size_t> order;
    std::vector<platform::JobOutcome> outcomes;
  } seen;
  // The callback captures nothing and reaches seen through the context pointer. It runs in this
  // process, since what it appends is read here afterwards.
  platform::runJobs(
      8, 3, job,
      [](std::size_t n, const platform::JobOutcome& o, void* context) {
        auto& s = *static_cast<Seen*>(context);
        s.order.push_back(n);
        s.outcomes.push_back(o);
      },
      &seen);
  // Jobs may finish in any order among the workers, but they must be handed over by number, with
  // the failed job 3 in its place.
  EXPECT_EQ(seen.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (std::size_t n = 0; n < 8; ++n) {
    if (n == 3) {
      EXPECT_FALSE(seen.outcomes[n].completed);
      // Signal 6 is SIGABRT on Linux, raised by the abort in job 3. Only that job is lost; jobs 4
      // to 7 must still complete with their full results.
      EXPECT_EQ(seen.outcomes[n].reason.rfind("the worker was killed by signal 6", 0), 0u)
          << seen.outcomes[n].reason;
    } else {
      EXPECT_TRUE(seen.outcomes[n].completed) << n;
      EXPECT_EQ(seen.outcomes[n].result, std::string(n * 1000, static_cast<char>('a' + n)));
    }
  }
}

}  // namespace

}  // namespace vexcheck
