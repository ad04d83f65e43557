/*
 * Checks a command file on VEXDB's simulated machine and words what differs from a case's
 * expectation. loadProgram puts the text through the shell and hands back a copy of the machine it
 * leaves. runCase copies that again, writes the set-up into it and drives the engine, whose
 * callbacks reach the case's input and output through a CaseWorld; differences then reads the
 * finished CaseRun. generateCases takes the same path with the reference solution and turns its
 * results into expectations, so it must run before those cases can be checked. The shell's
 * callbacks share the one variable `loading`, so two loads must not overlap.
 */
#include "vexcheck/vexa.h"

#include <atomic>
#include <cstring>
#include <map>

#include "vexcheck/feed.h"
#include "vexcheck/textfile.h"
#include "vexdb/engine.h"
#include "vexdb/engineio.h"
#include "vexdb/machine.h"
#include "vexdb/shell.h"

namespace vexcheck {

namespace {

// ---- loading ----

// The shell and the notes of the submission being loaded.
struct Loading {
  vexdb::Shell* shell = nullptr;
  std::vector<std::string>* notes = nullptr;
};
// Set by loadProgram before the shell runs and cleared afterwards; its pointers are good only in
// between, and so are the callbacks that use them.
Loading loading;

void noteRefused(vexdb::Shell&, const vexdb::Command& row) {
  const char letter = row.letter;
  const char* why = letter == 'C'   ? "a check writes no capture file"
                    : letter == 'I' ? "a check reads no other command file"
                    : letter == 'Q' ? "the check ends the session itself"
                                    : "the check runs the program itself, once per case";
  loading.notes->push_back("line " + std::to_string(TextInput::linesEnded()) + ": " + letter +
                           " refused: " + why);
}

// A line the shell or the assembler did not take: VEXDB's own words, with the line.
void noteRejected(vexdb::Shell&, const char* message) {
  // The assembler's messages end in "\r\n", which would split the note over two lines.
  std::string text(message);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  loading.notes->push_back("line " + std::to_string(TextInput::linesEnded()) + ": VEXDB says: " +
                           text);
}

// As VEXDB's command file does at its end: an empty line after it repeats nothing.
void forgetLastCommand() { loading.shell->lastCommand = 0; }

// ---- running ----

// The engine's world during a case: the case's switches, its input for GET and the run's output
// for PUT; no keyboard (the poll never ends the run) and no board.
struct CaseWorld {
  // Both pointers borrow from runCase's argument and local, so a world must not outlive that call.
  const Setup* setup;
  std::size_t nextInput;
  CaseRun* run;
};

CaseWorld& worldOf(void* context) { return *static_cast<CaseWorld*>(context); }

// The engine's text without a trace is HALT's message and a refused instruction's ("*** ...").
void caseText(void* context, const char* text, unsigned length) {
  // Only the first message is kept. runCase takes an empty refusal to mean a real HALT, so text
  // without the "*** " prefix must leave it empty.
  CaseRun& run = *worldOf(context).run;
  if (length <= 4 || std::memcmp(text, "*** ", 4) != 0 || !run.refusal.empty()) return;
  const std::string message(text + 4, length - 4);
  run.refusal = message.substr(0, message.find_first_of("\r\n"));
}

uint8_t caseSwitches(void* context, uint32_t) { return worldOf(context).setup->switches; }

// Nothing is recorded here: differences takes the LEDs from the final machine with ledByte.
void caseLeds(void*, uint8_t) {}

uint32_t casePoll(void*) { return 1u << 20; }

int32_t caseGet(void* context) {
  CaseWorld& world = worldOf(context);
  const std::vector<uint16_t>& input = world.setup->input;
  // The result is wider than a word so that -1, no input left, cannot be confused with the input
  // value FFFF.
  return world.nextInput < input.size() ? input[world.nextInput++] : -1;
}

void casePut(void* context, uint16_t value) {
  CaseRun& run = *worldOf(context).run;
  if (run.output.size() < outputLimit) {
    run.output.push_back(value);
  } else {
    // The run goes on and further values are dropped, which bounds the memory a looping program
    // can take. The flag keeps the cut-off output from passing as complete.
    run.outputOverflow = true;
  }
}

// The switches keep their nibble for the whole case: the engine asks for it once.
const std::atomic<uint8_t> steadySwitches{0};

// The most cycles one instruction can cost with these wait states (every sum wraps at 16 bits,
// as the machine's do): a pass of the run that stays under 65536 cycles is counted exactly by
// the machine's 16-bit counter.
unsigned maxInstructionCycles(uint16_t waitStates) {
  // With 0 wait states access is 1 and the result 14, so runCase makes passes of 65535 / 14 = 4681
  // instructions, at most 65534 cycles.
  const unsigned access = static_cast<uint16_t>(waitStates + 1);
  return 5 * access + 9;
}

// `count` may reach past the end: of 10 values, first 8 and count 8 give the last two.
std::string wordList(const std::vector<uint16_t>& values, std::size_t first, std::size_t count) {
  std::string s;
  for (std::size_t i = first; i < first + count && i < values.size(); ++i) {
    if (!s.empty()) s += ' ';
    s += hexWord(values[i]);
  }
  return s;
}

// In the order of Machine::reg and Setup::registers, so one index serves all three.
const char* const shownRegisters[4] = {"AX", "BX", "CX", "DX"};

// Reports the first difference only. k is the length of the common start: expected 1 2 3 and found
// 1 5 give k = 1, reported as output value 2.
std::string outputDifference(const std::vector<uint16_t>& expected, const CaseRun& run) {
  const std::vector<uint16_t>& found = run.output;
  std::size_t k = 0;
  while (k < expected.size() && k < found.size() && expected[k] == found[k]) ++k;
  // Equal lists still differ if the run overflowed, since values beyond the stored ones were
  // written.
  if (k == expected.size() && k == found.size() && !run.outputOverflow) return {};
  const std::string position = "output value " + std::to_string(k + 1) + ": ";
  if (k < expected.size() && k < found.size())
    return position + "expected " + hexWord(expected[k]) + ", found " + hexWord(found[k]);
  if (k < expected.size()) {
    return position + "expected " + hexWord(expected[k]) + ", found none (the program wrote " +
           std::to_string(found.size()) + (found.size() == 1 ? " value)" : " values)");
  }
  // If the stored output has ended as well, only the overflow flag led here, and the value itself
  // was not kept.
  const std::string extra = k < found.size() ? hexWord(found[k]) : std::string("more");
  return position + "expected none, found " + extra + " (the case expects " +
         std::to_string(expected.size()) + (expected.size() == 1 ? " value)" : " values)");
}

// splitmix64: the same numbers from the same seed on every machine and in the browser.
struct Draw {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high], without the bias of a plain remainder.
  uint16_t in(Range r) {
    // Needs low <= high. In 64 bits the full range 0 to 65535 gives a span of 65536 without
    // wrapping to 0.
    const uint64_t span = static_cast<uint64_t>(r.high) - r.low + 1;
    // The limit is a multiple of span, so below it each remainder is equally frequent. With
    // numbers up to 15 and a span of 6 it would be 12: 12 to 15 are drawn again, and each
    // remainder comes from two numbers.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t x;
    do {
      x = next();
    } while (x >= limit);
    return static_cast<uint16_t>(r.low + x % span);
  }
  std::vector<uint16_t> values(const RandomBlock& b) {
    // A count of 0 means the block's values are given; nothing is drawn, so the sequence does not
    // advance.
    if (b.count == 0) return b.fixed;
    std::vector<uint16_t> v(b.count);
    for (uint16_t& x : v) x = in(b.range);
    return v;
  }
};

// The order of the draws is part of what a seed means: registers, words, bytes, then input.
// Reordering them changes the generated cases. A register without a range draws nothing and keeps
// Setup's default.
Setup drawSetup(const RandomCases& table, Draw& draw) {
  Setup s;
  for (unsigned r = 0; r < 4; ++r)
    if (table.registers[r]) s.registers[r] = draw.in(*table.registers[r]);
  for (const RandomBlock& b : table.words) s.words.push_back({b.address, draw.values(b)});
  for (const RandomBlock& b : table.bytes) s.bytes.push_back({b.address, draw.values(b)});
  s.switches = table.switches;
  s.input = draw.values(table.input);
  return s;
}

// Worded to stand alone as a message in differences and to follow "the reference" in
// generateCases.
std::string endText(const CaseRun& run, const Exercise& exercise) {
  switch (run.end) {
    case CaseRun::InputExhausted: return "read more input than the case gives";
    case CaseRun::Refused: return "stopped at a refused instruction: " + run.refusal;
    case CaseRun::Limit:
      return "did not halt within " + std::to_string(exercise.maxInstructions) + " instructions";
    default: return "halted";
  }
}

}  // namespace

