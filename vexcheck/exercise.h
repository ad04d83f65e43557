// An exercise: the cases a submission is checked against, read from the exercise's TOML file.
//
//   Exercise exercise;
//   std::string error;
//   if (!readExercise("sum.toml", exercise, error)) { report error; exit status 2; }
//
// Every problem of the file is one message naming the file, the line and the key:
// "sum.toml:14: case.registers.bx: 65536 (10000 hex) is over FFFF". A vexa exercise's [[random]]
// tables stay generators here; generateCases (vexcheck/vexa.h) makes their cases by running the
// reference. A gatelab case's expected function is settled here, with GATELAB's own expression
// engine for `equals`.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexcheck {

enum class ExerciseKind : uint8_t { Vexa, Gatelab };

// Words or bytes stored from an address on.
struct MemoryBlock {
  uint16_t address = 0;
  std::vector<uint16_t> values;
};

// What a case sets up before G: the registers (the others 0000), memory, the closed switches
// (bit s = switch s) and the values that GET reads, in order.
struct Setup {
  uint16_t registers[4] = {};
  std::vector<MemoryBlock> words;
  std::vector<MemoryBlock> bytes;
  uint8_t switches = 0;
  std::vector<uint16_t> input;
};

// What a case expects at the end of its run; every part is optional.
struct Expectation {
  std::optional<std::vector<uint16_t>> output;  // every value PUT writes, in order
  std::optional<uint16_t> registers[4];
  std::vector<MemoryBlock> words;
  std::vector<MemoryBlock> bytes;
  std::optional<uint8_t> leds;
  bool halted = true;  // false: the program must still run when the instruction limit ends it
  std::optional<uint64_t> maxCycles;
  std::optional<uint64_t> maxInstructions;
};

struct VexaCase {
  std::string name;
  unsigned points = 1;
  Setup setup;
  Expectation expect;
  bool generated = false;  // made from a [[random]] table: a failure shows the set-up
};

// A [[random]] table: `count` cases drawn from `seed`, their expectations what the reference does.
struct Range {
  uint16_t low = 0;
  uint16_t high = 0;
};
struct RandomBlock {
  uint16_t address = 0;
  std::vector<uint16_t> fixed;  // used when count is 0
  unsigned count = 0;           // values drawn from range
  Range range;
};
// One part of the machine a generated case compares with the reference.
struct Compared {
  enum Kind : uint8_t { Output, Register, Words, Bytes, Leds } kind = Output;
  uint8_t reg = 0;       // Register
  uint16_t address = 0;  // Words, Bytes: the first address
  unsigned count = 0;    // Words, Bytes: how many
};
struct RandomCases {
  unsigned line = 0;  // of the table, for messages
  std::string name = "random";
  unsigned points = 1;
  unsigned count = 0;
  uint64_t seed = 0;
  std::optional<Range> registers[4];  // absent: 0000
  std::vector<RandomBlock> words;
  std::vector<RandomBlock> bytes;
  uint8_t switches = 0;
  RandomBlock input;  // address unused
  std::vector<Compared> compare;
};

// A gatelab case: the function the submission must define and the one it must equal, as a
// function number (bit n is the value for the inputs n = 8D + 4C + 2B + A).
struct LogicCase {
  std::string name;
  unsigned points = 1;
  uint8_t function = 0;  // its letter, E to Z
  uint16_t expected = 0;
};

struct Exercise {
  std::string path;  // as given on the command line
  std::string title;
  ExerciseKind kind = ExerciseKind::Vexa;
  uint16_t start = 0x0100;
  uint64_t maxInstructions = 1000000;
  uint16_t waitStates = 0;
  std::string reference;  // the reference solution's path, empty when there is none
  unsigned referenceLine = 0;
  std::vector<VexaCase> cases;
  std::vector<RandomCases> randoms;
  std::vector<LogicCase> logicCases;
  std::size_t caseCount() const;
};

// The largest exercise file read, in bytes.
constexpr std::size_t exerciseSizeLimit = 4 << 20;

bool readExercise(const std::string& path, Exercise& exercise, std::string& error);
// The same from the file's text (path only names it in messages and locates the reference).
bool parseExercise(const std::string& path, const std::string& text, Exercise& exercise,
                   std::string& error);

// The course's notation: four upper-case hex digits for a word, two for a byte.
std::string hexWord(uint16_t value);
std::string hexByte(uint8_t value);

}  // namespace vexcheck
