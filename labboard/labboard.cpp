#include "labboard/labboard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/tick.h"

namespace labboard {
namespace {

// Screen attributes of the panel; the monochrome set keeps lit and dark apart by intensity.
struct Palette {
  uint8_t title, text, label, value, ledLit, ledDark, switchOn, switchOff, key;
};
constexpr Palette colourPalette = {0x1F, 0x07, 0x0E, 0x0F, 0x0C, 0x08, 0x0A, 0x07, 0x0B};
constexpr Palette monoPalette = {0x70, 0x07, 0x0F, 0x0F, 0x0F, 0x07, 0x0F, 0x07, 0x0F};

// PC character set glyphs.
constexpr uint8_t fullBlock = 0xDB, lightShade = 0xB0, darkShade = 0xB2;

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0x0F]; }

std::string hexByte(uint8_t v) { return {hexDigit(v >> 4), hexDigit(v)}; }

class Canvas {
 public:
  explicit Canvas(uint8_t* cells) : cells_(cells) {}
  void put(int row, int column, uint8_t c, uint8_t attribute) {
    if (row < 0 || row >= platform::screenRows || column < 0 || column >= platform::screenColumns)
      return;
    uint8_t* cell = cells_ + (row * platform::screenColumns + column) * 2;
    cell[0] = c;
    cell[1] = attribute;
  }
  void text(int row, int column, const std::string& s, uint8_t attribute) {
    for (size_t i = 0; i < s.size(); ++i)
      put(row, column + static_cast<int>(i), static_cast<uint8_t>(s[i]), attribute);
  }
  void fill(int row, uint8_t attribute) {
    for (int column = 0; column < platform::screenColumns; ++column) put(row, column, ' ', attribute);
  }

 private:
  uint8_t* cells_;
};

// ---- the panel's layout ----
constexpr int ledRow = 4;          // two rows of glyphs, the numbers above
constexpr int ledColumn = 8;       // column of LED 7
constexpr int ledPitch = 8;
constexpr int switchRow = 10;      // two rows of shades, the letters above, state and key below
constexpr int switchColumn = 16;   // column of switch D
constexpr int switchPitch = 14;
constexpr int registerRow = 17;
constexpr int ownerRow = 19;
constexpr int helpRow = 23;

// ---- the script form ----

// The state file of the port; for LPT2/LPT3 a missing board is made only when `create`.
platform::VirtualBoardState* openBoardFor(unsigned port, bool create) {
  platform::VirtualBoardState* board = platform::openVirtualBoard(port, port == 1 || create);
  if (board) return board;
  if (errno == ENOENT) {
    std::fprintf(stderr,
                 "labboard: %s has no virtual board; start its panel (labboard lpt%u) or plug one "
                 "in (labboard lpt%u --plug)\n",
                 platform::portName(port), port, port);
  } else {
    platform::reportUnusableBoard(port, errno);
  }
  return nullptr;
}

// ---- the panel ----
platform::VirtualBoardState* panelBoard = nullptr;

// The panel holds the board plugged in while it runs; leaving lets it go unless another panel
// or --plug holds it too.
void leavePanelBoard() {
  if (panelBoard) platform::leaveVirtualBoard(panelBoard);
}

}  // namespace

BoardView viewBoard(unsigned port, const platform::VirtualBoardState& board) {
  BoardView view{};
  view.data = board.data.load(std::memory_order_relaxed);
  view.status = board.status.load(std::memory_order_relaxed);
  view.control = board.control.load(std::memory_order_relaxed);
  view.plugged = port == 1 || board.plugged.load(std::memory_order_relaxed) != 0;
  view.pluggedByOption = port == 1 || board.pluggedByOption.load(std::memory_order_relaxed) != 0;
  view.userCount = platform::otherBoardUsers(&board, platform::BoardUserKind::program, view.users,
                                             platform::boardUserSlots);
  return view;
}

std::string statusLine(unsigned port, const BoardView& view) {
  uint8_t nibble = platform::switchNibble(view.status);
  std::string closed;
  for (unsigned s = 0; s < 4; ++s)
    if (nibble & (1u << s)) closed += static_cast<char>('A' + s);
  if (closed.empty()) closed = "-";
  std::string owner;
  for (unsigned i = 0; i < view.userCount; ++i) {
    if (i > 0) owner += ",";
    owner += std::string(view.users[i].name[0] ? view.users[i].name : "?") + "/" +
             std::to_string(view.users[i].pid);
  }
  if (owner.empty()) owner = "-";
  return std::string(platform::portName(port)) + " leds=" + hexByte(view.data) +
         " switches=" + hexDigit(nibble) + " closed=" + closed + " data=" + hexByte(view.data) +
         " status=" + hexByte(view.status) + " control=" + hexByte(view.control) +
         " plugged=" + (view.plugged ? "yes" : "no") + " owner=" + owner;
}

