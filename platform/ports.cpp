// The printer-port table and port input and output. Each of LPT1-LPT3 is looked at once, on
// first use: a real parallel port of that number that the host can open is the port; one that
// exists but cannot be used is reported (by the host) and leaves the entry 0; with none, LPT1
// gets its virtual board (made if needed) and LPT2/LPT3 a virtual board only while one is
// plugged in. The ports are released at exit.
#include "platform/ports.h"

#include <cerrno>
#include <string>

#include "platform/host.h"
#include "platform/program.h"
#include "platform/virtualboard.h"

namespace platform {
namespace {

enum class Backend : uint8_t { None, Real, Virtual };

struct PortSlot {
  bool looked;
  Backend backend;
  uint16_t base;
  int handle;                  // Real: the host's
  VirtualBoardState* board;    // Virtual
  bool awaitsBoard;            // None: only a plugged-in virtual board is missing
};

// The module's state: the entries of LPT1-LPT3, each looked at on first use.
struct Ports {
  PortSlot slots[3];
  bool exitHookAdded;
};
Ports ports;

// At exit: real ports are released and closed (later port accesses are ignored); a virtual
// board stays mapped until the process ends, since the board module may hold its bytes, but no
// longer lists us among its users.
void releasePorts() {
  for (PortSlot& slot : ports.slots) {
    if (slot.backend == Backend::Real) {
      host::closeRealPort(slot.handle);
      slot.backend = Backend::None;
    } else if (slot.backend == Backend::Virtual) {
      leaveVirtualBoard(slot.board);
    }
  }
}

// A second program on a virtual board shares it; say with whom.
void reportSharing(const VirtualBoardState* board, unsigned port) {
  BoardUserCopy others[boardUserSlots];
  unsigned count = otherBoardUsers(board, BoardUserKind::program, others, boardUserSlots);
  if (count == 0) return;
  std::string names;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) names += ", ";
    names += std::string(others[i].name[0] ? others[i].name : "a program") + " (pid " +
             std::to_string(others[i].pid) + ")";
  }
  // As every message of the program's own flow: a whole line of a raw terminal too.
  const std::string text = std::string(portName(port)) + " is in use by " + names +
                           " as well; the programs share its board";
  tellStandardError(text.c_str());
}

// True when the port has a real parallel port, usable or not (the host said why not).
bool openReal(PortSlot& slot, unsigned port) {
  const int handle = host::openRealPort(port);
  if (handle == -1) return false;
  if (handle < 0) return true;  // the entry stays 0
  slot.backend = Backend::Real;
  slot.handle = handle;
  slot.base = usualPortBase[port - 1];
  return true;
}

void openVirtual(PortSlot& slot, unsigned port) {
  VirtualBoardState* board = openVirtualBoard(port, port == 1);
  if (!board) {
    if (errno == ENOENT && port != 1) {  // no board set up for LPT2 or LPT3
      slot.awaitsBoard = true;
      return;
    }
    reportUnusableBoard(port, errno);
    return;
  }
  dropEndedUsers(board);  // a panel that was killed holds no plug any more
  if (port != 1 && board->plugged.load(std::memory_order_relaxed) == 0) {
    closeVirtualBoard(board);
    slot.awaitsBoard = true;
    return;
  }
  reportSharing(board, port);
  joinVirtualBoard(board, BoardUserKind::program);
  watchVirtualBoard(board);
  slot.backend = Backend::Virtual;
  slot.board = board;
  slot.base = usualPortBase[port - 1];
}

PortSlot& lookAt(unsigned port) {
  PortSlot& slot = ports.slots[port - 1];
  if (slot.looked) return slot;
  slot.looked = true;
  if (!ports.exitHookAdded) ports.exitHookAdded = addExitHook(releasePorts);
  if (!openReal(slot, port)) openVirtual(slot, port);
  return slot;
}

// The slot whose three registers include the address, or nullptr.
PortSlot* slotAt(uint16_t address, unsigned& offset) {
  for (PortSlot& slot : ports.slots) {
    if (slot.backend != Backend::None && static_cast<uint16_t>(address - slot.base) < 3) {
      offset = static_cast<uint16_t>(address - slot.base);
      return &slot;
    }
  }
  return nullptr;
}

}  // namespace

uint16_t printerPortBase(unsigned port) {
  if (port < 1 || port > 3) return 0;
  return lookAt(port).base;
}

bool portAwaitsVirtualBoard(unsigned port) {
  if (port < 1 || port > 3) return false;
  const PortSlot& slot = lookAt(port);
  return slot.backend == Backend::None && slot.awaitsBoard && host::boardsPluggedByOthers();
}

uint8_t portIn(uint16_t address) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot) return 0xFF;
  if (slot->backend == Backend::Virtual)
    return boardRegister(*slot->board, offset).load(std::memory_order_relaxed);
  return host::realPortIn(slot->handle, offset);
}

PortMapping portMapping(uint16_t address) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot || slot->backend != Backend::Virtual) return {nullptr, nullptr};
  return {&boardRegister(*slot->board, offset), &slot->board->changes};
}

void portOut(uint16_t address, uint8_t value) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot || offset == 1) return;  // the status register is read-only
  if (slot->backend == Backend::Virtual) {
    storeVirtualByte(slot->board, boardRegister(*slot->board, offset), value);
    return;
  }
  host::realPortOut(slot->handle, offset, value);
}

}  // namespace platform
