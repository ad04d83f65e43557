// The shell's table of commands: dispatch under the modes, the `?` and --help layouts, the check
// mode's refusals, and vexdb(1)'s list of commands held to the table.
#include "vexdb/shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/output.h"
#include "vexdb/commandfile.h"

namespace vexdb {

namespace {

std::string printed;
void record(uint8_t c) { printed += static_cast<char>(c); }

int carriedOut = 0;
void count(Shell&, CommandCall&) { ++carriedOut; }
void help(Shell& shell, CommandCall&) { printHelp(shell); }

constexpr HelpPlace paired = HelpPlace::paired;
constexpr HelpPlace single = HelpPlace::single;

// A small table with a row of each kind: standard, extended only, refused in check mode, help only.
const Command fixture[] = {
    {'E', "E <adrs>", "Enters.", "enter", count, paired, 0, 0},
    {'B', "B <adrs>", "Breaks.", "break", count, paired, extendedMode, 0},
    {'G', "G", "Goes.", "go", count, single, 0, checkMode},
    {0, "<enter>", "Repeats.", "repeat", nullptr, single, 0, 0},
    {'?', "?", "Helps.", nullptr, help, single, 0, 0},
};

const char* const unknown = "Unknown command.  Please correct and try again.\r\n";
const char* const notAllowed = "Command not allowed here.  Please correct and try again.\r\n";

class ShellTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib::heapInit(); }
  void SetUp() override {
    printed.clear();
    carriedOut = 0;
    lib::setOutputRoutine({record});
    shell.commands = fixture;
  }
  void TearDown() override {
    closeCommandFiles();
    lib::setOutputRoutine(lib::dosOutput);
  }
  Shell shell;
};

TEST_F(ShellTable, ModesHideAndRefuseRows) {
  struct Case {
    uint8_t modes;
    const char* line;
    int carriedOut;
    const char* printed;
  } cases[] = {
      {0, "e 100", 1, ""},
      {0, "b 100", 0, unknown},  // an extended letter is unknown without the mode
      {extendedMode, "b 100", 1, ""},
      {extendedMode | checkMode, "B", 1, ""},
      {0, "g", 1, ""},
      {checkMode, "g", 0, notAllowed},
      {extendedMode | checkMode, "G", 0, notAllowed},
      {0, "r", 0, unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " in modes " + std::to_string(c.modes));
    shell = Shell{};
    shell.commands = fixture;
    shell.modes = c.modes;
    printed.clear();
    carriedOut = 0;
    EXPECT_TRUE(executeLine(shell, c.line));
    EXPECT_EQ(carriedOut, c.carriedOut);
    EXPECT_EQ(printed, c.printed);
    // The letter is the last command whatever became of it: Enter does the same again.
    printed.clear();
    EXPECT_TRUE(executeLine(shell, ""));
    EXPECT_EQ(carriedOut, 2 * c.carriedOut);
    EXPECT_EQ(printed, c.printed);
  }
}

const Command* refusedRow = nullptr;
void refusal(Shell&, const Command& row) { refusedRow = &row; }

TEST_F(ShellTable, TheModesRefusalHookSaysIt) {
  shell.modes = checkMode;
  shell.refused = refusal;
  EXPECT_TRUE(executeLine(shell, " g"));
  EXPECT_EQ(refusedRow, &fixture[2]);
  EXPECT_EQ(carriedOut, 0);
  EXPECT_EQ(printed, "");
}

TEST_F(ShellTable, HelpListsTheRowsOfTheModes) {
  const std::string standard =
      "Available commands:\r\n"
      "E <adrs>  Enters.                      \r\n"
      "G         Goes.\r\n"
      "<enter>   Repeats.\r\n"
      "?         Helps.\r\n"
      "\r\n"
      "All values are hexadecimal and optional.  Default value is last address.\r\n";
  executeLine(shell, "?");
  EXPECT_EQ(printed, standard + "\n");
  printed.clear();
  shell.modes = extendedMode;
  executeLine(shell, "?");
  EXPECT_EQ(printed, standard +
                         "\r\n"
                         "Extended commands:\r\n"
                         "B <adrs>  Breaks.                      \r\n"
                         "\n");
}

TEST_F(ShellTable, CommandListPairsTheRowsOfTheModes) {
  EXPECT_EQ(commandList(fixture, 0),
            "  E adrs   enter\n"
            "  G        go\n"
            "  Enter    repeat\n");
  EXPECT_EQ(commandList(fixture, extendedMode),
            "  E adrs   enter                   B adrs   break\n"
            "  G        go\n"
            "  Enter    repeat\n");
}

// In a checked submission nothing may reach outside the machine: no file read or written, no
// program run, no end of the session.
TEST_F(ShellTable, CheckModeRefusesWhatReachesOutside) {
  shell = Shell{};
  shell.modes = checkMode;
  for (const char* line : {"C cap.txt", "I cmd.txt", "G 100", "T 100", "Q", "q"}) {
    SCOPED_TRACE(line);
    printed.clear();
    EXPECT_TRUE(executeLine(shell, line));
    EXPECT_EQ(printed, notAllowed);
    EXPECT_FALSE(captureActive());
    EXPECT_FALSE(commandFileActive());
  }
  EXPECT_EQ(shell.machine.ip, 0);
  printed.clear();
  EXPECT_TRUE(executeLine(shell, "RAX 1234"));
  EXPECT_EQ(shell.machine.reg[regAx], 0x1234);
}

// The tag of a .TP entry as the page shows it: the macro's arguments run together, so that
// `.BI R "xx val"` reads "Rxx val".
std::string entryTag(const std::string& line) {
  std::string tag;
  std::size_t i = line.find(' ');
  bool quoted = false;
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (c != ' ' || quoted) tag += c;
  }
  return tag;
}

// The entries of every section whose title names commands.
std::set<std::string> manualEntries() {
  std::ifstream page(VEXDB_MANUAL);
  EXPECT_TRUE(page.good()) << VEXDB_MANUAL;
  std::set<std::string> entries;
  std::string line;
  bool inCommands = false;
  bool tagNext = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inCommands = line.find("COMMANDS") != std::string::npos;
      tagNext = false;
    } else if (inCommands && line == ".TP") {
      tagNext = true;
    } else if (tagNext) {
      entries.insert(entryTag(line));
      tagNext = false;
    }
  }
  return entries;
}

TEST(ShellManual, EveryCommandHasItsEntryAndEveryEntryItsCommand) {
  std::set<std::string> rows;
  for (const Command& row : vexdbCommands())
    if (row.letter != 0) rows.insert(plainForm(row));
  const std::set<std::string> entries = manualEntries();
  for (const std::string& form : rows) EXPECT_TRUE(entries.count(form)) << "no entry for " << form;
  for (const std::string& tag : entries) EXPECT_TRUE(rows.count(tag)) << "no command for " << tag;
}

}  // namespace

}  // namespace vexdb
