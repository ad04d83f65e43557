// LABBOARD's command line, its actions and status line on a board state in memory, and the
// panel drawn into a screen's cells.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "labboard/labboard.h"
#include "labboard/options.h"
#include "platform/screen.h"

namespace {

using labboard::ActionKind;

// The vector is taken by value, so putting the program name in front, where argv[0] belongs,
// leaves the caller's case as it was for later messages.
bool parse(std::vector<const char*> args, labboard::LabboardCommand& command) {
  args.insert(args.begin(), "labboard");
  return labboard::parseLabboardCommand(static_cast<int>(args.size()), args.data(), command);
}

std::string describe(const labboard::LabboardCommand& command) {
  std::string text = "port " + std::to_string(command.port);
  if (command.help) text += " help";
  // Indexed by the number of the ActionKind, so the order here has to match the enum's. A new kind
  // needs its name at the same position, or the lookup gives a wrong word or runs past the end.
  static const char* const names[] = {"set", "close", "open", "leds", "plug", "unplug", "status"};
  for (const labboard::Action& a : command.actions)
    text += std::string(" ") + names[static_cast<int>(a.kind)] + ":" + std::to_string(a.value);
  return text;
}

// Switch letters add up as bits, A = 1, B = 2, C = 4 and D = 8: "AC" is 5 and "DB" is 10 in either
// order or case. LED bytes are hex with or without 0x, so "a5" is 10 * 16 + 5 = 165. In a group
// such as "-tc" the last letter takes the next argument as its value.
TEST(LabboardCommandLine, AcceptedForms) {
  struct Case {
    std::vector<const char*> args;
    const char* parsed;
  } cases[] = {
      {{}, "port 1"},
      {{"lpt2"}, "port 2"},
      {{"LPT3:"}, "port 3"},
      {{"Lpt2:", "--status"}, "port 2 status:0"},
      {{"--switches", "AC"}, "port 1 set:5"},
      {{"--switches=ac"}, "port 1 set:5"},
      {{"-s", "-"}, "port 1 set:0"},
      {{"-sDB"}, "port 1 set:10"},
      {{"--close", "b", "--open=A", "-t"}, "port 1 close:2 open:1 status:0"},
      {{"-l", "a5", "--leds=0x0F", "-l", "FF"}, "port 1 leds:165 leds:15 leds:255"},
      {{"-t", "lpt3", "--plug", "--unplug"}, "port 3 status:0 plug:0 unplug:0"},
      {{"-tc", "C"}, "port 1 status:0 close:4"},
      {{"-th"}, "port 1 help status:0"},
      {{"--help"}, "port 1 help"},
      {{"--", "lpt2"}, "port 2"},
  };
  for (const Case& c : cases) {
    // A fresh command for each case keeps the actions and port of one case out of the next.
    labboard::LabboardCommand command;
    std::string args;
    for (const char* a : c.args) args += std::string(a) + " ";
    ASSERT_TRUE(parse(c.args, command)) << args << ": " << command.error;
    EXPECT_EQ(describe(command), c.parsed) << args;
  }
}

// An option that takes a value swallows the rest of its group: "-ct" gives -c the value "t", which
// is no switch letter, while "-tc C" is accepted. A missing value and an empty one are told apart:
// "--switches" alone needs a value, but "--close=" has one that is refused as ''.
TEST(LabboardCommandLine, RefusedForms) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"lpt4"}, "'lpt4' is not a port: use lpt1, lpt2 or lpt3"},
      {{"lpt1", "lpt2"}, "only one port can be given"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--switches"}, "option '--switches' needs a value"},
      {{"-s"}, "option '-s' needs a value"},
      {{"--status=1"}, "option '--status' takes no value"},
      {{"--switches", "AE"}, "the switches of --switches are letters A to D (or -): 'AE'"},
      {{"-ct", "C"}, "the switches of -c are letters A to D (or -): 't'"},
      {{"--close="}, "the switches of --close are letters A to D (or -): ''"},
      {{"-l", "100"}, "the LED byte of -l must be 00 to FF in hex: '100'"},
      {{"--leds=0x"}, "the LED byte of --leds must be 00 to FF in hex: '0x'"},
      {{"--leds=g1"}, "the LED byte of --leds must be 00 to FF in hex: 'g1'"},
  };
  for (const Case& c : cases) {
    labboard::LabboardCommand command;
    EXPECT_FALSE(parse(c.args, command)) << c.error;
    EXPECT_EQ(command.error, c.error);
  }
}