LoadedProgram loadProgram(const std::string& text) {
  LoadedProgram program;
  auto shell = std::make_unique<vexdb::Shell>();
  loading = Loading{shell.get(), &program.notes};
  shell->modes = vexdb::checkMode;
  shell->refused = noteRefused;
  shell->rejected = noteRejected;
  {
    // The input and the output tap end with this block, before `loading` is cleared, because
    // forgetLastCommand goes through loading.shell.
    TextInput input(text, TextInput::CommandFile, forgetLastCommand);
    OutputTap quiet(nullptr, nullptr);
    vexdb::runShell(*shell);
  }
  loading = Loading{};
  // A copy, because the shell and its machine are destroyed on return.
  program.machine = std::make_unique<vexdb::Machine>(shell->machine);
  return program;
}

// Runs one case on its own copy of the machine, so `loaded` stays as it was and cases cannot
// affect each other. The engine is called in passes until it reports an end or maxInstructions is
// used up.
CaseRun runCase(const vexdb::Machine& loaded, const Setup& setup, const Exercise& exercise,
                bool countCycles) {
  CaseRun run;
  run.machine = std::make_unique<vexdb::Machine>(loaded);
  vexdb::Machine& m = *run.machine;
  // The size is that of the machine's registers, so Setup::registers must have the same layout.
  std::memcpy(m.reg, setup.registers, sizeof m.reg);
  m.ip = exercise.start;
  m.waitStates = exercise.waitStates;
  // Clears what loading may have left in the counters and flags, so that each case starts alike.
  m.globalCycles = 0;
  m.instructionCycles = 0;
  m.haltFlag = false;
  m.inputEnded = false;
  // Addresses wrap at 16 bits: the second word of a block at FFFE goes to 0000. Bytes are written
  // after words and win where blocks overlap.
  for (const MemoryBlock& b : setup.words)
    for (std::size_t i = 0; i < b.values.size(); ++i)
      vexdb::pokeWord(m, static_cast<uint16_t>(b.address + 2 * i), b.values[i]);
  for (const MemoryBlock& b : setup.bytes)
    for (std::size_t i = 0; i < b.values.size(); ++i)
      vexdb::pokeByte(m, static_cast<uint16_t>(b.address + i), static_cast<uint8_t>(b.values[i]));

  CaseWorld world{&setup, 0, &run};
  vexdb::EngineIo io;
  io.context = &world;
  io.write = caseText;
  io.switches = caseSwitches;
  io.switchesMark = &steadySwitches;
  io.leds = caseLeds;
  io.poll = casePoll;
  io.get = caseGet;
  io.put = casePut;

  // The machine counts cycles in 16 bits: to count them exactly the run goes in passes that
  // cannot reach 65536 cycles.
  const uint64_t pass = countCycles ? 65535 / maxInstructionCycles(m.waitStates) : 0xFFFFFFFF;
  // Stands unless a pass below ends the run, so running out of instructions needs no case of its
  // own.
  run.end = CaseRun::Limit;
  while (run.instructions < exercise.maxInstructions) {
    const uint64_t left = exercise.maxInstructions - run.instructions;
    const uint16_t cyclesBefore = m.globalCycles;
    const vexdb::RunOutcome outcome =
        vexdb::runProgram(m, io, static_cast<uint32_t>(left < pass ? left : pass));
    run.instructions += outcome.executed;
    // The 16-bit difference is right across one wrap of the counter: from 65000 to 464 is 1000
    // cycles. A longer pass would lose multiples of 65536.
    run.cycles += static_cast<uint16_t>(m.globalCycles - cyclesBefore);
    if (outcome.end == vexdb::RunEnd::inputEnded) {
      run.end = CaseRun::InputExhausted;
      break;
    }
    // The engine reports a refused instruction as halted too; the text caught by caseText tells
    // them apart.
    if (outcome.end == vexdb::RunEnd::halted) {
      run.end = run.refusal.empty() ? CaseRun::Halted : CaseRun::Refused;
      break;
    }
  }
  // Without short passes the sum may have lost whole wraps, so it is not handed out.
  if (!countCycles) run.cycles = 0;
  return run;
}

