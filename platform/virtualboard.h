// Virtual lab boards: what stands behind a printer port that has no real parallel port. The
// three port registers of a board (data, status, control) live in a small state file shared by
// memory mapping, so a program's LED write or switch read is one memory access, and another
// program (the lab board panel, tests) can watch the LEDs and set the switches at the same time.
// The host keeps the boards (platform/host.h): the files below are the Linux host's; the browser
// and the memory host keep the same state in the program's memory (host/inprocess/boards.h),
// where the page's panel or the test reaches it.
//
// Where: one file per port, lpt1, lpt2 and lpt3, in the first of these folders that applies:
// $XDG_RUNTIME_DIR/vexalab when XDG_RUNTIME_DIR is set; /run/user/<uid>/vexalab when
// /run/user/<uid> is a folder of the user's own; /tmp/vexalab-<uid> otherwise. The folder is
// created with mode 0700 and is used only when it is a real directory (not a symbolic link)
// owned by the user and closed to group and others; the files are opened without following
// symbolic links and must be regular files owned by the user. A new file appears complete
// (written aside, then linked into place).
//
// The file's layout is VirtualBoardState (boardstate.h). A new board has all switches open and
// all LEDs dark. LPT1's board is made on first use and counts as plugged whatever its plugged
// byte says; the boards of LPT2 and LPT3 are made by the panel (or --plug) and count only while
// plugged is 1, which is while a live panel is among the users or the board was plugged in by
// option, and afterwards while a program that had the port open while it was plugged still
// runs. The table lists eight users; beyond them a program still counts: every program with the
// port open holds a shared open-file lock of byte 256 (past the end of the file). A file of
// version 1 is taken up as version 2 with its registers kept.
//
// Another program may damage the file while a board is mapped (truncate it, copy a file over it,
// remove it or move one over it). A program never crashes on that: with watchVirtualBoard, it
// notices within a tenth of a second, says so once on standard error and carries on with a sound
// board at the same address (rebuilt with the registers as it last saw them, or the file that is at
// the path now). Between the damage and the repair, an access to the mapped bytes that would fault
// reaches a private copy instead.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/boardstate.h"

namespace platform {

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
// Takes out the users whose process has ended, and unplugs the board, as leaving does, when
// nothing holds it plugged any more (a program killed beyond the table leaves only its hold).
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

// Starts a background thread that looks at the board's file ten times a second and repairs or
// re-attaches it as described above. Cheap for the program: its accesses stay plain accesses
// of the mapped bytes.
void watchVirtualBoard(VirtualBoardState* board);

// Plugs the board in by option (it stays) or takes that plug away; a running panel still holds
// it plugged.
void setVirtualPlugged(VirtualBoardState* board, bool plugged);

}  // namespace platform
