/*
 * Turns the argument vector into a LabboardCommand (a port, a help flag and a list of actions)
 * without touching a board. parseLabboardCommand walks the arguments once, looks options up in the
 * optionNames table and lets addAction check each value and append the action. The first error
 * ends the walk through fail(), which leaves its message in command.error. Actions gathered before
 * the error stay in the list, so a caller must check the result before using them.
 */
#include "labboard/options.h"

#include <cctype>
#include <cstring>

#include "platform/ports.h"

namespace labboard {

const char* const usageText =
    "Usage: labboard [PORT] [OPTION]...\n"
    "The virtual lab board: eight LEDs on the data register and four switches on\n"
    "the status register of a printer port, for VEXDB, GATELAB and BOARDCHK when no\n"
    "real board is there.\n"
    "\n"
    "PORT is lpt1 (the default), lpt2 or lpt3, in any case, with or without a colon.\n"
    "\n"
    "Without options, shows the board as a live panel in the terminal: the LEDs,\n"
    "the switches and the port's registers. Keys A to D flip the switches; Q, Esc\n"
    "or Ctrl-D quits. While the panel runs, the board of LPT2 or LPT3 is plugged in,\n"
    "so the programs find an adapter there; it is unplugged again when the last\n"
    "panel of it ends, unless --plug plugged it in.\n"
    "\n"
    "With options, changes or shows the board and exits; they run in the order given.\n"
    "  -s, --switches=LETTERS  close the switches named (A-D), open the others;\n"
    "                            - opens all\n"
    "  -c, --close=LETTERS     close the switches named, leave the others as they are\n"
    "  -o, --open=LETTERS      open the switches named, leave the others as they are\n"
    "  -l, --leds=HEX          store the LED byte (00 to FF), as a program would\n"
    "      --plug              plug the board of the port in and leave it plugged\n"
    "      --unplug            take that plug away (a running panel still holds it)\n"
    "  -t, --status            print the board's state on one line:\n"
    "                            LPT1 leds=05 switches=5 closed=AC data=05 status=D7\n"
    "                            control=00 plugged=yes owner=vexdb/4711\n"
    "  -h, --help              show this text and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "Examples:\n"
    "  labboard                       the panel of LPT1\n"
    "  labboard lpt2                  the panel of LPT2 (then: vexdb lpt2)\n"
    "  labboard --switches AC         close A and C, open B and D\n"
    "  labboard lpt1 --close B -t     close B as well and show the state\n"
    "\n"
    "A real parallel port is never touched. The boards live in state files in\n"
    "$XDG_RUNTIME_DIR/vexalab (without it /run/user/UID/vexalab, or else\n"
    "/tmp/vexalab-UID), one per port: lpt1, lpt2, lpt3.\n"
    "\n"
    "Exit status: 0 done, 1 the board cannot be used, 2 a wrong command line,\n"
    "130 the panel ended by Ctrl-C. See labboard(1).\n";

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values other
// than EOF, which bytes above 7F can be.
std::string upcased(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Takes one or two hex digits after an optional 0x and writes value only on success. "0x5A"
// becomes "5A", then 5 * 16 + 10 = 90; "100" is refused for its length, so the result always fits
// a byte.
bool ledsFromHex(const std::string& text, uint8_t& value) {
  std::string digits = text;
  // A bare "0x" is too short to lose its prefix, so it fails below on the x.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  if (digits.empty() || digits.size() > 2) return false;
  unsigned result = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    result = result * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::toupper(c) - 'A' + 10);
  }
  value = static_cast<uint8_t>(result);
  return true;
}

// One row of the option table. A shortName of 0 marks an option with a long form only, and kind is
// not used when isHelp is set.
struct OptionName {
  const char* longName;
  char shortName;
  bool takesValue;
  ActionKind kind;
  bool isHelp;
};

// A new row that takes a value has it read as switch letters unless addAction gets a case for its
// kind, as SetLeds has.
const OptionName optionNames[] = {
    {"switches", 's', true, ActionKind::SetSwitches, false},
    {"close", 'c', true, ActionKind::CloseSwitches, false},
    {"open", 'o', true, ActionKind::OpenSwitches, false},
    {"leds", 'l', true, ActionKind::SetLeds, false},
    {"plug", 0, false, ActionKind::Plug, false},
    {"unplug", 0, false, ActionKind::Unplug, false},
    {"status", 't', false, ActionKind::PrintStatus, false},
    {"help", 'h', false, ActionKind::PrintStatus, true},
};

