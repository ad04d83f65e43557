// The state of a virtual lab board: the layout of its state file, written once. A host maps the
// file (or keeps the same bytes in memory) as one VirtualBoardState; the image of a new or
// rebuilt board is composed from the struct, and every reader outside C++ (the page through the
// functions its module exports, tests/board/vboard.py, the tables of the README and labboard(1))
// is checked against it.
//
//   VirtualBoardState image;
//   composeBoardImage(image, newBoardRegisters(port));   // a new board, ready to be written
//
// 256 bytes, little endian. Version 1 files (64 bytes) share the header up to `changes` and held
// one owner's pid at 20; they are taken up as version 2 with their registers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform {

enum class BoardUserKind : uint8_t { none = 0, program = 1, panel = 2 };

// A process among the board's users; pid 0 is a free entry.
struct BoardUser {
  std::atomic<int32_t> pid;
  BoardUserKind kind;
  uint8_t reserved[3];
  char name[16];  // the program's name, NUL-terminated
};

constexpr unsigned boardUserSlots = 8;
constexpr char virtualBoardMagic[8] = {'V', 'E', 'X', 'A', 'L', 'P', 'T', '1'};
constexpr uint32_t virtualBoardVersion = 2;
constexpr uint32_t oldBoardVersion = 1;
constexpr uint32_t virtualBoardSize = 256;
constexpr uint32_t oldBoardSize = 64;
constexpr uint32_t boardHeaderSize = 64;  // what comes before the users

// Status bits 0-2 and 7 beside the switch lines (platform/ports.h); they always read 1.
constexpr uint8_t virtualStatusFixed = 0x87;

struct VirtualBoardState {
  char magic[8];                    // "VEXALPT1"
  uint32_t version;                 // virtualBoardVersion
  std::atomic<uint8_t> data;        // the data register: the LED byte
  std::atomic<uint8_t> status;      // the status register: the switch lines, 0 = closed
  std::atomic<uint8_t> control;     // the control register
  std::atomic<uint8_t> plugged;     // 0/1: the port has this board
  std::atomic<uint32_t> changes;    // counted after each change of data-plugged or the users
  uint32_t size;                    // the length of the file
  std::atomic<uint32_t> rebuilds;   // counted whenever a program rebuilds a damaged file
  std::atomic<uint8_t> pluggedByOption;  // 0/1: labboard --plug, or a new board of LPT1
  uint8_t reserved[35];             // 0
  BoardUser users[boardUserSlots];
};

// The layout, byte by byte; the tables of the README and labboard(1) and tests/board/vboard.py
// are checked against these by a test.
static_assert(std::is_standard_layout_v<VirtualBoardState>);
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1);
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4);
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);
static_assert(offsetof(VirtualBoardState, magic) == 0);
static_assert(offsetof(VirtualBoardState, version) == 8);
static_assert(offsetof(VirtualBoardState, data) == 12);
static_assert(offsetof(VirtualBoardState, status) == 13);
static_assert(offsetof(VirtualBoardState, control) == 14);
static_assert(offsetof(VirtualBoardState, plugged) == 15);
static_assert(offsetof(VirtualBoardState, changes) == 16);
static_assert(offsetof(VirtualBoardState, size) == 20);
static_assert(offsetof(VirtualBoardState, rebuilds) == 24);
static_assert(offsetof(VirtualBoardState, pluggedByOption) == 28);
static_assert(offsetof(VirtualBoardState, reserved) == 29);
static_assert(offsetof(VirtualBoardState, users) == boardHeaderSize);
static_assert(offsetof(BoardUser, pid) == 0);
static_assert(offsetof(BoardUser, kind) == 4);
static_assert(offsetof(BoardUser, reserved) == 5);
static_assert(offsetof(BoardUser, name) == 8);
static_assert(sizeof(BoardUser) == 24);
static_assert(sizeof(VirtualBoardState) == virtualBoardSize);

// The board's register at offset 0-2 from its port's base address: data, status, control.
inline std::atomic<uint8_t>& boardRegister(VirtualBoardState& board, unsigned offset) {
  return offset == 0 ? board.data : offset == 1 ? board.status : board.control;
}

// What a board's image is composed from: its registers and counters (no users).
struct BoardRegisters {
  uint8_t data, status, control, plugged, pluggedByOption;
  uint32_t changes, rebuilds;
};

// A new board: all switches open, all LEDs dark; LPT1's is plugged in (by option, so it stays).
BoardRegisters newBoardRegisters(unsigned port);
// The registers and counters of a board as they are.
BoardRegisters registersOf(const VirtualBoardState& board);
// The registers of a version 1 header (at least the bytes up to `size`), its change counted.
BoardRegisters oldBoardRegisters(const unsigned char* header);
// Writes the whole image of a board over `out`: every byte, the header from `registers`, the
// users free. Plain stores only, so a signal handler may compose a board in place.
void composeBoardImage(VirtualBoardState& out, const BoardRegisters& registers);

// The board operations, the same on every host. The switch nibble has bit s = switch s,
// 1 = closed. Every change is one atomic read-modify-write of its byte, counted in `changes`
// when the byte changed, so that two programs that change different switches at once both have
// their way and a watcher waiting on the counter sees every change.
void storeVirtualByte(VirtualBoardState* board, std::atomic<uint8_t>& byte, uint8_t value);
uint8_t virtualSwitches(const VirtualBoardState* board);
void setVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void closeVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void openVirtualSwitches(VirtualBoardState* board, uint8_t nibble);
void flipVirtualSwitches(VirtualBoardState* board, uint8_t nibble);

// A 32-bit field of a file's header, read from its bytes (the header as read from the file,
// before it is known to be a board).
uint32_t boardHeaderWord(const unsigned char* header, std::size_t offset);

}  // namespace platform
