// The printer-port table and port input and output in the browser: behind each port stands the
// page's virtual board for it. LPT1's board is always there; LPT2's and LPT3's only while the
// page has plugged them in when the port is first used, as on Linux.
#include "platform/ports.h"

#include <cstring>

#include "platform/program.h"
#include "platform/virtualboard.h"

namespace platform {
namespace {

struct PortSlot {
  bool looked;
  uint16_t base;
  VirtualBoardState* board;
};

PortSlot slots[3];

PortSlot& lookAt(unsigned port) {
  PortSlot& slot = slots[port - 1];
  if (slot.looked) return slot;
  slot.looked = true;
  VirtualBoardState* board = openVirtualBoard(port, port == 1);
  if (board == nullptr) return slot;
  if (port != 1 && board->plugged.load(std::memory_order_relaxed) == 0) return slot;
  joinVirtualBoard(board, BoardUserKind::program);
  slot.board = board;
  slot.base = usualPortBase[port - 1];
  return slot;
}

PortSlot* slotAt(uint16_t address, unsigned& offset) {
  for (PortSlot& slot : slots) {
    if (slot.board != nullptr && static_cast<uint16_t>(address - slot.base) < 3) {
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

// The page plugs its boards in itself; there is no panel to start.
bool portAwaitsVirtualBoard(unsigned) { return false; }

uint8_t portIn(uint16_t address) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot) return 0xFF;
  return boardRegister(*slot->board, offset).load(std::memory_order_relaxed);
}

PortMapping portMapping(uint16_t address) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot) return {nullptr, nullptr};
  return {&boardRegister(*slot->board, offset), &slot->board->changes};
}

void portOut(uint16_t address, uint8_t value) {
  unsigned offset = 0;
  PortSlot* slot = slotAt(address, offset);
  if (!slot || offset == 1) return;  // the status register is read-only
  storeVirtualByte(slot->board, boardRegister(*slot->board, offset), value);
}

}  // namespace platform
