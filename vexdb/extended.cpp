// The commands of VEXDB's extended mode.
#include "vexdb/extended.h"

#include <string>

#include "lib/output.h"
#include "lib/text.h"
#include "vexdb/consoleio.h"
#include "vexdb/debugging.h"
#include "vexdb/isa.h"

namespace vexdb {

namespace {

// Stops at the terminator as well, since only a space moves it on; a tab does not count as a
// blank.
const char* skipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// An optional hexadecimal argument: whether the text has one (a hexadecimal digit after the
// blanks), and its value by the shell's number rule.
bool hasArgument(const char* text) {
  // The cast keeps a character of 80 or above from being passed on as a negative number where char
  // is signed.
  return lib::isHexDigit(static_cast<uint8_t>(*skipBlanks(text)));
}

std::string hexWord(uint16_t value) {
  std::string text(4, '0');
  // The highest digit comes first: 1A2F is shifted by 12, 8, 4 and 0, giving 1, 1A, 1A2 and 1A2F.
  // The higher digits stay in the shifted value, so this relies on lib::hexDigit using only the
  // low four bits.
  for (int i = 0; i < 4; ++i) text[i] = lib::hexDigit(value >> (12 - 4 * i));
  return text;
}

void say(const std::string& line) {
  const std::string text = line + "\r\n";
  lib::putBlock(text.data(), text.size());
}

// A byte as D's character column and N show it: printable in the PC character set, or a dot
// (control codes, DEL and FF).
uint8_t shownCharacter(uint8_t byte) {
  const bool printable = (byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && byte < 0xFF);
  return printable ? byte : '.';
}

// The instruction that `address` lies inside, as the bytes lay out instructions from 256 bytes
// before it (from 0000 below 0100): a run of instructions settles on the same starts within a few
// of them wherever it begins, and the bytes before a program are mostly zeros, each one
// instruction. False when `address` starts an instruction of that layout.
bool insideInstruction(const Machine& m, uint16_t address, uint16_t& start) {
  constexpr unsigned lookBack = 0x100;
  uint32_t at = address >= lookBack ? address - lookBack : 0;
  // Advances while the next instruction still starts at or before `address`. For 0105 the walk
  // begins at 0005; if a three-byte instruction starts at 0104, its end 0107 is past 0105, so the
  // walk stops with `start` = 0104 and the result is true. Landing exactly on 0105 gives false.
  while (at + instructionLength(peekByte(m, static_cast<uint16_t>(at))) <= address)
    at += instructionLength(peekByte(m, static_cast<uint16_t>(at)));
  start = static_cast<uint16_t>(at);
  return at != address;
}

void listBreakpoints(const Breakpoints& b) {
  if (b.count == 0) {
    say("No breakpoints.");
    return;
  }
  std::string line = "Breakpoints:";
  for (unsigned i = 0; i < b.count; ++i) line += " " + hexWord(b.at[i]);
  say(line + ".");
}

void listWatches(const Watches& w, const Machine& m) {
  if (w.count == 0) {
    say("No watches.");
    return;
  }
  std::string line = "Watches:";
  for (unsigned i = 0; i < w.count; ++i) {
    const uint16_t at = w.list[i].address;
    // Shows the word as memory holds it now, not the value kept with the watch.
    line += (i ? ", " : " ") + hexWord(at) + " (" + hexWord(peekWord(m, at)) + ")";
  }
  say(line + ".");
}

}  // namespace

void breakpointCommand(Shell& shell, CommandCall& call) {
  Breakpoints& b = shell.debugging.breakpoints;
  if (!hasArgument(call.text)) {
    listBreakpoints(b);
    return;
  }
  const uint16_t at = lib::readArgument(call.text, 0);
  if (!b.add(at)) {
    say("No room for more breakpoints: 64 are set.");
    return;
  }
  uint16_t start;
  // The breakpoint is already set here; this check only chooses the wording. `start` is written
  // whatever the result, but used only when it is true.
  if (insideInstruction(shell.machine, at, start))
    say("Breakpoint set at " + hexWord(at) + ".  It lies inside the instruction at " +
        hexWord(start) + " and never fires there.");
  else
    say("Breakpoint set at " + hexWord(at) + ".");
}

void clearBreakpointCommand(Shell& shell, CommandCall& call) {
  if (call.repeated) return;  // an empty line clears nothing more
  Breakpoints& b = shell.debugging.breakpoints;
  if (!hasArgument(call.text)) {
    // Resetting the count is enough to empty the list, as the listing reads only the first `count`
    // entries.
    b.count = 0;
    say("All breakpoints cleared.");
    return;
  }
  const uint16_t at = lib::readArgument(call.text, 0);
  say(b.remove(at) ? "Breakpoint at " + hexWord(at) + " cleared."
                   : "No breakpoint at " + hexWord(at) + ".");
}

void watchCommand(Shell& shell, CommandCall& call) {
  Watches& w = shell.debugging.watches;
  if (!hasArgument(call.text)) {
    listWatches(w, shell.machine);
    return;
  }
  const uint16_t at = lib::readArgument(call.text, 0);
  // Read before the watch is added, because the watch is stored together with the word's present
  // value; the message then shows that same value.
  const uint16_t value = peekWord(shell.machine, at);
  if (!w.add(at, value)) {
    say("No room for more watches: 16 are set.");
    return;
  }
  say("Watching the word at " + hexWord(at) + " (" + hexWord(value) + ").");
}

void unwatchCommand(Shell& shell, CommandCall& call) {
  // As with K, a repeated call must do nothing: without an argument it would go on to end every
  // watch.
  if (call.repeated) return;
  Watches& w = shell.debugging.watches;
  if (!hasArgument(call.text)) {
    w.count = 0;
    say("All watches ended.");
    return;
  }
  const uint16_t at = lib::readArgument(call.text, 0);
  say(w.remove(at) ? "Watch at " + hexWord(at) + " ended." : "No watch at " + hexWord(at) + ".");
}

void stepBackCommand(Shell& shell, CommandCall& call) {
  History& h = shell.debugging.history;
  if (!h.on) {
    say("The history is off (H 1 turns it on).");
    return;
  }
  // The count is typed in hexadecimal but reported in decimal, so P 10 asks for 16 instructions
  // and can answer "Stepped back 16 instructions."
  const uint16_t wanted = lib::readArgument(call.text, 1);
  const uint32_t done = stepBack(shell.machine, shell.debugging, wanted, consoleIo());
  if (done == 0) {
    say("Nothing to step back.");
    return;
  }
  std::string line = "Stepped back " + std::to_string(done) +
                     (done == 1 ? " instruction" : " instructions");
  // `done` falls short of `wanted` when the history runs out first, and the message then says so.
  say(line + (done < wanted ? ", all the history holds." : "."));
  showRegisters(shell);
  putBoxLine(49);
}

void historyCommand(Shell& shell, CommandCall& call) {
  History& h = shell.debugging.history;
  if (hasArgument(call.text)) {
    const bool on = lib::readArgument(call.text, 0) != 0;
    // Only a real change clears the records: H 1 while the history is on keeps them, whereas H 0
    // followed by H 1 starts again from nothing.
    if (on != h.on) {
      clearHistory(h);
      h.on = on;
    }
  }
  if (!h.on) {
    say("History off.");
    return;
  }
  const uint32_t depth = historyDepth(h);
  say("History on: " + std::to_string(depth) +
      (depth == 1 ? " instruction" : " instructions") + " to step back.");
}

void numberCommand(Shell& shell, CommandCall& call) {
  const char* text = skipBlanks(call.text);
  const uint8_t first = lib::upcaseTable[static_cast<uint8_t>(text[0])];
  std::string what;
  uint16_t value;
  // The X tells a register from a number, since A to D are hexadecimal digits too: "AX" reads
  // register 0, "AB" falls through to the number 00AB. text[1] is looked at only after a letter
  // matched, so never past the terminator.
  if (first >= 'A' && first <= 'D' && lib::upcaseTable[static_cast<uint8_t>(text[1])] == 'X') {
    value = shell.machine.reg[first - 'A'];
    what = std::string(1, static_cast<char>(first)) + "X  ";
  } else if (text[0] == '[') {
    const uint16_t at = lib::readArgument(text + 1, 0);
    value = peekWord(shell.machine, at);
    what = "[" + hexWord(at) + "]  ";
  } else {
    // With no number typed, the value shown last is the default, so a bare N shows it again;
    // register and memory values are remembered for this as well.
    value = lib::readArgument(text, shell.numberShown);
  }
  shell.numberShown = value;
  // For FF41 the line reads Unsigned 65345, Signed -191, Binary 1111 1111 0100 0001 and Chars
  // ".A".
  std::string line = what + "Hex " + hexWord(value) + "   Unsigned " + std::to_string(value) +
                     "   Signed " + std::to_string(static_cast<int16_t>(value)) + "   Binary ";
  for (int bit = 15; bit >= 0; --bit) {
    line += (value >> bit & 1) ? '1' : '0';
    if (bit % 4 == 0 && bit != 0) line += ' ';
  }
  line += "   Chars \"";
  // High byte first, to match the hexadecimal digits; a word from memory, stored low byte first,
  // therefore shows its characters in the opposite order to D's column.
  line += static_cast<char>(shownCharacter(static_cast<uint8_t>(value >> 8)));
  line += static_cast<char>(shownCharacter(static_cast<uint8_t>(value)));
  say(line + "\"");
}

void reportHit(const Hit& hit) {
  if (hit.kind == Hit::breakpoint)
    say("Breakpoint reached.  Processing stopped at " + hexWord(hit.address) + ".");
  else if (hit.kind == Hit::watch)
    say("Watched word " + hexWord(hit.address) + " changed from " + hexWord(hit.before) +
        " to " + hexWord(hit.after) + " by the instruction at " + hexWord(hit.by) + ".");
}

void traceCount(Shell& shell, CommandCall& call) {
  Machine& m = shell.machine;
  const char* text = skipBlanks(call.text);
  // Without an address the trace goes on from the current IP. The argument reader does not say
  // where it stopped, so the loop below passes over the digits by hand to reach the count.
  m.ip = lib::readArgument(text, m.ip);
  while (lib::isHexDigit(static_cast<uint8_t>(*text))) ++text;
  text = skipBlanks(text);
  // One comma may separate the two arguments; T ,5 keeps IP and traces five instructions.
  if (*text == ',') ++text;
  uint16_t count = lib::readArgument(text, 1);
  if (count == 0) count = 1;
  showRegisters(shell);
  const EngineIo& io = consoleIo();
  bool shown = false;  // the registers as they are now are on the screen
  // A count of FFFF still ends: n reaches FFFF and the test fails before it could wrap.
  for (uint16_t n = 0; n < count; ++n) {
    // Skipped for the first instruction, so that a trace can start from an address that holds a
    // breakpoint instead of stopping there at once.
    if (n > 0 && shell.debugging.breakpoints.has(m.ip)) {
      reportHit({Hit::breakpoint, m.ip, 0, 0, 0});
      // The previous pass already printed the registers and nothing has run since, so the display
      // after the loop is left out.
      shown = true;
      break;
    }
    // Cleared before each step, so the test below sees a halt only if this instruction caused it.
    m.haltFlag = false;
    step(m, io, true, &shell.debugging);
    if (shell.debugging.hit.kind != Hit::none) reportHit(shell.debugging.hit);
    // Leaves before the registers are printed in the loop; the display at the end then shows the
    // state after this instruction.
    if (shell.debugging.hit.kind != Hit::none || m.haltFlag || m.inputEnded) break;
    if (n + 1 < count) {
      showRegisters(shell);
      if (io.poll(io.context) == 0) break;  // Ctrl-C
    }
  }
  if (!shown) showRegisters(shell);
  putBoxLine(49);
}

void putCharacterColumn(const Machine& m, uint16_t line, uint16_t start) {
  lib::putText("  ");
  for (unsigned i = 0; i < 16; ++i) {
    const uint16_t at = static_cast<uint16_t>(line + i);
    lib::putChar(at < start ? ' ' : shownCharacter(peekByte(m, at)));
  }
}

}  // namespace vexdb