std::string endingNotice(unsigned port, const BoardView& view) {
  if (port == 1 || view.pluggedByOption || !view.plugged || view.userCount == 0) return "";
  std::string names;
  for (unsigned i = 0; i < view.userCount; ++i) {
    if (i > 0) names += i + 1 == view.userCount ? " and " : ", ";
    names += std::string(view.users[i].name[0] ? view.users[i].name : "a program") + " (pid " +
             std::to_string(view.users[i].pid) + ")";
  }
  return std::string("The board of ") + platform::portName(port) + " stays plugged in until " +
         names + (view.userCount == 1 ? " ends" : " end");
}

void applyAction(platform::VirtualBoardState& board, const Action& action) {
  switch (action.kind) {
    case ActionKind::SetSwitches:
      platform::setVirtualSwitches(&board, action.value);
      break;
    case ActionKind::CloseSwitches:
      platform::closeVirtualSwitches(&board, action.value);
      break;
    case ActionKind::OpenSwitches:
      platform::openVirtualSwitches(&board, action.value);
      break;
    case ActionKind::SetLeds:
      platform::storeVirtualByte(&board, board.data, action.value);
      break;
    case ActionKind::Plug:
      platform::setVirtualPlugged(&board, true);
      break;
    case ActionKind::Unplug:
      platform::setVirtualPlugged(&board, false);
      break;
    case ActionKind::PrintStatus:
      break;
  }
}

void flipSwitch(platform::VirtualBoardState& board, unsigned s) {
  platform::flipVirtualSwitches(&board, static_cast<uint8_t>(1u << (s & 3)));
}

void drawPanel(uint8_t* cells, unsigned port, const BoardView& view, bool colour) {
  const Palette& p = colour ? colourPalette : monoPalette;
  Canvas canvas(cells);
  for (int row = 0; row < platform::screenRows; ++row) canvas.fill(row, p.text);

  canvas.fill(0, p.title);
  std::string title = std::string("Virtual lab board on ") + platform::portName(port);
  canvas.text(0, (platform::screenColumns - static_cast<int>(title.size())) / 2, title, p.title);

  // GATELAB shows its variables on the board: D C B A W X Y Z on LEDs 7 to 0, and its switches
  // set A to D. While it has the port open the panel names them.
  bool gatelab = false;
  for (unsigned i = 0; i < view.userCount; ++i)
    if (std::strcmp(view.users[i].name, "gatelab") == 0) gatelab = true;
  static constexpr char ledVariables[] = "ZYXWABCD";  // LED 0 up

  canvas.text(ledRow - 2, 2, "LEDs", p.label);
  if (gatelab) canvas.text(ledRow - 2, 8, "with the GATELAB variables they show", p.text);
  for (int led = 7; led >= 0; --led) {
    int column = ledColumn + (7 - led) * ledPitch;
    bool lit = (view.data >> led) & 1;
    canvas.put(ledRow - 1, column + 1, static_cast<uint8_t>('0' + led), p.value);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c)
        canvas.put(ledRow + r, column + c, lit ? fullBlock : lightShade,
                   lit ? p.ledLit : p.ledDark);
    if (gatelab)
      canvas.put(ledRow + 2, column + 1, static_cast<uint8_t>(ledVariables[led]), p.value);
  }

  canvas.text(switchRow - 2, 2, "Switches", p.label);
  uint8_t nibble = platform::switchNibble(view.status);
  for (int s = 3; s >= 0; --s) {
    int column = switchColumn + (3 - s) * switchPitch;
    bool on = (nibble >> s) & 1;
    uint8_t attribute = on ? p.switchOn : p.switchOff;
    canvas.put(switchRow - 1, column + 1, static_cast<uint8_t>('A' + s), p.value);
    // As BOARDCHK draws a switch: the dark half up when it is closed, down when it is open.
    for (int c = 0; c < 3; ++c) {
      canvas.put(switchRow, column + c, on ? darkShade : lightShade, attribute);
      canvas.put(switchRow + 1, column + c, on ? lightShade : darkShade, attribute);
    }
    canvas.text(switchRow + 2, column, on ? "ON " : "OFF", attribute);
    canvas.text(switchRow + 3, column - 1, std::string("key ") + static_cast<char>('A' + s), p.key);
    if (gatelab)
      canvas.text(switchRow + 4, column - 1, std::string("sets ") + static_cast<char>('A' + s),
                  p.text);
  }

  canvas.text(registerRow, 2, "Registers", p.label);
  canvas.text(registerRow, 14, "data " + hexByte(view.data), p.value);
  canvas.text(registerRow, 26, "status " + hexByte(view.status), p.value);
  canvas.text(registerRow, 40, "control " + hexByte(view.control), p.value);

  std::string owner = "Port not in use by any program";
  for (unsigned i = 0; i < view.userCount; ++i) {
    owner = (i == 0 ? std::string("Port in use by ") : owner + ", ") +
            (view.users[i].name[0] ? view.users[i].name : "a program") + " (pid " +
            std::to_string(view.users[i].pid) + ")";
  }
  canvas.text(ownerRow, 2, owner, p.text);
  if (port != 1)
    canvas.text(ownerRow + 1, 2,
                view.plugged ? "Board plugged in while the panel runs" : "Board unplugged",
                p.text);

  canvas.text(helpRow, 2, "A-D", p.key);
  canvas.text(helpRow, 6, "flip a switch", p.text);
  canvas.text(helpRow, 24, "Q or Esc", p.key);
  canvas.text(helpRow, 33, "quit", p.text);
}

