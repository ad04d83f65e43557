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
    std::memcpy(b.magic, virtualBoardMagic, sizeof virtualBoardMagic);
    b.version = virtualBoardVersion;
    b.size = virtualBoardSize;
    b.data.store(0);
    b.status.store(virtualStatusFixed | switchLines(0));
    b.control.store(0);
    b.plugged.store(port == 1 ? 1 : 0);
    b.pluggedByOption.store(port == 1 ? 1 : 0);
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

void storeVirtualByte(VirtualBoardState* b, std::atomic<uint8_t>& byte, uint8_t value) {
  if (byte.exchange(value, std::memory_order_relaxed) != value)
    b->changes.fetch_add(1, std::memory_order_release);
}

uint8_t virtualSwitches(const VirtualBoardState* b) {
  return switchNibble(b->status.load(std::memory_order_relaxed));
}

void setVirtualSwitches(VirtualBoardState* b, uint8_t nibble) {
  storeVirtualByte(b, b->status, static_cast<uint8_t>(virtualStatusFixed | switchLines(nibble)));
}

void closeVirtualSwitches(VirtualBoardState* b, uint8_t nibble) {
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  storeVirtualByte(b, b->status, static_cast<uint8_t>(b->status.load() & ~lines));
}

void openVirtualSwitches(VirtualBoardState* b, uint8_t nibble) {
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  storeVirtualByte(b, b->status, static_cast<uint8_t>(b->status.load() | lines));
}

void flipVirtualSwitches(VirtualBoardState* b, uint8_t nibble) {
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  storeVirtualByte(b, b->status, static_cast<uint8_t>(b->status.load() ^ lines));
}

void setVirtualPlugged(VirtualBoardState* b, bool plugged) {
  b->pluggedByOption.store(plugged ? 1 : 0, std::memory_order_relaxed);
  storeVirtualByte(b, b->plugged, plugged ? 1 : 0);
}

}  // namespace platform

extern "C" {

// The page's panel: the address of port 1-3's board in the program's memory (0 for no port).
EMSCRIPTEN_KEEPALIVE platform::VirtualBoardState* vexa_board(unsigned port) {
  return port >= 1 && port <= 3 ? &platform::board(port) : nullptr;
}

}
