// Virtual lab boards: what stands behind a printer port that has no real parallel port. The
// three port registers of a board (data, status, control) live in a small state file shared by
// memory mapping, so a program's LED write or switch read is one memory access, and another
// program (the lab board panel, tests) can watch the LEDs and set the switches at the same time.
//
// Where: one file per port, lpt1, lpt2 and lpt3, in the first of these folders that applies:
// $XDG_RUNTIME_DIR/vexalab when XDG_RUNTIME_DIR is set; /run/user/<uid>/vexalab when
// /run/user/<uid> is a folder of the user's own; /tmp/vexalab-<uid> otherwise. The folder is
// created with mode 0700 and is used only when it is a real directory (not a symbolic link)
// owned by the user and closed to group and others; the files are opened without following
// symbolic links and must be regular files owned by the user. A new file appears complete
// (written aside, then linked into place).
//
// File layout (256 bytes, little endian; see VirtualBoardState):
//   0  magic "VEXALPT1"        8  version (32-bit) = 2
//   12 data: the LED byte       13 status: switch lines    14 control     15 plugged (0/1)
//   16 change counter (32-bit): incremented after every change of bytes 12-15 and of the users
//        (VEXDB's G counts the LED changes of about a millisecond at once; the data byte
//        itself changes at once)
//   20 size (32-bit): the length of the file, 256
//   24 rebuild counter (32-bit): incremented whenever a program rebuilds a damaged file
//   28 plugged in by option (0/1): labboard --plug, or a new board of LPT1
//   29-63 reserved, 0
//   64 the users: 8 entries of 24 bytes, each
//        +0 pid (32-bit, 0 = a free entry)   +4 kind: 1 a program that has the port open,
//        2 a panel that holds the board plugged in   +5 reserved   +8 name, NUL-terminated (16)
// Status bits 3-6 are the switch lines (platform/ports.h); bits 0-2 and 7 always read 1
// (programs mask them off). A new board has all switches open and all LEDs dark. LPT1's board
// is made on first use and counts as plugged whatever byte 15 says; the boards of LPT2 and LPT3
// are made by the panel (or --plug) and count only while plugged is 1, which is while a live
// panel is among the users or the board was plugged in by option, and afterwards while a program
// that had the port open while it was plugged still runs. The table lists eight users; beyond
// them a program still counts: every program with the port open holds a shared open-file lock
// of byte 256 (past the end of the file). A file of version 1 (64 bytes, one owner at 20) is
// taken up as version 2 with its registers kept.
//
// Another program may damage the file while a board is mapped (truncate it, copy a file over
// it, remove it or move one over it). A program never crashes on that: with watchVirtualBoard,
// it notices within a tenth of a second, says so once on standard error and carries on with a
// sound board at the same address (rebuilt with the registers as it last saw them, or the file that is at
// the path now). Between the damage and the repair, an access to the mapped bytes that would
// fault reaches a private copy instead.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

enum class BoardUserKind : uint8_t { none = 0, program = 1, panel = 2 };

struct BoardUser {
  std::atomic<int32_t> pid;
  BoardUserKind kind;
  uint8_t reserved[3];
  char name[16];
};
static_assert(sizeof(BoardUser) == 24, "a user entry is 24 bytes");

constexpr unsigned boardUserSlots = 8;
constexpr char virtualBoardMagic[8] = {'V', 'E', 'X', 'A', 'L', 'P', 'T', '1'};
constexpr uint32_t virtualBoardVersion = 2;
constexpr uint32_t virtualBoardSize = 256;

struct VirtualBoardState {
  char magic[8];
  uint32_t version;
  std::atomic<uint8_t> data;
  std::atomic<uint8_t> status;
  std::atomic<uint8_t> control;
  std::atomic<uint8_t> plugged;
  std::atomic<uint32_t> changes;
  uint32_t size;
  std::atomic<uint32_t> rebuilds;
  std::atomic<uint8_t> pluggedByOption;
  uint8_t reserved[35];
  BoardUser users[boardUserSlots];
};
static_assert(sizeof(VirtualBoardState) == virtualBoardSize, "the file layout is 256 bytes");

// The board's register at offset 0-2 from its port's base address: data, status, control.
inline std::atomic<uint8_t>& boardRegister(VirtualBoardState& board, unsigned offset) {
  return offset == 0 ? board.data : offset == 1 ? board.status : board.control;
}

constexpr uint8_t virtualStatusFixed = 0x87;  // bits 0-2 and 7, beside the switch lines

// The folder of the state files, made if needed; false (and errno) when it is missing and
// cannot be made, or is not safe to use.
bool virtualBoardFolder(char* buffer, std::size_t size);
// The path of port 1-3's state file; false as virtualBoardFolder.
bool virtualBoardPath(unsigned port, char* buffer, std::size_t size);

// Maps port 1-3's state. With create set, a missing file is made as a new board; otherwise a
// missing file gives nullptr (errno ENOENT). nullptr (and errno) on any failure, including a
// file that is not a board state file. The mapping stays at its address until closed.
VirtualBoardState* openVirtualBoard(unsigned port, bool create);
// Leaves the users (if joined) and unmaps.
void closeVirtualBoard(VirtualBoardState* board);

// Says on standard error, after the program's name, why port 1-3's board cannot be used
// (`error` is openVirtualBoard's errno), naming the folder or file at fault.
void reportUnusableBoard(unsigned port, int error);

// This process among the board's users, under the file's lock: a program that has the port
// open, or a panel, which keeps the board plugged in while it runs. Joining again changes the
// kind. False when the table is full (the board works all the same). Leaving takes the entry
// out and unplugs the board when nothing holds it plugged any more.
bool joinVirtualBoard(VirtualBoardState* board, BoardUserKind kind);
void leaveVirtualBoard(VirtualBoardState* board);
// Takes out the users whose process has ended (and unplugs as leaving does).
void dropEndedUsers(VirtualBoardState* board);
// The live users of a kind other than this process, copied out; returns their number. Any
// program may have written the names: they come with their control bytes escaped
// (platform/printable.h), ready to be shown.
struct BoardUserCopy {
  int32_t pid;
  char name[64];  // 15 bytes of the table, each escaped to at most 4
};
unsigned otherBoardUsers(const VirtualBoardState* board, BoardUserKind kind, BoardUserCopy* out,
                         unsigned capacity);

// From now on a background thread looks at the board's file ten times a second and
// repairs or re-attaches it as described above. Cheap for the program: the mapped bytes are
// used as before.
void watchVirtualBoard(VirtualBoardState* board);

// Helpers for the panel and tests. The switch nibble has bit s = switch s, 1 = closed. The
// switch changes are atomic read-modify-writes of the status byte, so that two programs that
// change different switches at once both have their way.
uint8_t virtualSwitches(const VirtualBoardState* board);
void setVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void closeVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void openVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void flipVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
// Plugs the board in by option (it stays) or takes that plug away; a running panel still holds
// it plugged.
void setVirtualPlugged(VirtualBoardState* board, bool plugged);
// Stores a register byte, counting the change when the value differs.
void storeVirtualByte(VirtualBoardState* board, std::atomic<uint8_t>& byte, uint8_t value);

}  // namespace platform
