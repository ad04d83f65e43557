// The page's board panel reads and changes the program's boards through these functions, which
// the module exports, between two turns of the program; port is 1-3 (anything else reads 0 and
// changes nothing). The boards are the in-process ones (host/inprocess/boards.h).
#include <emscripten.h>

#include "platform/host/inprocess/boards.h"
#include "platform/virtualboard.h"

namespace {

platform::VirtualBoardState* pageBoard(unsigned port) {
  return port >= 1 && port <= 3 ? &platform::inprocess::board(port) : nullptr;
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
