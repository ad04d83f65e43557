// Virtual lab boards: what stands behind a printer port that has no real parallel port. The
// three port registers of a board (data, status, control) live in a small state file shared by
// memory mapping, so a program's LED write or switch read is one memory access, and another
// program (the lab board panel, tests) can watch the LEDs and set the switches at the same time.
//
// Where: one file per port, lpt1, lpt2 and lpt3, in the folder $XDG_RUNTIME_DIR/vexalab, or
// /tmp/vexalab-<uid> when XDG_RUNTIME_DIR is not set. The folder is created with mode 0700 and
// is used only when it is a real directory (not a symbolic link) owned by the user and closed to
// group and others; the files are opened without following symbolic links and must be regular
// files owned by the user. A new file appears complete (written aside, then linked into place).
//
// File layout (64 bytes, little endian; see VirtualBoardState):
//   0  magic "VEXALPT1"        8  version (32-bit) = 1
//   12 data: the LED byte       13 status: switch lines    14 control     15 plugged (0/1)
//   16 change counter (32-bit): incremented after every change of bytes 12-15
//   20 pid of the program that has the port open (32-bit, 0 = none)
//   24 that program's name, NUL-terminated (16 bytes)       40-63 reserved, 0
// Status bits 3-6 are switches A-D with the board's inverted logic (0 = closed); bits 0-2 and 7
// always read 1 (programs mask them off). A new board has all switches open and all LEDs dark.
// LPT1's board is made on first use and counts as plugged whatever byte 15 says; the boards of
// LPT2 and LPT3 are made by the panel and count only while plugged is 1.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

struct VirtualBoardState {
  char magic[8];
  uint32_t version;
  std::atomic<uint8_t> data;
  std::atomic<uint8_t> status;
  std::atomic<uint8_t> control;
  std::atomic<uint8_t> plugged;
  std::atomic<uint32_t> changes;
  std::atomic<int32_t> ownerPid;
  char ownerName[16];
  uint8_t reserved[24];
};
static_assert(sizeof(VirtualBoardState) == 64, "the file layout is 64 bytes");

constexpr uint8_t virtualStatusFixed = 0x87;  // bits 0-2 and 7, beside the switch lines

// The folder of the state files, made if needed; false (and errno) when it is missing and
// cannot be made, or is not safe to use.
bool virtualBoardFolder(char* buffer, std::size_t size);
// The path of port 1-3's state file; false as virtualBoardFolder.
bool virtualBoardPath(unsigned port, char* buffer, std::size_t size);

// Maps port 1-3's state. With create set, a missing file is made as a new board (plugged);
// otherwise a missing file gives nullptr (errno ENOENT). nullptr (and errno) on any failure,
// including a file that is not a board state file.
VirtualBoardState* openVirtualBoard(unsigned port, bool create);
void closeVirtualBoard(VirtualBoardState* board);

// Says on standard error, after the program's name, why port 1-3's board cannot be used
// (`error` is openVirtualBoard's errno), naming the folder or file at fault.
void reportUnusableBoard(unsigned port, int error);

// Helpers for the panel and tests. The switch nibble has bit s = switch s, 1 = closed.
uint8_t virtualSwitches(const VirtualBoardState* board);
void setVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void setVirtualPlugged(VirtualBoardState* board, bool plugged);
// Stores a register byte, counting the change when the value differs.
void storeVirtualByte(VirtualBoardState* board, std::atomic<uint8_t>& byte, uint8_t value);

}  // namespace platform
