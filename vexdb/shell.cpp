// The debugger shell: banner, help, the command loop and the shell's own commands.
#include "vexdb/shell.h"

#include <cstring>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "platform/program.h"
#include "vexdb/assembler.h"
#include "vexdb/commandfile.h"
#include "vexdb/engine.h"
#include "vexdb/unassembler.h"

namespace {

constexpr uint8_t boxLine = 0xC4;

const char* skipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

void putBoxLine(int length) {
  for (int i = 0; i < length; ++i) putChar(boxLine);
  putNewline();
}

void unknownCommand() { printMessage("Unknown command.  Please correct and try again.\r\n"); }

// E: one byte value per line from the start address, until an empty line.
void enterCommand(Shell& shell, const char* argumentText) {
  Machine& m = shell.machine;
  uint16_t address = readArgument(argumentText, shell.enterAddress);
  for (;;) {
    putHexWord(address);
    putChar('(');
    putHexByte(peekByte(m, address));
    printMessage("): ");
    uint16_t code = 0;
    HeapBlock line(readLine(&code));
    if (!line) {
      putNewline();  // the input ended in the middle of the prompt's line
      break;
    }
    const char* text = skipBlanks(line.text());
    if (*text == 0) break;
    bool overflow = false;
    uint16_t value = hexToWord(text, &overflow);
    if (overflow || value > 0xFF) {
      printMessage("Illegal hexadecimal (byte) value, reenter\r\n");
      continue;
    }
    pokeByte(m, address, static_cast<uint8_t>(value));
    address = static_cast<uint16_t>(address + 1);
  }
  shell.enterAddress = address;
}

// D: the 16-byte line holding the address, from the address on.
void dumpCommand(Shell& shell, const char* argumentText) {
  const uint16_t start = readArgument(argumentText, shell.dumpAddress);
  const uint16_t line = static_cast<uint16_t>(start & 0xFFF0);
  putHexWord(start);
  putText(": ");
  for (unsigned i = 0; i < 16; ++i) {
    const uint16_t p = static_cast<uint16_t>(line + i);
    if (p < start) {
      putText("   ");
    } else {
      putHexByte(peekByte(shell.machine, p));
      putChar(' ');
    }
    if (i < 15) {
      if ((i + 1) % 4 == 0) putChar(' ');
      if ((i + 1) % 8 == 0) putChar(' ');
    }
  }
  putNewline();
  shell.dumpAddress = static_cast<uint16_t>(line + 16);
}

// R and Rxx: an optional register name ax-dx and value, then the register display.
void registerCommand(Shell& shell, const char* argumentText) {
  const char* text = skipBlanks(argumentText);
  uint8_t name = upcaseTable[static_cast<uint8_t>(text[0])];
  if (name >= 'A' && name <= 'D' && upcaseTable[static_cast<uint8_t>(text[1])] == 'X') {
    uint16_t& r = shell.machine.reg[name - 'A'];
    r = readArgument(skipBlanks(text + 2), r);
  }
  showRegisters(shell);
}

void traceCommand(Shell& shell, const char* argumentText) {
  Machine& m = shell.machine;
  m.ip = readArgument(argumentText, m.ip);
  showRegisters(shell);
  step(m, true);
  showRegisters(shell);
  putBoxLine(49);
}

void goCommand(Shell& shell, const char* argumentText) {
  Machine& m = shell.machine;
  m.ip = readArgument(argumentText, m.ip);
  showRegisters(shell);
  m.haltFlag = false;
  m.instructionCount = 0;
  runProgram(m);
  int16_t count = static_cast<int16_t>(m.instructionCount);
  int16_t cycles = static_cast<int16_t>(m.globalCycles);
  printFormatted("Number of instructions executed: %d\r\nNumber of cycles required: %d\r\n",
                 &count, &cycles);
  showRegisters(shell);
  putBoxLine(49);
}

// Ends the session as Q does: an active capture ends first, so all of it reaches its file.
void quit() { endCaptureCommand(); }

}  // namespace

void showRegisters(Shell& shell) {
  const GatheredOutput gathered;
  Machine& m = shell.machine;
  int16_t ws = static_cast<int16_t>(m.waitStates);
  int16_t cycles = static_cast<int16_t>(m.globalCycles);
  printFormatted("AX=%x BX=%xh CX=%xh DX=%xh IP=%xh WS=%d Cycles=%d\r\n", &m.reg[regAx],
                 &m.reg[regBx], &m.reg[regCx], &m.reg[regDx], &m.ip, &ws, &cycles);
  listInstruction(m, m.ip);
  shell.unassembleAddress = m.ip;
}

void printBanner() {
  printMessage("\r\n\n\n\n\n\n\n\n");
  putBoxLine(52);
  printMessage("Vexdb: A Debugger/Interpreter for the Vexa Processor\r\n");
  putBoxLine(52);
  printMessage("Version 2.0\r\n\r\n");
}

void printHelp() {
  printMessage(
      "Available commands:\r\n"
      "E <adrs>  Enter bytes.                 D <adrs>  Display bytes. \r\n"
      "U <adrs>  Unassemble instructions.     A <adrs>  Assembles instructions.\r\n"
      "R         Displays CPU registers.      Rxx <val> Sets register xx to val.\r\n"
      "G <adrs>  Execute program.             T <adrs>  Traces instruction.\r\n"
      "I <file>  Input commands from file.    Z         Zeros global cycle counter.\r\n"
      "C <file>  Writes all output to file.   X         Turns off file capture.\r\n"
      "W <count> Number of wait states.       \r\n"
      "?         Displays this help message\r\n"
      "<enter>   Repeats last command\r\n"
      "Q         Quits and returns to DOS\r\n"
      "\r\n"
      "All values are hexadecimal and optional.  Default value is last address.\r\n"
      "\n");
}

bool executeLine(Shell& shell, const char* line) {
  const char* text = skipBlanks(line);
  char letter;
  const char* argumentText;
  const bool repeated = *text == 0;
  if (repeated) {
    if (shell.lastCommand == 0) return true;
    letter = shell.lastCommand;
    argumentText = "";
  } else {
    letter = static_cast<char>(upcaseTable[static_cast<uint8_t>(*text)]);
    argumentText = text + 1;
  }
  shell.lastCommand = letter;
  if (shell.refused != nullptr && letter != 0 && std::strchr(checkRefusedCommands, letter)) {
    shell.refused(letter);
    return true;
  }

  switch (letter) {
    case 'E': enterCommand(shell, argumentText); break;
    case 'D': dumpCommand(shell, argumentText); break;
    case 'U': unassembleCommand(shell, argumentText); break;
    case 'R': registerCommand(shell, argumentText); break;
    case 'G': goCommand(shell, argumentText); break;
    case 'T': traceCommand(shell, argumentText); break;
    case 'W':
      if (!repeated) shell.machine.waitStates = readArgument(argumentText, 0);
      break;
    case 'Z': shell.machine.globalCycles = 0; break;
    case '?': printHelp(); break;
    case 'Q': quit(); return false;
    case 'A': assembleCommand(shell, argumentText); break;
    case 'I': inputCommand(argumentText, shell.lastCommand); break;
    case 'C': captureCommand(argumentText); break;
    case 'X': endCaptureCommand(); break;
    default: unknownCommand(); break;
  }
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
    printMessage("Cmd>");
    uint16_t code = 0;
    HeapBlock line(readLine(&code));
    if (!line) {
      putNewline();  // the input ended in the middle of the prompt's line
      quit();
      return platform::exitNormal;
    }
    sampleSwitches(shell.machine);
    if (!executeLine(shell, line.text())) return platform::exitNormal;
  }
}
