// Virtual lab boards in the browser: the three boards are bytes of the program's own memory,
// which the page's board panel reads (LEDs, registers) and writes (switches, plugging) between
// two turns of the program. The layout is the state file's (virtualboard.h); there is no file.
#include "platform/virtualboard.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ports.h"
#include "platform/program.h"

namespace platform {
namespace {

// The page runs one program; it is listed under this number.
constexpr int32_t programPid = 1;

// The module's state: the boards of LPT1-LPT3, each made on first use.
struct BoardTable {
  VirtualBoardState boards[3];
  bool made[3];
};
BoardTable table;

// A new board: all switches open, all LEDs dark; LPT1's is plugged in.
VirtualBoardState& board(unsigned port) {
  VirtualBoardState& b = table.boards[port - 1];
  if (!table.made[port - 1]) {
    table.made[port - 1] = true;
    composeBoardImage(b, newBoardRegisters(port));
  }
  return b;
}

}  // namespace

bool virtualBoardFolder(char* buffer, std::size_t size) {
  if (std::snprintf(buffer, size, "/boards") >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool virtualBoardPath(unsigned port, char* buffer, std::size_t size) {
  if (port < 1 || port > 3) {
    errno = EINVAL;
    return false;
  }
  if (std::snprintf(buffer, size, "/boards/lpt%u", port) >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Every port has its board in the page; `create` has nothing to make.
VirtualBoardState* openVirtualBoard(unsigned port, bool) {
  if (port < 1 || port > 3) {
    errno = EINVAL;
    return nullptr;
  }
  return &board(port);
}

void closeVirtualBoard(VirtualBoardState*) {}

// Every board can be used here; a wrong port number is all that can fail.
void reportUnusableBoard(unsigned port, int error) {
  std::fprintf(stderr, "%s: cannot use the virtual board of %s: %s\n", programName(),
               portName(port), std::strerror(error));
}

// The one program among the users, as in the state file; no other process can use the board.
bool joinVirtualBoard(VirtualBoardState* b, BoardUserKind kind) {
  BoardUser& u = b->users[0];
  u.kind = kind;
  std::memset(u.name, 0, sizeof u.name);
  std::strncpy(u.name, programName(), sizeof u.name - 1);
  u.pid.store(programPid, std::memory_order_release);
  b->changes.fetch_add(1, std::memory_order_release);
  return true;
}

void leaveVirtualBoard(VirtualBoardState* b) {
  b->users[0].pid.store(0, std::memory_order_release);
  b->changes.fetch_add(1, std::memory_order_release);
}

void dropEndedUsers(VirtualBoardState*) {}

unsigned otherBoardUsers(const VirtualBoardState*, BoardUserKind, BoardUserCopy*, unsigned) {
  return 0;
}

// The boards are no files here; nothing else can damage them.
void watchVirtualBoard(VirtualBoardState*) {}

void setVirtualPlugged(VirtualBoardState* b, bool plugged) {
  b->pluggedByOption.store(plugged ? 1 : 0, std::memory_order_relaxed);
  storeVirtualByte(b, b->plugged, plugged ? 1 : 0);
}

}  // namespace platform

// The page's board panel reads and changes the boards through these, between two turns of the
// program; port is 1-3 (anything else reads 0 and changes nothing).
namespace {

platform::VirtualBoardState* pageBoard(unsigned port) {
  return port >= 1 && port <= 3 ? &platform::board(port) : nullptr;
}

template <typename T>
unsigned fieldOf(unsigned port, std::atomic<T> platform::VirtualBoardState::*field) {
  platform::VirtualBoardState* b = pageBoard(port);
  return b ? (b->*field).load(std::memory_order_acquire) : 0;
}

}  // namespace

extern "C" {

// The data register (the LED byte), the status register (the switch lines) and the control
// register, as the program's port reads them; the change counter, which moves whenever a
// register, the plugging or the users change; whether the port has the board (1) or not (0).
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_data(unsigned port) {
  return fieldOf(port, &platform::VirtualBoardState::data);
}
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_status(unsigned port) {
  return fieldOf(port, &platform::VirtualBoardState::status);
}
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_control(unsigned port) {
  return fieldOf(port, &platform::VirtualBoardState::control);
}
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_changes(unsigned port) {
  return fieldOf(port, &platform::VirtualBoardState::changes);
}
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_plugged(unsigned port) {
  return fieldOf(port, &platform::VirtualBoardState::plugged);
}
// The switches as a nibble, bit s = switch s (A = 0), 1 = closed; and setting them all at once.
EMSCRIPTEN_KEEPALIVE unsigned vexa_board_switches(unsigned port) {
  platform::VirtualBoardState* b = pageBoard(port);
  return b ? platform::virtualSwitches(b) : 0;
}
EMSCRIPTEN_KEEPALIVE void vexa_board_set_switches(unsigned port, unsigned nibble) {
  if (platform::VirtualBoardState* b = pageBoard(port))
    platform::setVirtualSwitches(b, static_cast<uint8_t>(nibble & 0x0F));
}
EMSCRIPTEN_KEEPALIVE void vexa_board_flip_switches(unsigned port, unsigned nibble) {
  if (platform::VirtualBoardState* b = pageBoard(port))
    platform::flipVirtualSwitches(b, static_cast<uint8_t>(nibble & 0x0F));
}
// The LED byte a program left on the board: the page keeps it from one run to the next.
EMSCRIPTEN_KEEPALIVE void vexa_board_set_data(unsigned port, unsigned byte) {
  if (platform::VirtualBoardState* b = pageBoard(port))
    platform::storeVirtualByte(b, b->data, static_cast<uint8_t>(byte));
}
// Plugs the board in (it stays until unplugged) or unplugs it.
EMSCRIPTEN_KEEPALIVE void vexa_board_plug(unsigned port, unsigned plugged) {
  if (platform::VirtualBoardState* b = pageBoard(port)) platform::setVirtualPlugged(b, plugged != 0);
}

}
