// The debugger shell: VEXDB's command loop and its own commands (E D R Rxx G T W Z ? Q).
//
// The shell owns the Machine and the continuation addresses for the whole run. main() opens the
// lab board, prints the banner and help (printBanner, printHelp), then calls runShell, which
// reads and carries out commands until Q or the end of the input and returns the exit status.
// runShell never ends the program itself. A, U, I, C and X receive the text after their letter.
#pragma once
#include <cstdint>

#include "vexdb/machine.h"

// Check mode, for loading a submission that is not trusted (vexcheck): these commands, which
// would open files (C, I), run the program (G, T) or end the session (Q), are not carried out.
constexpr char checkRefusedCommands[] = "CIGTQ";

struct Shell {
  Machine machine;
  char lastCommand = 0;  // upper-cased letter of the last non-empty line; 0 = none
  uint16_t enterAddress = 0;
  uint16_t dumpAddress = 0;
  uint16_t assembleAddress = 0;
  uint16_t unassembleAddress = 0;
  // Set: check mode; called with the letter of each refused command instead of running it.
  void (*refused)(char letter) = nullptr;
};

// "AX=... BX=...h ..." and the instruction at IP; sets unassembleAddress to IP.
void showRegisters(Shell& shell);

void printBanner();
void printHelp();

// Carries out one command line (as read, without its line end).
// Returns false when the command ends the session (Q).
bool executeLine(Shell& shell, const char* line);

// The command loop: LEDs, prompt, line, switches, command; until Q or the end of the input.
int runShell(Shell& shell);