std::vector<std::string> differences(const VexaCase& kase, const CaseRun& run,
                                     const Exercise& exercise) {
  std::vector<std::string> out;
  const Expectation& e = kase.expect;
  // A run that ended the wrong way gets this one message, as its state would only add follow-on
  // differences. A case that expects no halt goes on to the comparisons with the state at the
  // limit.
  if (run.end == CaseRun::InputExhausted || run.end == CaseRun::Refused ||
      (run.end == CaseRun::Limit && e.halted)) {
    out.push_back(endText(run, exercise));
    return out;
  }
  if (run.end == CaseRun::Halted && !e.halted) {
    out.push_back("halted after " + std::to_string(run.instructions) +
                  " instructions; the case expects it to run on for " +
                  std::to_string(exercise.maxInstructions));
    return out;
  }
  const vexdb::Machine& m = *run.machine;
  if (e.output) {
    std::string d = outputDifference(*e.output, run);
    if (!d.empty()) out.push_back(d);
  }
  for (unsigned r = 0; r < 4; ++r) {
    if (e.registers[r] && *e.registers[r] != m.reg[r]) {
      out.push_back(std::string(shownRegisters[r]) + ": expected " + hexWord(*e.registers[r]) +
                    ", found " + hexWord(m.reg[r]));
    }
  }
  // Only the first difference in a block is reported, so one misplaced table does not flood the
  // messages. Addresses wrap as they do in runCase.
  for (const MemoryBlock& b : e.words) {
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      const uint16_t at = static_cast<uint16_t>(b.address + 2 * i);
      if (vexdb::peekWord(m, at) != b.values[i]) {
        out.push_back("memory " + hexWord(at) + ": expected " + hexWord(b.values[i]) +
                      ", found " + hexWord(vexdb::peekWord(m, at)));
        break;
      }
    }
  }
  for (const MemoryBlock& b : e.bytes) {
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      const uint16_t at = static_cast<uint16_t>(b.address + i);
      if (vexdb::peekByte(m, at) != b.values[i]) {
        out.push_back("byte " + hexWord(at) + ": expected " +
                      hexByte(static_cast<uint8_t>(b.values[i])) + ", found " +
                      hexByte(vexdb::peekByte(m, at)));
        break;
      }
    }
  }
  if (e.leds && *e.leds != vexdb::ledByte(m))
    out.push_back("LEDs: expected " + hexByte(*e.leds) + ", found " + hexByte(vexdb::ledByte(m)));
  if (e.maxInstructions && run.instructions > *e.maxInstructions) {
    out.push_back("ran " + std::to_string(run.instructions) + " instructions, more than the " +
                  std::to_string(*e.maxInstructions) + " allowed");
  }
  // cycles is 0 unless runCase was asked to count, so a case with maxCycles must be run with
  // countCycles.
  if (e.maxCycles && run.cycles > *e.maxCycles) {
    out.push_back("took " + std::to_string(run.cycles) + " cycles, more than the " +
                  std::to_string(*e.maxCycles) + " allowed");
  }
  return out;
}