int runScript(const LabboardCommand& command) {
  bool plugs = false;
  for (const Action& action : command.actions) {
    if (action.kind == ActionKind::Plug) plugs = true;
    if (action.kind == ActionKind::Unplug && command.port == 1) {
      std::fprintf(stderr, "labboard: the board of LPT1 is always there and cannot be unplugged\n");
      return 2;
    }
  }
  platform::VirtualBoardState* board = openBoardFor(command.port, plugs);
  if (!board) return 1;
  platform::dropEndedUsers(board);
  for (const Action& action : command.actions) {
    if (action.kind == ActionKind::PrintStatus) {
      std::printf("%s\n", statusLine(command.port, viewBoard(command.port, *board)).c_str());
    } else {
      applyAction(*board, action);
    }
  }
  platform::closeVirtualBoard(board);
  return 0;  // main's exit check flushes the status lines and reports output that was lost
}

void runPanel(unsigned port) {
  if (!platform::haveTerminal()) {
    std::fprintf(stderr,
                 "labboard: the panel needs a terminal; the options work without one (labboard "
                 "--help)\n");
    platform::endProgram(platform::exitRefused);
  }
  panelBoard = platform::openVirtualBoard(port, false);
  if (!panelBoard) {
    // openBoardFor reports its own failures; only the first attempt's is reported here.
    if (errno == ENOENT)
      panelBoard = openBoardFor(port, true);
    else
      platform::reportUnusableBoard(port, errno);
    if (!panelBoard) platform::endProgram(platform::exitRefused);
  }
  platform::addExitHook(leavePanelBoard);
  platform::dropEndedUsers(panelBoard);
  platform::joinVirtualBoard(panelBoard, platform::BoardUserKind::panel);
  platform::watchVirtualBoard(panelBoard);

  const bool colour = platform::videoGetMode().mode != 7;
  platform::videoSetCursor(platform::screenRows, 0);  // out of sight
  uint32_t shown = 0;
  bool drawn = false;
  int status = platform::exitNormal;
  unsigned untilDrop = 0;
  for (;;) {
    // Programs that ended without leaving (killed) go from the list twice a second.
    if (untilDrop-- == 0) {
      platform::dropEndedUsers(panelBoard);
      untilDrop = 100;
    }
    uint32_t changes = panelBoard->changes.load(std::memory_order_acquire);
    if (!drawn || changes != shown) {
      drawPanel(platform::screenMemory(), port, viewBoard(port, *panelBoard), colour);
      platform::screenPresent();
      shown = changes;
      drawn = true;
    }
    if (!platform::keyWaiting()) {
      platform::pauseMilliseconds(5);
      continue;
    }
    uint8_t c = static_cast<uint8_t>(platform::readKey() & 0xFF);
    if (c >= 'a' && c <= 'd') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'D') {
      flipSwitch(*panelBoard, c - 'A');
    } else if (c == 'Q' || c == 'q' || c == 27 || c == 4) {  // Q, Esc, Ctrl-D
      break;
    } else if (c == 3) {  // Ctrl-C: the break, as in the other programs
      status = platform::exitBreak;
      break;
    }
  }
  // The panel's last screen stays on the terminal: when the board outlives the panel, it says
  // so on its last line.
  const std::string notice = endingNotice(port, viewBoard(port, *panelBoard));
  if (!notice.empty()) {
    drawPanel(platform::screenMemory(), port, viewBoard(port, *panelBoard), colour);
    uint8_t* cells = platform::screenMemory();
    // The plug line spoke of the running panel; the notice on the last line replaces it.
    for (int row : {ownerRow + 1, helpRow}) {
      const std::string text = row == helpRow ? notice : "";
      for (int column = 0; column < platform::screenColumns; ++column) {
        const int at = column - 2;
        const char c = at >= 0 && at < int(text.size()) ? text[size_t(at)] : ' ';
        cells[(row * platform::screenColumns + column) * 2] = static_cast<uint8_t>(c);
      }
    }
    platform::screenPresent();
  }
  platform::endProgram(status);
}

}  // namespace labboard