struct MemoryBoard {
  platform::VirtualBoardState state{};
  // Status lines read 1 while their switch is open, so 0xFF is a board with no switch closed; a
  // zeroed status would read as all four closed.
  MemoryBoard() { state.status = 0xFF; }
  void run(ActionKind kind, uint8_t value = 0) { labboard::applyAction(state, {kind, value}); }
  void user(unsigned entry, int32_t pid, const char* name,
            platform::BoardUserKind kind = platform::BoardUserKind::program) {
    platform::BoardUser& u = state.users[entry];
    // strncpy fills the rest of the field with zeros, so a shorter name put into a used entry
    // leaves nothing of the longer one behind. A name as long as the field would get no
    // terminator.
    std::strncpy(u.name, name, sizeof u.name);
    u.kind = kind;
    u.pid = pid;
  }
  std::string line(unsigned port = 1) {
    // The port goes to both calls because the view depends on it too: the same state shows LPT1 as
    // plugged in where LPT2 is not.
    return labboard::statusLine(port, labboard::viewBoard(port, state));
  }
};

TEST(LabboardActions, SwitchesAndLedsAsTheBoardWiresThem) {
  MemoryBoard board;
  EXPECT_EQ(board.line(),
            "LPT1 leds=00 switches=0 closed=- data=00 status=FF control=00 plugged=yes owner=-");
  board.run(ActionKind::SetSwitches, 0x5);  // A and C closed: lines 3 and 5 read 0
  EXPECT_EQ(board.state.status.load(), 0xD7);
  board.run(ActionKind::CloseSwitches, 0x2);
  EXPECT_EQ(board.state.status.load(), 0xC7);
  board.run(ActionKind::OpenSwitches, 0x1);
  EXPECT_EQ(board.state.status.load(), 0xCF);
  board.run(ActionKind::SetLeds, 0xA5);
  EXPECT_EQ(board.line(),
            "LPT1 leds=A5 switches=6 closed=BC data=A5 status=CF control=00 plugged=yes owner=-");
  labboard::flipSwitch(board.state, 3);
  labboard::flipSwitch(board.state, 1);
  EXPECT_EQ(board.state.status.load(), 0x9F);  // C and D closed
  // Only that the counter moved is checked, so the number of steps each action adds may change.
  EXPECT_GT(board.state.changes.load(), 0u);
}

TEST(LabboardActions, PluggedAndOwnerInTheStatusLine) {
  MemoryBoard board;
  board.run(ActionKind::Unplug);
  EXPECT_EQ(board.line(2),
            "LPT2 leds=00 switches=0 closed=- data=00 status=FF control=00 plugged=no owner=-");
  // The state is still unplugged here; only the port passed in differs from the line before.
  EXPECT_NE(board.line(1).find("plugged=yes"), std::string::npos) << "LPT1 is always there";
  board.run(ActionKind::Plug);
  board.user(0, 4711, "vexdb");
  board.state.control = 0x0C;
  EXPECT_EQ(board.line(3),
            "LPT3 leds=00 switches=0 closed=- data=00 status=FF control=0C plugged=yes "
            "owner=vexdb/4711");
  std::memset(board.state.users[0].name, 'x', sizeof board.state.users[0].name);  // no end
  // The field holds no zero byte now, so the line has to end the name by its size: fifteen
  // letters, then the slash.
  EXPECT_NE(board.line(3).find("owner=xxxxxxxxxxxxxxx/4711"), std::string::npos);
  // Every program with the port open is listed; a panel is not one of them.
  board.user(3, 4712, "boardchk");
  board.user(5, 4713, "labboard", platform::BoardUserKind::panel);
  // Owners come in entry order, joined by commas, and the free entries 1 and 2 between them leave
  // no gap.
  EXPECT_NE(board.line(3).find("owner=xxxxxxxxxxxxxxx/4711,boardchk/4712"), std::string::npos)
      << board.line(3);
  // A name any program may have written: shown with its control bytes escaped.
  board.user(3, 4712, "\x1b[2J\x9b" "1m");
  // Each control byte becomes four visible characters, while the printable ones around it stay.
  // The name is written as two literals because "\x9b1" would be read as a single, longer hex
  // escape.
  EXPECT_NE(board.line(3).find("owner=xxxxxxxxxxxxxxx/4711,\\x1b[2J\\x9b1m/4712"),
            std::string::npos)
      << board.line(3);
}