std::vector<std::string> describeSetup(const Setup& setup, const Exercise& exercise) {
  std::vector<std::string> lines;
  std::string regs;
  for (unsigned r = 0; r < 4; ++r)
    regs += std::string(r ? " " : "") + shownRegisters[r] + "=" + hexWord(setup.registers[r]);
  lines.push_back("registers " + regs);
  // Eight words or sixteen bytes a line, as D shows a line.
  for (const MemoryBlock& b : setup.words) {
    // The index counts words and the address bytes: ten words at 0200 make a line at 0200 with
    // eight and one at 0210 with two.
    for (std::size_t i = 0; i < b.values.size(); i += 8)
      lines.push_back("memory " + hexWord(static_cast<uint16_t>(b.address + 2 * i)) + ": " +
                      wordList(b.values, i, 8));
  }
  for (const MemoryBlock& b : setup.bytes) {
    for (std::size_t i = 0; i < b.values.size(); i += 16) {
      std::string s = "bytes " + hexWord(static_cast<uint16_t>(b.address + i)) + ":";
      for (std::size_t j = i; j < i + 16 && j < b.values.size(); ++j)
        s += " " + hexByte(static_cast<uint8_t>(b.values[j]));
      lines.push_back(s);
    }
  }
  if (setup.switches != 0) {
    std::string letters;
    // Bit 0 is switch A, so a value of 5 gives "AC".
    for (unsigned s = 0; s < 4; ++s)
      if (setup.switches & (1u << s)) letters += static_cast<char>('A' + s);
    lines.push_back("switches " + letters + " closed");
  }
  if (!setup.input.empty()) lines.push_back("input " + wordList(setup.input, 0, setup.input.size()));
  lines.push_back("then G " + hexWord(exercise.start));
  return lines;
}

