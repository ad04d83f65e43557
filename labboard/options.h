// LABBOARD's command line: which port, and either the live panel or a list of script actions.
//
//   LabboardCommand command;
//   if (!parseLabboardCommand(argc, argv, command)) { report command.error; exit 2 }
//
// The actions run in the order they were given, after the whole line has been checked, so a
// mistyped option changes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace labboard {

enum class ActionKind : uint8_t {
  SetSwitches,    // close exactly the switches in `nibble`, open the others
  CloseSwitches,  // close the switches in `nibble`, leave the others
  OpenSwitches,   // open the switches in `nibble`, leave the others
  SetLeds,        // store `value` in the data register
  Plug,           // plug the board in (LPT2/LPT3) and leave it plugged
  Unplug,         // unplug it
  PrintStatus,    // print the state on one line
};

struct Action {
  ActionKind kind;
  uint8_t value;  // switch nibble (bit s = switch s) or LED byte
};

struct LabboardCommand {
  unsigned port = 1;            // 1-3
  bool help = false;            // --help: print the usage text, nothing else
  std::vector<Action> actions;  // empty (and no help): the live panel
  std::string error;            // why parsing failed
};

// Port number 1-3 for lpt1 ... lpt3: (any case, colon optional), 0 for anything else.
unsigned portFromName(const std::string& name);

// Switch letters A-D (any case; "-" for none) as a switch nibble; false for anything else.
bool switchesFromLetters(const std::string& letters, uint8_t& nibble);

bool parseLabboardCommand(int argc, const char* const* argv, LabboardCommand& command);

// The text of --help.
extern const char* const usageText;

}  // namespace labboard