// Matches the whole name, case included, so an abbreviation such as --stat is unknown.
const OptionName* findLong(const std::string& name) {
  for (const OptionName& option : optionNames)
    if (name == option.longName) return &option;
  return nullptr;
}

const OptionName* findShort(char name) {
  for (const OptionName& option : optionNames)
    if (option.shortName != 0 && name == option.shortName) return &option;
  return nullptr;
}

// Always returns false, so a caller can record the message and leave in one statement.
bool fail(LabboardCommand& command, std::string message) {
  command.error = std::move(message);
  return false;
}

// The text in shown is the option as the user typed it, -l or --leds, and serves only the error
// messages.
bool addAction(LabboardCommand& command, const OptionName& option, const std::string& shown,
               const std::string& value) {
  // Help adds no action, and parsing goes on after it, so a mistake later in the line still makes
  // the parse fail.
  if (option.isHelp) {
    command.help = true;
    return true;
  }
  Action action{option.kind, 0};
  if (option.kind == ActionKind::SetLeds) {
    if (!ledsFromHex(value, action.value))
      return fail(command, "the LED byte of " + shown + " must be 00 to FF in hex: '" + value + "'");
  } else if (option.takesValue) {
    if (!switchesFromLetters(value, action.value))
      return fail(command, "the switches of " + shown + " are letters A to D (or -): '" + value +
                               "'");
  }
  command.actions.push_back(action);
  return true;
}

}  // namespace

// c_str() ends at the first NUL, so without this test a name with one inside would be judged by
// its beginning alone.
unsigned portFromName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return 0;
  return platform::portFromName(upcased(name).c_str());
}

bool switchesFromLetters(const std::string& letters, uint8_t& nibble) {
  return letters.find('\0') == std::string::npos &&
         platform::switchesFromLetters(letters.c_str(), nibble);
}

// Resets command first, so a reused object keeps nothing from an earlier parse. For "lpt2 -sAC -t"
// it yields port 2, then SetSwitches with 5 (bits 0 and 2) and PrintStatus.
bool parseLabboardCommand(int argc, const char* const* argv, LabboardCommand& command) {
  command = LabboardCommand{};
  bool portGiven = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      std::string value;
      bool hasValue = false;
      // Splits at the first equals sign. "--leds=" counts as having an empty value, so it is
      // refused by addAction instead of taking the next argument.
      if (size_t equals = name.find('='); equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasValue = true;
      }
      const OptionName* option = findLong(name);
      if (!option) return fail(command, "unknown option '--" + name + "'");
      if (option->takesValue && !hasValue) {
        if (i + 1 >= argc) return fail(command, "option '--" + name + "' needs a value");
        // The next argument is taken even if it starts with a dash, which lets "--switches -" open
        // all switches; advancing i keeps it from being parsed again.
        value = argv[++i];
      } else if (!option->takesValue && hasValue) {
        return fail(command, "option '--" + name + "' takes no value");
      }
      if (!addAction(command, *option, "--" + name, value)) return false;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // Short options, bundled as usual: -th, -sAC, -s AC.
      for (size_t k = 1; k < arg.size(); ++k) {
        const OptionName* option = findShort(arg[k]);
        if (!option) return fail(command, std::string("unknown option '-") + arg[k] + "'");
        std::string shown = std::string("-") + arg[k];
        std::string value;
        if (option->takesValue) {
          // The rest of the bundle is the value, so -tsAC means -t and then -s with AC. An equals
          // sign is not split off here: -l=05 gives "=05", which is refused.
          if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
          } else if (i + 1 < argc) {
            value = argv[++i];
          } else {
            return fail(command, "option '" + shown + "' needs a value");
          }
          // Ends the bundle, since otherwise the A and C of -sAC would be looked up as options.
          k = arg.size();
        }
        if (!addAction(command, *option, shown, value)) return false;
      }
    } else {
      unsigned port = portFromName(arg);
      if (port == 0) return fail(command, "'" + arg + "' is not a port: use lpt1, lpt2 or lpt3");
      // The flag is needed because command.port starts at 1 and cannot show whether a port was
      // named; even the same port twice is refused.
      if (portGiven) return fail(command, "only one port can be given");
      command.port = port;
      portGiven = true;
    }
  }
  return true;
}

}  // namespace labboard
