// The debugger shell: VEXDB's command loop and its table of commands.
//
// The shell owns the Machine and the continuation addresses for the whole run. main() opens the
// lab board, prints the banner and help (printBanner, printHelp), then calls runShell, which
// reads and carries out commands until Q or the end of the input and returns the exit status.
// runShell never ends the program itself. A, U, I, C and X receive the text after their letter.
//
// Every command is one row of the table that vexdbCommands() returns: its letter, the form and
// line that `?` shows, its --help line, its handler and the modes it needs or is refused in. The
// dispatch, the `?` text and the --help list are read from the table; a test holds the entries of
// vexdb(1)'s COMMANDS sections to it. When a command file ends, the shell's lastCommand becomes
// none at the next line (takeCommandFileEnd, vexdb/commandfile.h).
//
// Adding a command: write a handler `void name(Shell&, CommandCall&)`, add its row to the table
// in shell.cpp (the order of the rows is their order in `?` and --help) and its entry to a
// COMMANDS section of vexdb(1). A letter is carried out by the first row of that letter that
// has a handler and exists under the shell's modes; a row without a handler is a help line only
// (Rxx, which R carries out; the Enter key).
//
// Modes: Shell::modes holds mode bits. A row whose `needs` has a bit the modes lack does not
// exist: its letter is an unknown command and `?` and --help leave it out; `?` lists the rows
// that need a mode after the standard help, under "Extended commands:". A row whose `refusedIn`
// shares a bit with the modes is refused: instead of its handler the shell calls
// Shell::refused, which the mode sets to say so (it knows where the line came from), or prints
// "Command not allowed here.  Please correct and try again." when none is set. Either way the
// letter becomes the last command, as an unknown one does.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "vexdb/debugging.h"
#include "vexdb/machine.h"

namespace vexdb {

struct Shell;

// Mode bits of Shell::modes.
constexpr uint8_t extendedMode = 1;  // the extended commands exist
constexpr uint8_t checkMode = 2;     // an untrusted submission: nothing may reach outside the Machine

// What a handler is given: the argument text, and a flag it sets to end the session (Q).
struct CommandCall {
  const char* text;          // what follows the letter; empty when the command is repeated
  bool repeated;             // the line was empty: the last command again
  bool endsSession = false;
};

using CommandHandler = void (*)(Shell& shell, CommandCall& call);

// Where a row's line stands in `?`: two to a line (the second column at position 40), or on a
// line of its own after those.
enum class HelpPlace : uint8_t { paired, single };

struct Command {
  char letter;             // upper case, as typed in either case; 0 for a help line of no letter
  const char* form;        // as `?` shows it: "E <adrs>"; --help drops the angle brackets
  const char* help;        // the rest of its `?` line
  const char* summary;     // its --help line; nullptr: not listed there
  CommandHandler handler;  // nullptr: a help line only
  HelpPlace place;
  uint8_t needs;           // modes that must all be on for the row to exist
  uint8_t refusedIn;       // modes in which the row is refused
};

// VEXDB's commands, in the order of `?`.
std::span<const Command> vexdbCommands();

struct Shell {
  Machine machine;
  char lastCommand = 0;  // upper-cased letter of the last non-empty line; 0 = none
  uint16_t enterAddress = 0;
  uint16_t dumpAddress = 0;
  uint16_t assembleAddress = 0;
  uint16_t unassembleAddress = 0;
  uint32_t runLimit = 0;  // G stops after this many instructions as at a Ctrl-C; 0: no bound
  Debugging debugging;    // the extended mode's breakpoints, watches and history
  uint16_t numberShown = 0;  // the extended mode's N: the value it showed last
  uint8_t modes = 0;
  std::span<const Command> commands = vexdbCommands();
  void (*refused)(Shell& shell, const Command& row) = nullptr;  // see Modes above
  // Told of every line the shell or the assembler does not take, with the message printed for
  // it (rejectLine); a checker notes them. nullptr: nobody is told.
  void (*rejected)(Shell& shell, const char* message) = nullptr;
};

// A line that is not taken (an unknown command, a byte value over FF, an instruction that does
// not parse): prints its message and tells Shell::rejected.
void rejectLine(Shell& shell, const char* message);

// The row that carries out the letter under the shell's modes, or nullptr (an unknown command).
const Command* findCommand(const Shell& shell, char letter);
// True when the row exists under the modes.
bool commandExists(const Command& row, uint8_t modes);

// "AX=... BX=...h ..." and the instruction at IP; sets unassembleAddress to IP.
void showRegisters(Shell& shell);
// A line of `length` (at most 80) box characters, the PC's horizontal line, and CR LF, in one block.
void putBoxLine(int length);

void printBanner();
// The `?` text of the shell's commands and modes.
void printHelp(const Shell& shell);

// The form as --help and vexdb(1) write it: without angle brackets, a key's name capitalised
// ("E adrs", "Rxx val", "Enter").
std::string plainForm(const Command& row);

// The command list of --help: the rows that exist under the modes, two to a line, LF line ends.
std::string commandList(std::span<const Command> commands, uint8_t modes);

// Carries out one command line (as read, without its line end).
// Returns false when the command ends the session (Q).
bool executeLine(Shell& shell, const char* line);

// The command loop: LEDs, prompt, line, switches, command; until Q or the end of the input.
int runShell(Shell& shell);

}  // namespace vexdb