// ---- the panel ----
struct Cells {
  // Not initialised, so drawPanel() has to fill it before any of the readers below is used.
  uint8_t bytes[platform::screenBytes];
  uint8_t ch(int row, int column) const { return bytes[(row * 80 + column) * 2]; }
  uint8_t attr(int row, int column) const { return bytes[(row * 80 + column) * 2 + 1]; }
  // Trailing blanks are cut, so a search text that ends in spaces can miss a match at the end of a
  // row.
  std::string row(int r) const {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(ch(r, c));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Gives the topmost row that holds the whole text, or -1. A text split over two rows is not
  // found.
  int find(const std::string& needle) const {
    for (int r = 0; r < 25; ++r)
      if (row(r).find(needle) != std::string::npos) return r;
    return -1;
  }
};

TEST(LabboardPanel, ShowsLedsSwitchesRegistersAndOwner) {
  MemoryBoard board;
  // 0x81 has bits 7 and 0 set, so the two outermost LEDs are lit and the six between them dark.
  board.run(ActionKind::SetLeds, 0x81);
  board.run(ActionKind::SetSwitches, 0x4);  // only C closed
  board.user(2, 99, "gatelab");
  board.user(4, 7, "vexdb");
  Cells cells;
  labboard::drawPanel(cells.bytes, 1, labboard::viewBoard(1, board.state), true);

  EXPECT_NE(cells.row(0).find("Virtual lab board on LPT1"), std::string::npos);
  // The LED numbers 7 to 0 stand in one row; under each its glyph, lit or dark.
  int numbers = cells.find("7       6       5       4       3       2       1       0");
  ASSERT_GE(numbers, 0);
  std::string numberRow = cells.row(numbers);
  for (int led = 7; led >= 0; --led) {
    // Takes the first place the digit stands in the row, so the panel may not print that digit
    // further left in the same row.
    int column = static_cast<int>(numberRow.find(static_cast<char>('0' + led)));
    bool lit = led == 7 || led == 0;
    // The glyph is two rows high, and both rows have to carry the same character and attribute.
    for (int r = 1; r <= 2; ++r) {
      EXPECT_EQ(cells.ch(numbers + r, column), lit ? 0xDB : 0xB0) << "LED " << led;
      EXPECT_EQ(cells.attr(numbers + r, column), lit ? 0x0C : 0x08) << "LED " << led;
    }
  }
  int states = cells.find("OFF");
  ASSERT_GE(states, 0);
  std::string stateRow = cells.row(states);
  // The switches stand from D on the left to A on the right, so 0x4, C alone, puts ON in second
  // place.
  EXPECT_NE(stateRow.find("OFF           ON            OFF           OFF"), std::string::npos)
      << stateRow;
  EXPECT_GE(cells.find("key D         key C         key B         key A"), 0);
  EXPECT_GE(cells.find("data 81     status DF     control 00"), 0);
  // The programs sit in entries 2 and 4; they are named in entry order, not by pid.
  EXPECT_GE(cells.find("Port in use by gatelab (pid 99), vexdb (pid 7)"), 0);
  EXPECT_EQ(cells.find("plugged"), -1) << "LPT1 has no plug to show";
  EXPECT_GE(cells.find("A-D flip a switch"), 0);
}

TEST(LabboardPanel, MonochromeKeepsLitAndDarkApartAndShowsThePlugOfLpt2) {
  MemoryBoard board;
  board.run(ActionKind::SetLeds, 0x01);
  board.run(ActionKind::Plug);
  Cells cells;
  labboard::drawPanel(cells.bytes, 2, labboard::viewBoard(2, board.state), false);
  int numbers = cells.find("7       6");
  ASSERT_GE(numbers, 0);
  // With LED byte 0x01, LED 0 is the lit sample and LED 1 the dark one.
  int column0 = static_cast<int>(cells.row(numbers).find('0'));
  int column1 = static_cast<int>(cells.row(numbers).find('1'));
  // Attribute and glyph must both differ, so lit and dark can be told apart by either one alone.
  EXPECT_NE(cells.attr(numbers + 1, column0), cells.attr(numbers + 1, column1));
  EXPECT_NE(cells.ch(numbers + 1, column0), cells.ch(numbers + 1, column1));
  EXPECT_GE(cells.find("Port not in use by any program"), 0);
  EXPECT_GE(cells.find("Board plugged in while the panel runs"), 0);
}

}  // namespace

