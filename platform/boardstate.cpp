// A virtual board's state: its image and its operations (see boardstate.h).
#include "platform/boardstate.h"

#include "platform/ports.h"

namespace platform {

BoardRegisters newBoardRegisters(unsigned port) {
  // LPT1's board is always plugged in; the others wait for a panel or --plug.
  const uint8_t plugged = port == 1 ? 1 : 0;
  // With no switch closed the four lines read 1, so the status byte starts as 0x87 | 0x78 = 0xFF.
  return {0, static_cast<uint8_t>(virtualStatusFixed | switchLines(0)), 0, plugged, plugged, 0, 0};
}

BoardRegisters registersOf(const VirtualBoardState& s) {
  // Each field is loaded on its own, so a change made by another program meanwhile may show in
  // some fields and not in others.
  return {s.data.load(std::memory_order_relaxed),
          s.status.load(std::memory_order_relaxed),
          s.control.load(std::memory_order_relaxed),
          s.plugged.load(std::memory_order_relaxed),
          s.pluggedByOption.load(std::memory_order_relaxed),
          s.changes.load(std::memory_order_relaxed),
          s.rebuilds.load(std::memory_order_relaxed)};
}

uint32_t boardHeaderWord(const unsigned char* header, std::size_t offset) {
  const unsigned char* p = header + offset;
  // Assembled byte by byte, so the header needs no alignment: 02 01 00 00 gives 258. The top byte
  // is widened first, as shifting it by 24 could overflow int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A version 1 header's plugged byte stands for both flags; the change is counted, as a rebuild's.
BoardRegisters oldBoardRegisters(const unsigned char* header) {
  const uint8_t plugged = header[offsetof(VirtualBoardState, plugged)];
  return {header[offsetof(VirtualBoardState, data)],
          header[offsetof(VirtualBoardState, status)],
          header[offsetof(VirtualBoardState, control)],
          plugged,
          plugged,
          boardHeaderWord(header, offsetof(VirtualBoardState, changes)) + 1,
          0};
}

void composeBoardImage(VirtualBoardState& out, const BoardRegisters& r) {
  // Byte by byte, as a signal handler may do it: the reserved bytes and the users are zero.
  auto* bytes = reinterpret_cast<volatile unsigned char*>(&out);
  // The volatile writes keep the compiler from turning the loop into a memset call. Zeroing also
  // frees the user entries, since pid 0 marks a free one.
  for (std::size_t i = 0; i < sizeof out; ++i) bytes[i] = 0;
  for (std::size_t i = 0; i < sizeof out.magic; ++i) out.magic[i] = virtualBoardMagic[i];
  out.version = virtualBoardVersion;
  out.data.store(r.data, std::memory_order_relaxed);
  out.status.store(r.status, std::memory_order_relaxed);
  out.control.store(r.control, std::memory_order_relaxed);
  out.plugged.store(r.plugged, std::memory_order_relaxed);
  out.changes.store(r.changes, std::memory_order_relaxed);
  out.size = virtualBoardSize;
  out.rebuilds.store(r.rebuilds, std::memory_order_relaxed);
  out.pluggedByOption.store(r.pluggedByOption, std::memory_order_relaxed);
}

void storeVirtualByte(VirtualBoardState* board, std::atomic<uint8_t>& byte, uint8_t value) {
  // The exchange returns the old byte, so storing an equal value counts nothing. The release order
  // lets a watcher that loads the new count with acquire see the new byte too.
  if (byte.exchange(value, std::memory_order_relaxed) != value)
    board->changes.fetch_add(1, std::memory_order_release);
}

uint8_t virtualSwitches(const VirtualBoardState* board) {
  return switchNibble(board->status.load(std::memory_order_relaxed));
}

void setVirtualSwitches(VirtualBoardState* board, uint8_t nibble) {
  // Replaces all four lines at once, including those another program has just changed; the three
  // functions below touch only the switches named in the nibble.
  storeVirtualByte(board, board->status,
                   static_cast<uint8_t>(virtualStatusFixed | switchLines(nibble)));
}

// A closed switch pulls its line to 0.
void closeVirtualSwitches(VirtualBoardState* board, uint8_t nibble) {
  // Switch s sits on status bit s + 3: nibble 0x5 gives 0x28, and closing those switches takes
  // 0xFF to 0xD7.
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  // The old value tells whether any named line was still 1, that is, open; closing closed switches
  // counts nothing.
  if (board->status.fetch_and(static_cast<uint8_t>(~lines), std::memory_order_relaxed) & lines)
    board->changes.fetch_add(1, std::memory_order_release);
}

void openVirtualSwitches(VirtualBoardState* board, uint8_t nibble) {
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  // The old value is inverted here, because a change means that some named line was 0. The mask
  // also drops the high bits that ~ sets after promotion to int.
  if (~board->status.fetch_or(lines, std::memory_order_relaxed) & lines)
    board->changes.fetch_add(1, std::memory_order_release);
}

void flipVirtualSwitches(VirtualBoardState* board, uint8_t nibble) {
  const uint8_t lines = static_cast<uint8_t>((nibble & 0x0F) << 3);
  board->status.fetch_xor(lines, std::memory_order_relaxed);
  // Flipping a named line always changes it, so only an empty nibble goes uncounted.
  if (lines) board->changes.fetch_add(1, std::memory_order_release);
}

}  // namespace platform
