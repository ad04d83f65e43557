// The debugger shell: banner, help, the command loop and the shell's own commands.
#include "vexdb/shell.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/program.h"
#include "vexdb/assembler.h"
#include "vexdb/commandfile.h"
#include "vexdb/consoleio.h"
#include "vexdb/engine.h"
#include "vexdb/extended.h"
#include "vexdb/unassembler.h"

namespace vexdb {

namespace {

// Skips spaces but not tabs, and stops at the terminating zero, so an empty or all-blank text
// yields an empty string.
const char* skipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

void unknownCommand(Shell& shell) {
  rejectLine(shell, "Unknown command.  Please correct and try again.\r\n");
}

// E: one byte value per line from the start address, until an empty line.
void enterCommand(Shell& shell, CommandCall& call) {
  Machine& m = shell.machine;
  uint16_t address = lib::readArgument(call.text, shell.enterAddress);
  for (;;) {
    lib::putHexWord(address);
    lib::putChar('(');
    lib::putHexByte(peekByte(m, address));
    lib::printMessage("): ");
    uint16_t code = 0;
    lib::HeapBlock line(lib::readLine(&code));
    if (!line) {
      lib::putNewline();  // the input ended in the middle of the prompt's line
      break;
    }
    const char* text = skipBlanks(line.text());
    if (*text == 0) break;
    bool overflow = false;
    uint16_t value = lib::hexToWord(text, &overflow);
    if (overflow || value > 0xFF) {
      rejectLine(shell, "Illegal hexadecimal (byte) value, reenter\r\n");
      continue;
    }
    pokeByte(m, address, static_cast<uint8_t>(value));
    address = static_cast<uint16_t>(address + 1);
  }
  shell.enterAddress = address;
}

// D: the 16-byte line holding the address, from the address on.
void dumpCommand(Shell& shell, CommandCall& call) {
  const uint16_t start = lib::readArgument(call.text, shell.dumpAddress);
  const uint16_t line = static_cast<uint16_t>(start & 0xFFF0);
  lib::putHexWord(start);
  lib::putText(": ");
  for (unsigned i = 0; i < 16; ++i) {
    const uint16_t p = static_cast<uint16_t>(line + i);
    if (p < start) {
      lib::putText("   ");
    } else {
      lib::putHexByte(peekByte(shell.machine, p));
      lib::putChar(' ');
    }
    if (i < 15) {
      if ((i + 1) % 4 == 0) lib::putChar(' ');
      if ((i + 1) % 8 == 0) lib::putChar(' ');
    }
  }
  if (shell.modes & extendedMode) putCharacterColumn(shell.machine, line, start);
  lib::putNewline();
  shell.dumpAddress = static_cast<uint16_t>(line + 16);
}

// R and Rxx: an optional register name ax-dx and value, then the register display.
void registerCommand(Shell& shell, CommandCall& call) {
  const char* text = skipBlanks(call.text);
  uint8_t name = lib::upcaseTable[static_cast<uint8_t>(text[0])];
  if (name >= 'A' && name <= 'D' && lib::upcaseTable[static_cast<uint8_t>(text[1])] == 'X') {
    uint16_t& r = shell.machine.reg[name - 'A'];
    r = lib::readArgument(skipBlanks(text + 2), r);
  }
  showRegisters(shell);
}

void traceCommand(Shell& shell, CommandCall& call) {
  if (shell.modes & extendedMode) {
    traceCount(shell, call);
    return;
  }
  Machine& m = shell.machine;
  m.ip = lib::readArgument(call.text, m.ip);
  showRegisters(shell);
  step(m, consoleIo(), true);
  showRegisters(shell);
  putBoxLine(49);
}

void goCommand(Shell& shell, CommandCall& call) {
  Machine& m = shell.machine;
  m.ip = lib::readArgument(call.text, m.ip);
  showRegisters(shell);
  const bool extended = (shell.modes & extendedMode) != 0;
  runOnConsole(m, shell.runLimit, extended ? &shell.debugging : nullptr);
  if (extended) reportHit(shell.debugging.hit);
  int16_t count = static_cast<int16_t>(m.instructionCount);
  int16_t cycles = static_cast<int16_t>(m.globalCycles);
  lib::printFormatted("Number of instructions executed: %d\r\nNumber of cycles required: %d\r\n",
                      &count, &cycles);
  showRegisters(shell);
  putBoxLine(49);
}

// Ends the session as Q does: an active capture ends first, so all of it reaches its file.
void quit() { endCaptureCommand(); }

void quitCommand(Shell&, CommandCall& call) {
  quit();
  call.endsSession = true;
}

void unassemble(Shell& shell, CommandCall& call) { unassembleCommand(shell, call.text); }
void assemble(Shell& shell, CommandCall& call) { assembleCommand(shell, call.text); }
void inputFile(Shell&, CommandCall& call) { inputCommand(call.text); }
void capture(Shell&, CommandCall& call) { captureCommand(call.text); }
void endCapture(Shell&, CommandCall&) { endCaptureCommand(); }
void zeroCycles(Shell& shell, CommandCall&) { shell.machine.globalCycles = 0; }
void help(Shell& shell, CommandCall&) { printHelp(shell); }

// W typed sets the wait states (W alone sets 0); W repeated by an empty line leaves them.
void waitStatesCommand(Shell& shell, CommandCall& call) {
  if (!call.repeated) shell.machine.waitStates = lib::readArgument(call.text, 0);
}

constexpr HelpPlace paired = HelpPlace::paired;
constexpr HelpPlace single = HelpPlace::single;

// clang-format off
constexpr Command commands[] = {
  // letter, form, ? line, --help line, handler, place in the help, modes needed, refused in
  {'E', "E <adrs>",  "Enter bytes.",                 "enter bytes",             enterCommand,      paired, 0, 0},
  // The one ? line that ends with a blank.
  {'D', "D <adrs>",  "Display bytes. ",              "display a line of bytes", dumpCommand,       paired, 0, 0},
  {'U', "U <adrs>",  "Unassemble instructions.",     "unassemble",              unassemble,        paired, 0, 0},
  {'A', "A <adrs>",  "Assembles instructions.",      "assemble",                assemble,          paired, 0, 0},
  {'R', "R",         "Displays CPU registers.",      "show the registers",      registerCommand,   paired, 0, 0},
  {'R', "Rxx <val>", "Sets register xx to val.",     "set AX, BX, CX or DX",    nullptr,           paired, 0, 0},
  {'G', "G <adrs>",  "Execute program.",             "run (Ctrl-C stops)",      goCommand,         paired, 0, checkMode},
  {'T', "T <adrs>",  "Traces instruction.",          "trace one instruction",   traceCommand,      paired, 0, checkMode},
  {'I', "I <file>",  "Input commands from file.",    "read commands",           inputFile,         paired, 0, checkMode},
  {'Z', "Z",         "Zeros global cycle counter.",  "zero the cycle counter",  zeroCycles,        paired, 0, 0},
  {'C', "C <file>",  "Writes all output to file.",   "copy output to a file",   capture,           paired, 0, checkMode},
  {'X', "X",         "Turns off file capture.",      "end the copy",            endCapture,        paired, 0, 0},
  {'W', "W <count>", "Number of wait states.",       "set the wait states",     waitStatesCommand, paired, 0, 0},
  {'?', "?",         "Displays this help message",   nullptr,                   help,              single, 0, 0},
  {0,   "<enter>",   "Repeats last command",         "repeat the last command", nullptr,           single, 0, 0},
  {'Q', "Q",         "Quits and returns to DOS",     "quit",                    quitCommand,       single, 0, checkMode},
  // The extended mode's (vexdb/extended.h).
  {'B', "B <adrs>",  "Sets or lists breakpoints.",   "set or list breakpoints", breakpointCommand, paired, extendedMode, 0},
  {'K', "K <adrs>",  "Clears breakpoints.",          "clear breakpoints",       clearBreakpointCommand, paired, extendedMode, 0},
  {'M', "M <adrs>",  "Sets or lists watches.",       "watch a word",            watchCommand,      paired, extendedMode, 0},
  {'O', "O <adrs>",  "Ends watches.",                "end watches",             unwatchCommand,    paired, extendedMode, 0},
  {'P', "P <count>", "Steps back instructions.",     "step back",               stepBackCommand,   paired, extendedMode, 0},
  {'H', "H <0|1>",   "History off (0) or on (1).",   "history off or on",       historyCommand, paired, extendedMode, 0},
  {'N', "N <val>",   "Shows val in every base.",     "show a number in every base", numberCommand, paired, extendedMode, 0},
  // T's extended form, which T carries out.
  {'T', "T <adrs> <count>", "Traces count instructions.", "trace count instructions", nullptr, single, extendedMode, 0},
};
// clang-format on

constexpr std::size_t formWidth = 10;     // `?`: the form, then the help
constexpr std::size_t summaryFormWidth = 9;  // --help: the form, then the summary

void padTo(std::string& text, std::size_t from, std::size_t width) {
  if (text.size() < from + width) text.append(from + width - text.size(), ' ');
}

// A form, padded to its column; one longer than the column is followed by a blank.
void putForm(std::string& out, std::size_t start, const std::string& form, std::size_t width) {
  out += form;
  if (out.size() < start + width)
    padTo(out, start, width);
  else
    out += ' ';
}

void helpCell(std::string& out, const Command& row) {
  putForm(out, out.size(), row.form, formWidth);
  out += row.help;
}

void summaryCell(std::string& out, const Command& row) {
  putForm(out, out.size(), plainForm(row), summaryFormWidth);
  out += row.summary;
}

struct Layout {
  std::size_t indent;
  std::size_t column;   // the width of the first of two columns
  bool padLoneColumn;   // a first column without a second keeps its blanks
  const char* lineEnd;
  void (*cell)(std::string& out, const Command& row);
};
// `?`: the second column at position 40, CR LF.
constexpr Layout helpLayout{0, 39, true, "\r\n", helpCell};
// --help: indented by two, the second column at position 36, LF.
constexpr Layout summaryLayout{2, 33, false, "\n", summaryCell};

// The rows of the table that exist under the modes and that `wanted` picks, in table order.
std::vector<const Command*> rowsOf(std::span<const Command> table, uint8_t modes,
                                   bool (*wanted)(const Command&)) {
  std::vector<const Command*> rows;
  for (const Command& row : table)
    if (commandExists(row, modes) && wanted(row)) rows.push_back(&row);
  return rows;
}

// The paired rows two to a line, then the single ones, each on a line of its own.
void layOut(std::string& out, const std::vector<const Command*>& rows, const Layout& layout) {
  std::vector<const Command*> twos;
  for (const Command* row : rows)
    if (row->place == HelpPlace::paired) twos.push_back(row);
  for (std::size_t i = 0; i < twos.size(); i += 2) {
    const std::size_t start = out.size();
    out.append(layout.indent, ' ');
    layout.cell(out, *twos[i]);
    const bool second = i + 1 < twos.size();
    if (second || layout.padLoneColumn) padTo(out, start, layout.indent + layout.column);
    if (second) layout.cell(out, *twos[i + 1]);
    out += layout.lineEnd;
  }
  for (const Command* row : rows) {
    if (row->place != HelpPlace::single) continue;
    out.append(layout.indent, ' ');
    layout.cell(out, *row);
    out += layout.lineEnd;
  }
}

bool standardRow(const Command& row) { return row.needs == 0; }
bool modeRow(const Command& row) { return row.needs != 0; }
bool summarised(const Command& row) { return row.summary != nullptr; }

// E, A, Rxx, W, Z and I change the machine outside a run: the history cannot undo that.
bool changesMachine(char letter, const CommandCall& call) {
  switch (letter) {
    case 'E':
    case 'A':
    case 'Z':
    case 'I': return true;
    case 'W': return !call.repeated;
    case 'R': {
      const char* text = skipBlanks(call.text);
      return lib::upcaseTable[static_cast<uint8_t>(text[0])] >= 'A' &&
             lib::upcaseTable[static_cast<uint8_t>(text[0])] <= 'D' &&
             lib::upcaseTable[static_cast<uint8_t>(text[1])] == 'X';
    }
    default: return false;
  }
}

void refuseCommand(Shell& shell, const Command& row) {
  if (shell.refused != nullptr) {
    shell.refused(shell, row);
    return;
  }
  lib::printMessage("Command not allowed here.  Please correct and try again.\r\n");
}

}  // namespace

std::span<const Command> vexdbCommands() { return commands; }

std::string plainForm(const Command& row) {
  std::string form;
  for (const char* p = row.form; *p != 0; ++p)
    if (*p != '<' && *p != '>') form += *p;
  if (row.form[0] == '<' && !form.empty())
    form[0] = static_cast<char>(lib::upcaseTable[static_cast<uint8_t>(form[0])]);
  return form;
}

bool commandExists(const Command& row, uint8_t modes) { return (row.needs & ~modes) == 0; }

const Command* findCommand(const Shell& shell, char letter) {
  for (const Command& row : shell.commands)
    if (row.letter == letter && row.handler != nullptr && commandExists(row, shell.modes))
      return &row;
  return nullptr;
}

void rejectLine(Shell& shell, const char* message) {
  lib::printMessage(message);
  if (shell.rejected != nullptr) shell.rejected(shell, message);
}

// The register line is written twice for every traced instruction: it is laid out in a buffer
// and put out as one block. WS and Cycles show as signed decimals (8000 and up are negative).
void showRegisters(Shell& shell) {
  const lib::GatheredOutput gathered;
  const Machine& m = shell.machine;
  char line[80];  // 69 at the most
  char* at = line;
  const auto text = [&at](const char* part) {
    while (*part != 0) *at++ = *part++;
  };
  const auto hex = [&at](uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = lib::hexDigit(value >> shift);
  };
  const auto dec = [&at, &line](uint16_t value) {
    at = std::to_chars(at, line + sizeof line, static_cast<int16_t>(value)).ptr;
  };
  text("AX=");
  hex(m.reg[regAx]);
  text(" BX=");
  hex(m.reg[regBx]);
  text("h CX=");
  hex(m.reg[regCx]);
  text("h DX=");
  hex(m.reg[regDx]);
  text("h IP=");
  hex(m.ip);
  text("h WS=");
  dec(m.waitStates);
  text(" Cycles=");
  dec(m.globalCycles);
  text("\r\n");
  lib::putBlock(line, static_cast<std::size_t>(at - line));
  listInstruction(m, m.ip);
  shell.unassembleAddress = m.ip;
}

void putBoxLine(int length) {
  constexpr char boxLine = static_cast<char>(0xC4);
  char line[82];
  std::memset(line, boxLine, static_cast<std::size_t>(length));
  line[length] = '\r';
  line[length + 1] = '\n';
  lib::putBlock(line, static_cast<std::size_t>(length) + 2);
}

void printBanner() {
  lib::printMessage("\r\n\n\n\n\n\n\n\n");
  putBoxLine(52);
  lib::printMessage("Vexdb: A Debugger/Interpreter for the Vexa Processor\r\n");
  putBoxLine(52);
  lib::printMessage("Version 2.0\r\n\r\n");
}

void printHelp(const Shell& shell) {
  std::string text = "Available commands:\r\n";
  layOut(text, rowsOf(shell.commands, shell.modes, standardRow), helpLayout);
  text += "\r\nAll values are hexadecimal and optional.  Default value is last address.\r\n";
  const std::vector<const Command*> more = rowsOf(shell.commands, shell.modes, modeRow);
  if (!more.empty()) {
    text += "\r\nExtended commands:\r\n";
    layOut(text, more, helpLayout);
  }
  text += "\n";
  lib::putBlock(text.data(), text.size());
}

std::string commandList(std::span<const Command> table, uint8_t modes) {
  std::string text;
  layOut(text, rowsOf(table, modes, summarised), summaryLayout);
  return text;
}

bool executeLine(Shell& shell, const char* line) {
  // A command file that ended leaves nothing to repeat.
  if (takeCommandFileEnd()) shell.lastCommand = 0;
  const char* text = skipBlanks(line);
  CommandCall call{"", *text == 0};
  char letter;
  if (call.repeated) {
    if (shell.lastCommand == 0) return true;
    letter = shell.lastCommand;
  } else {
    letter = static_cast<char>(lib::upcaseTable[static_cast<uint8_t>(*text)]);
    call.text = text + 1;
  }
  shell.lastCommand = letter;

  const Command* row = findCommand(shell, letter);
  if (row != nullptr && (shell.modes & extendedMode) && changesMachine(letter, call)) {
    clearHistory(shell.debugging.history);
  }
  if (row == nullptr)
    unknownCommand(shell);
  else if ((row->refusedIn & shell.modes) != 0)
    refuseCommand(shell, *row);
  else
    row->handler(shell, call);
  if (call.endsSession) return false;
  // GET met the end of the input: the session ends as with Q.
  if (shell.machine.inputEnded) {
    quit();
    return false;
  }
  return true;
}

int runShell(Shell& shell) {
  for (;;) {
    driveLeds(shell.machine);
    lib::printMessage("Cmd>");
    uint16_t code = 0;
    lib::HeapBlock line(lib::readLine(&code));
    if (!line) {
      lib::putNewline();  // the input ended in the middle of the prompt's line
      quit();
      return platform::exitNormal;
    }
    sampleSwitches(shell.machine);
    if (!executeLine(shell, line.text())) return platform::exitNormal;
  }
}

}  // namespace vexdb