namespace {

// While GATELAB has the port open, the panel names the variables the LEDs show and the
// switches set; without it there are no such names.
TEST(LabboardPanel, NamesGatelabsVariables) {
  for (const bool withGatelab : {true, false}) {
    SCOPED_TRACE(withGatelab ? "gatelab" : "vexdb");
    MemoryBoard board;
    // Both rounds have a program on the port; only its name differs, so the variable names must
    // depend on that name and not on the port being in use.
    board.user(1, 99, withGatelab ? "gatelab" : "vexdb");
    Cells cells;
    labboard::drawPanel(cells.bytes, 1, labboard::viewBoard(1, board.state), true);
    const int numbers = cells.find("7       6       5       4       3       2       1       0");
    ASSERT_GE(numbers, 0);
    const int letters = cells.find("D       C       B       A       W       X       Y       Z");
    const int sets = cells.find("sets D        sets C        sets B        sets A");
    if (withGatelab) {
      // The LED glyphs take the two rows below the numbers, which puts the letters in the third.
      EXPECT_EQ(letters, numbers + 3) << "the variables under the LEDs";
      // Each letter under its LED's number.
      EXPECT_EQ(cells.row(numbers).find('7'), cells.row(letters).find('D'));
      // Numbers and letters are searched with the same spacing, so once both ends line up the six
      // columns between them do too.
      EXPECT_EQ(cells.row(numbers).find('0'), cells.row(letters).find('Z'));
      EXPECT_GT(sets, cells.find("key D"));
      EXPECT_GE(cells.find("with the GATELAB variables they show"), 0);
    } else {
      EXPECT_EQ(letters, -1);
      EXPECT_EQ(sets, -1);
    }
  }
}

// A notice appears only if the port is not LPT1, the board is plugged in, not by option, and at
// least one program is listed. Each of the last three cases breaks one of these conditions and
// expects an empty text. The verb follows the count: one program "ends", two "end".
TEST(LabboardPanel, EndingNotice) {
  struct Case {
    const char* name;
    unsigned port;
    bool plugged, byOption;
    std::vector<std::pair<int32_t, const char*>> programs;
    std::string notice;
  };
  const Case cases[] = {
      {"a program on LPT2", 2, true, false, {{7, "vexdb"}},
       "The board of LPT2 stays plugged in until vexdb (pid 7) ends"},
      {"two programs on LPT3", 3, true, false, {{7, "vexdb"}, {9, "gatelab"}},
       "The board of LPT3 stays plugged in until vexdb (pid 7) and gatelab (pid 9) end"},
      {"nobody has the port open", 2, true, false, {}, ""},
      {"plugged by option: it stays anyway", 2, true, true, {{7, "vexdb"}}, ""},
      {"LPT1's board is always there", 1, true, false, {{7, "vexdb"}}, ""},
  };
  for (const Case& c : cases) {
    // The zeroed view starts userCount at 0, and it leaves a terminator behind each name, as the
    // copy below stops one byte short of the field.
    labboard::BoardView view{};
    view.plugged = c.plugged;
    view.pluggedByOption = c.byOption;
    for (const auto& [pid, name] : c.programs) {
      view.users[view.userCount].pid = pid;
      std::strncpy(view.users[view.userCount].name, name, sizeof view.users[0].name - 1);
      ++view.userCount;
    }
    EXPECT_EQ(labboard::endingNotice(c.port, view), c.notice) << c.name;
  }
}

// A panel that ends leaves the board plugged in while a program has the port open, and the
// board goes when that program ends; --unplug takes it away at once.
TEST(LabboardActions, BoardOutlivesThePanelWhileAProgramHasThePort) {
  // Gets the pid of a process that has really ended. The child leaves through _exit so that it
  // runs none of the test program's exit handlers, and waitpid() reaps it, because an unreaped
  // child still holds its pid.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);

  MemoryBoard board;
  board.user(0, static_cast<int32_t>(getpid()), "labboard", platform::BoardUserKind::panel);
  // The parent process stands in for the program: it is alive for the whole test and its pid
  // differs from the panel's.
  board.user(1, static_cast<int32_t>(getppid()), "vexdb");
  board.state.plugged = 1;
  platform::leaveVirtualBoard(&board.state);  // the panel (this process) ends
  EXPECT_EQ(board.state.plugged.load(), 1) << "pulled from under the program";
  // Putting the dead pid into the entry plays the program's end. The board goes only when
  // dropEndedUsers() looks at the list, not at the moment the process ends.
  board.state.users[1].pid = static_cast<int32_t>(ended);  // the program ends
  platform::dropEndedUsers(&board.state);
  EXPECT_EQ(board.state.plugged.load(), 0);

  // Without a program the panel's end unplugs at once.
  MemoryBoard alone;
  // The panel is the only user here, so nobody is left to keep the board once it leaves.
  alone.user(0, static_cast<int32_t>(getpid()), "labboard", platform::BoardUserKind::panel);
  alone.state.plugged = 1;
  platform::leaveVirtualBoard(&alone.state);
  EXPECT_EQ(alone.state.plugged.load(), 0);

  // --plug, then --unplug while a program has the port open: unplugged as asked.
  MemoryBoard asked;
  asked.user(1, static_cast<int32_t>(getppid()), "vexdb");
  asked.run(ActionKind::Plug);
  EXPECT_EQ(asked.state.plugged.load(), 1);
  // The program in entry 1 is still alive, which would have kept the board if a panel had left; an
  // explicit Unplug doesn't wait for it.
  asked.run(ActionKind::Unplug);
  EXPECT_EQ(asked.state.plugged.load(), 0);
}

}  // namespace
