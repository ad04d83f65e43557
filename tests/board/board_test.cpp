// The lab board module: port arguments, the switch nibble, and the printer-port table with its
// virtual boards (table rule, register layout, folder safety).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "board/board.h"
#include "platform/ports.h"
#include "platform/virtualboard.h"

namespace boardio {

namespace {

// A fresh private folder as XDG_RUNTIME_DIR, removed at the end.
struct FreshRuntime {
  std::string path;
  FreshRuntime() {
    // mkdtemp replaces the six X's in place with the name it picks, so this must be a writable
    // array and not a pointer to a literal.
    char name[] = "/tmp/vexa-board-test-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    path = name;
    // The last argument replaces any value the environment already had. setenv copies the text, so
    // the variable outlives this local array.
    setenv("XDG_RUNTIME_DIR", name, 1);
  }
  // remove_all deletes symbolic links themselves and does not follow them. The variable keeps
  // naming the removed folder, so a test that needs the default lookup has to unset it.
  ~FreshRuntime() { std::filesystem::remove_all(path); }
};

TEST(Board, PortArguments) {
  struct Case {
    const char* text;
    uint8_t port;
  };
  // Port 0 means the argument is refused. Only the exact upper-case name with at most one colon
  // counts, so a trailing space, lower case or text after the colon gives 0.
  const Case cases[] = {{"LPT1", 1},  {"LPT1:", 1},   {"LPT2", 2},  {"LPT2:", 2},  {"LPT3", 3},
                        {"LPT3:", 3}, {"LPT3:X", 0},  {"LPT4:", 0}, {"COM1:", 0},  {"LPT", 0},
                        {"", 0},      {"LPT1 ", 0},   {"lpt1", 0}};
  for (const Case& c : cases) EXPECT_EQ(portFromArgument(c.text), c.port) << '"' << c.text << '"';
}

TEST(Board, SwitchNibbleOfStatus) {
  // Status bits 3 to 6 carry switches 0 to 3, inverted. 0x2F has bits 4 and 6 low among them, so
  // switches 1 and 3 are closed and the nibble is 0xA.
  struct Case {
    uint8_t status;
    uint8_t nibble;
  };
  // Bits 0-2 and 7 never matter; a 0 line is a closed switch.
  const Case cases[] = {{0xFF, 0x0}, {0x78, 0x0}, {0x87, 0xF}, {0x00, 0xF}, {0xDF, 0x4},
                        {0x58, 0x4}, {0xF7, 0x1}, {0xBF, 0x8}, {0xD7, 0x5}, {0x2F, 0xA}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::switchNibble(c.status), c.nibble) << "status " << std::hex << int(c.status);
}

// The lines a nibble drives are the ones that read back as that nibble, and only those.
TEST(Board, SwitchLinesOfNibble) {
  for (uint8_t nibble = 0; nibble < 16; ++nibble) {
    EXPECT_EQ(platform::switchLines(nibble) & ~platform::switchLinesMask, 0)
        << "nibble " << int(nibble);
    // The way back has to give every one of the 16 nibbles again, so no two nibbles may drive the
    // same lines.
    EXPECT_EQ(platform::switchNibble(platform::switchLines(nibble)), nibble)
        << "nibble " << int(nibble);
  }
}

// A board's image is composed over whatever the memory held: every byte is written.
TEST(Board, ComposedImageIsWhole) {
  platform::VirtualBoardState state;
  auto* bytes = reinterpret_cast<unsigned char*>(&state);
  // The filler is nonzero, so a byte that composeBoardImage skipped would still hold 0xAB and fail
  // a check below.
  for (std::size_t i = 0; i < sizeof state; ++i) bytes[i] = 0xAB;
  platform::composeBoardImage(state, {0x5A, 0xD7, 0x0C, 1, 0, 7, 2});
  // The length is given so that exactly eight characters are compared, without relying on a
  // terminating zero in the field.
  EXPECT_EQ(std::string(state.magic, 8), "VEXALPT1");
  EXPECT_EQ(state.version, platform::virtualBoardVersion);
  EXPECT_EQ(state.size, platform::virtualBoardSize);
  EXPECT_EQ(state.data.load(), 0x5A);
  EXPECT_EQ(state.status.load(), 0xD7);
  EXPECT_EQ(state.control.load(), 0x0C);
  EXPECT_EQ(state.plugged.load(), 1);
  EXPECT_EQ(state.pluggedByOption.load(), 0);
  EXPECT_EQ(state.changes.load(), 7u);
  EXPECT_EQ(state.rebuilds.load(), 2u);
  for (std::size_t i = offsetof(platform::VirtualBoardState, reserved); i < sizeof state; ++i)
    EXPECT_EQ(bytes[i], 0) << "byte " << i;
  // A new board: all switches open, LEDs dark; only LPT1's is plugged in from the start.
  platform::composeBoardImage(state, platform::newBoardRegisters(2));
  // The same memory still holds status 0xD7 and plugged 1 from the image above, so these values
  // show that the second image replaced them.
  EXPECT_EQ(state.status.load(), 0xFF);
  EXPECT_EQ(state.plugged.load(), 0);
  platform::composeBoardImage(state, platform::newBoardRegisters(1));
  // With flags of 0 or 1, the sum is 2 only when both are set.
  EXPECT_EQ(state.plugged.load() + state.pluggedByOption.load(), 2);
}

// The switch operations change only the lines they name, and count a change only when the
// status byte changed.
TEST(Board, SwitchOperations) {
  using Operation = void (*)(platform::VirtualBoardState*, uint8_t);
  struct Case {
    const char* name;
    Operation operation;
    uint8_t before, nibble, after;
    bool counted;
  };
  // Switch s is status bit s + 3, low when closed. Closing B and D (0xA) clears 0x50, so 0xF7
  // becomes 0xA7; flipping A and B (0x3) toggles 0x18, so 0xAF becomes 0xB7. Setting differs from
  // closing in the bits that are no switch lines: from 0x00 it gives 0xD7 with those bits at 1,
  // while closing leaves them at 0.
  const Case cases[] = {
      {"close A", platform::closeVirtualSwitches, 0xFF, 0x1, 0xF7, true},
      {"close A again", platform::closeVirtualSwitches, 0xF7, 0x1, 0xF7, false},
      {"close B and D", platform::closeVirtualSwitches, 0xF7, 0xA, 0xA7, true},
      {"open A", platform::openVirtualSwitches, 0xA7, 0x1, 0xAF, true},
      {"open C, open", platform::openVirtualSwitches, 0xAF, 0x4, 0xAF, false},
      {"flip A and B", platform::flipVirtualSwitches, 0xAF, 0x3, 0xB7, true},
      {"flip nothing", platform::flipVirtualSwitches, 0xB7, 0x0, 0xB7, false},
      {"set A and C", platform::setVirtualSwitches, 0x00, 0x5, 0xD7, true},
      {"set, the same", platform::setVirtualSwitches, 0xD7, 0x5, 0xD7, false},
      {"close, other bits kept", platform::closeVirtualSwitches, 0x00, 0xF, 0x00, false},
  };
  platform::VirtualBoardState state;
  platform::composeBoardImage(state, platform::newBoardRegisters(1));
  for (const Case& c : cases) {
    // A direct store bypasses the change counter, so the difference measured below comes from the
    // operation alone. It also makes each row independent of the one before.
    state.status.store(c.before);
    const uint32_t changes = state.changes.load();
    c.operation(&state, c.nibble);
    EXPECT_EQ(state.status.load(), c.after) << c.name;
    EXPECT_EQ(state.changes.load() != changes, c.counted) << c.name;
    EXPECT_EQ(platform::virtualSwitches(&state), platform::switchNibble(c.after)) << c.name;
  }
}

TEST(Board, PortNames) {
  for (unsigned port = 1; port <= 3; ++port)
    EXPECT_EQ(platform::portFromName(platform::portName(port)), port) << port;
}

TEST(VirtualBoard, TableRuleAndRegisterLayout) {
  // This must come before the first board is opened, because the board folder is looked up from
  // the environment.
  FreshRuntime runtime;
  platform::VirtualBoardState* lpt2 = platform::openVirtualBoard(2, true);
  platform::VirtualBoardState* lpt3 = platform::openVirtualBoard(3, true);
  ASSERT_TRUE(lpt2 && lpt3);
  EXPECT_EQ(lpt2->plugged.load(), 0) << "a new board of LPT2 waits for a panel or --plug";
  platform::setVirtualPlugged(lpt2, true);
  platform::setVirtualPlugged(lpt3, false);
  // A leftover value in the control register, so that the 0x00 expected after openBoard proves a
  // write.
  lpt2->control.store(0x55);

  // LPT1 gets a new board; LPT2 is plugged in; LPT3's board is unplugged.
  EXPECT_NE(platform::printerPortBase(1), 0);
  // The plugging above has to be settled before this call, since a port's board is judged when the
  // port is first used.
  const uint16_t base = platform::printerPortBase(2);
  EXPECT_NE(base, 0);
  EXPECT_EQ(platform::printerPortBase(3), 0);
  // Nothing may be created here, so a board is found only because the lookup of port 1 made it.
  platform::VirtualBoardState* lpt1 = platform::openVirtualBoard(1, false);
  ASSERT_NE(lpt1, nullptr);
  EXPECT_EQ(lpt1->data.load(), 0x00);
  EXPECT_EQ(lpt1->status.load(), 0xFF);  // all switches open
  // Looking up the port's base also entered this process in the board's first user slot.
  EXPECT_EQ(lpt2->users[0].pid.load(), getpid());
  EXPECT_EQ(lpt2->users[0].kind, platform::BoardUserKind::program);

  openBoard(base, true);
  EXPECT_EQ(lpt2->control.load(), 0x00);
  // Read after openBoard, so that its own register writes do not count as the change expected from
  // writeLeds.
  const uint32_t before = lpt2->changes.load();
  writeLeds(0xA5);
  EXPECT_EQ(lpt2->data.load(), 0xA5);
  EXPECT_GT(lpt2->changes.load(), before);
  EXPECT_EQ(lpt1->data.load(), 0x00);

  struct Case {
    uint8_t closed;
    uint8_t lines;
  };
  // The lines are the status byte without the bits that are no switches. 0x9 closes A and D, which
  // pulls bits 3 and 6 low and leaves 0x10 + 0x20 = 0x30.
  const Case cases[] = {{0x0, 0x78}, {0x4, 0x58}, {0xF, 0x00}, {0x9, 0x30}};
  for (const Case& c : cases) {
    platform::setVirtualSwitches(lpt2, c.closed);
    EXPECT_EQ(readSwitches(), c.closed);
    EXPECT_EQ(readSwitchLines(), c.lines);
    EXPECT_EQ(platform::virtualSwitches(lpt2), c.closed);
  }
  EXPECT_EQ(platform::portIn(0x1234), 0xFF);  // no port there
  platform::closeVirtualBoard(lpt1);
  platform::closeVirtualBoard(lpt2);
  platform::closeVirtualBoard(lpt3);
}

TEST(VirtualBoard, RefusesFoldersAndFilesNotOurOwn) {
  struct Case {
    const char* name;
    void (*arrange)(const std::string& runtime);
  };
  const Case cases[] = {
      {"folder is a symbolic link",
       [](const std::string& r) {
         // The link's target is a private folder of the user's own, so the link itself is the only
         // ground for refusal.
         mkdir((r + "/elsewhere").c_str(), 0700);
         symlink((r + "/elsewhere").c_str(), (r + "/vexalab").c_str());
       }},
      {"folder open to others", [](const std::string& r) {
         mkdir((r + "/vexalab").c_str(), 0700);
         // mkdir's mode is cut by the umask, while chmod sets exactly 0755.
         chmod((r + "/vexalab").c_str(), 0755);
       }},
      {"state file is a symbolic link",
       [](const std::string& r) {
         mkdir((r + "/vexalab").c_str(), 0700);
         close(open((r + "/target").c_str(), O_CREAT | O_WRONLY, 0600));
         symlink((r + "/target").c_str(), (r + "/vexalab/lpt1").c_str());
       }},
      {"state file of another kind", [](const std::string& r) {
         mkdir((r + "/vexalab").c_str(), 0700);
         int fd = open((r + "/vexalab/lpt1").c_str(), O_CREAT | O_WRONLY, 0600);
         // The rest of the array is zero-filled, and all 64 bytes are written. Folder and file
         // modes are private, so only the content is wrong.
         char junk[64] = "not a board";
         EXPECT_EQ(write(fd, junk, sizeof junk), 64);
         close(fd);
       }},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one arrangement from affecting the next.
    FreshRuntime runtime;
    c.arrange(runtime.path);
    EXPECT_EQ(platform::openVirtualBoard(1, true), nullptr) << c.name;
  }
  // Without XDG_RUNTIME_DIR the folder is /run/user/<uid>/vexalab when that is the user's, else
  // /tmp/vexalab-<uid>. They are the user's own: one that the lookup makes is taken away again.
  unsetenv("XDG_RUNTIME_DIR");
  const std::string uid = std::to_string(geteuid());
  struct stat run{};
  // lstat does not follow a symbolic link, so a link to a directory does not count as the user's
  // folder. The mode and owner are read only once the call has succeeded.
  const bool runUser = lstat(("/run/user/" + uid).c_str(), &run) == 0 && S_ISDIR(run.st_mode) &&
                       run.st_uid == geteuid();
  const std::string expected = runUser ? "/run/user/" + uid + "/vexalab" : "/tmp/vexalab-" + uid;
  // This must be asked before virtualBoardFolder, which may create the folder.
  const bool there = std::filesystem::exists(expected);
  char folder[256];
  ASSERT_TRUE(platform::virtualBoardFolder(folder, sizeof folder));
  EXPECT_EQ(std::string(folder), expected);
  // rmdir removes only an empty folder, so one that has gained files meanwhile stays.
  if (!there) rmdir(expected.c_str());
}

}  // namespace

}  // namespace boardio