// Adds to exercise.cases. On failure the cases made before the failing one stay there, so the
// exercise is not to be used after false.
bool generateCases(Exercise& exercise, std::string& error) {
  if (exercise.randoms.empty()) return true;
  std::string text, problem;
  if (!readTextFile(exercise.reference, submissionSizeLimit, text, problem)) {
    error = exercise.path + ":" + std::to_string(exercise.referenceLine) +
            ": exercise.reference: " + exercise.reference + " " + problem;
    return false;
  }
  const LoadedProgram reference = loadProgram(text);
  // Counted by name across tables: two tables with the same name and counts 3 and 2 give numbers 1
  // to 5, with none repeated.
  std::map<std::string, unsigned> numbers;
  for (const RandomCases& table : exercise.randoms) {
    // Each table starts from its own seed, so changing one table leaves the values of the others
    // alone.
    Draw draw{table.seed};
    for (unsigned i = 0; i < table.count; ++i) {
      VexaCase c;
      c.name = table.name + " " + std::to_string(++numbers[table.name]);
      c.points = table.points;
      c.generated = true;
      c.setup = drawSetup(table, draw);
      const CaseRun run = runCase(*reference.machine, c.setup, exercise, false);
      // Reaching the instruction limit is an error here too: expectations are taken only from a
      // finished run.
      if (run.end != CaseRun::Halted) {
        error = exercise.path + ":" + std::to_string(table.line) + ": random: the reference " +
                endText(run, exercise) + " on " + c.name;
        return false;
      }
      const vexdb::Machine& m = *run.machine;
      for (const Compared& part : table.compare) {
        switch (part.kind) {
          case Compared::Output:
            // A cut-off output cannot serve as an expectation. It matters only if the table
            // compares output.
            if (run.outputOverflow) {
              error = exercise.path + ":" + std::to_string(table.line) +
                      ": random: the reference wrote more than " + std::to_string(outputLimit) +
                      " values on " + c.name;
              return false;
            }
            // Set even when the reference wrote nothing: the case then expects no output, rather
            // than leaving output unchecked.
            c.expect.output = run.output;
            break;
          case Compared::Register: c.expect.registers[part.reg] = m.reg[part.reg]; break;
          case Compared::Leds: c.expect.leds = vexdb::ledByte(m); break;
          case Compared::Words: {
            MemoryBlock b{part.address, {}};
            for (unsigned k = 0; k < part.count; ++k)
              b.values.push_back(vexdb::peekWord(m, static_cast<uint16_t>(part.address + 2 * k)));
            c.expect.words.push_back(std::move(b));
            break;
          }
          case Compared::Bytes: {
            MemoryBlock b{part.address, {}};
            for (unsigned k = 0; k < part.count; ++k)
              b.values.push_back(vexdb::peekByte(m, static_cast<uint16_t>(part.address + k)));
            c.expect.bytes.push_back(std::move(b));
            break;
          }
        }
      }
      exercise.cases.push_back(std::move(c));
    }
  }
  return true;
}

}  // namespace vexcheck
