// Virtual lab boards: the users and the plugging, over the host that keeps the boards (see
// virtualboard.h). Every change of the users is made while the host holds the board against the
// changes of other processes (host::lockBoard), and the boards this process joined are
// remembered, so that the host can put it back among the users of a board it repaired.
#include "platform/virtualboard.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/printable.h"
#include "platform/program.h"
#include "platform/session.h"

namespace platform {
namespace {

constexpr unsigned maxJoinedBoards = 16;

struct Joined {
  VirtualBoardState* board;
  BoardUserKind kind;
};

// The module's state, used only while the host holds the board.
struct Boards {
  Joined joined[maxJoinedBoards];
};
Boards boards;

class BoardHold {
 public:
  explicit BoardHold(VirtualBoardState* board) : board_(board) { host::lockBoard(board_); }
  ~BoardHold() { host::unlockBoard(board_); }
  BoardHold(const BoardHold&) = delete;
  BoardHold& operator=(const BoardHold&) = delete;

 private:
  VirtualBoardState* board_;
};

Joined* joinedEntry(const VirtualBoardState* board) {
  for (Joined& j : boards.joined)
    if (j.board == board) return &j;
  return nullptr;
}

void remember(VirtualBoardState* board, BoardUserKind kind) {
  Joined* entry = joinedEntry(board);
  if (entry == nullptr) entry = joinedEntry(nullptr);
  if (entry == nullptr) return;  // a 17th board: not put back after a repair
  entry->board = kind == BoardUserKind::none ? nullptr : board;
  entry->kind = kind;
}

BoardUserKind joinedKind(const VirtualBoardState* board) {
  const Joined* entry = joinedEntry(board);
  return entry != nullptr ? entry->kind : BoardUserKind::none;
}

// This process holds the board as a program, or another process does (whether the table lists
// it or not: the table has room for eight).
bool programsHold(VirtualBoardState* s) {
  return joinedKind(s) == BoardUserKind::program || host::othersHoldBoardAsPrograms(s);
}

// plugged follows its holders: the option, a live panel among the users, or, once it is plugged
// in, a program that has the port open: a panel that ends is not to pull the board from under
// that program, so the board stays until the program ends too. Taking the option away
// (--unplug) is meant: `unplugging` lets the programs go without their board.
void settlePlugged(VirtualBoardState* s, bool unplugging = false) {
  const bool wasPlugged = !unplugging && s->plugged.load(std::memory_order_relaxed) != 0;
  bool plugged = s->pluggedByOption.load(std::memory_order_relaxed) != 0;
  for (const BoardUser& u : s->users) {
    if (u.pid.load(std::memory_order_acquire) <= 0) continue;
    if (u.kind == BoardUserKind::panel || (wasPlugged && u.kind == BoardUserKind::program))
      plugged = true;
  }
  if (!plugged && wasPlugged && programsHold(s)) plugged = true;
  storeVirtualByte(s, s->plugged, plugged ? 1 : 0);
}

bool dropEndedLocked(VirtualBoardState* s) {
  bool dropped = false;
  for (BoardUser& u : s->users) {
    int32_t pid = u.pid.load(std::memory_order_acquire);
    if (pid > 0 && host::processEnded(pid)) {
      u.pid.store(0, std::memory_order_release);
      dropped = true;
    }
  }
  return dropped;
}

BoardUser* ourEntry(VirtualBoardState* s) {
  const int32_t us = host::processId();
  for (BoardUser& u : s->users)
    if (u.pid.load(std::memory_order_acquire) == us) return &u;
  return nullptr;
}

bool joinLocked(VirtualBoardState* s, BoardUserKind kind) {
  host::holdBoardAsProgram(s, kind == BoardUserKind::program);
  BoardUser* entry = ourEntry(s);
  if (!entry) {
    for (int attempt = 0; attempt < 2 && !entry; ++attempt) {
      for (BoardUser& u : s->users) {
        if (u.pid.load(std::memory_order_acquire) == 0) {
          entry = &u;
          break;
        }
      }
      if (!entry && !dropEndedLocked(s)) break;
    }
  }
  if (!entry) {
    settlePlugged(s);
    return false;
  }
  entry->pid.store(0, std::memory_order_release);  // hidden while it is filled in
  entry->kind = kind;
  std::memset(entry->name, 0, sizeof entry->name);
  std::strncpy(entry->name, programName(), sizeof entry->name - 1);
  entry->pid.store(host::processId(), std::memory_order_release);
  s->changes.fetch_add(1, std::memory_order_release);
  settlePlugged(s);
  return true;
}

void leaveLocked(VirtualBoardState* s) {
  host::holdBoardAsProgram(s, false);
  bool left = false;
  while (BoardUser* entry = ourEntry(s)) {
    entry->pid.store(0, std::memory_order_release);
    left = true;
  }
  if (left) s->changes.fetch_add(1, std::memory_order_release);
  settlePlugged(s);
}

}  // namespace

VirtualBoardState* openVirtualBoard(unsigned port, bool create) {
  return host::attachBoard(port, create);
}

void closeVirtualBoard(VirtualBoardState* board) {
  if (!board) return;
  {
    BoardHold hold(board);
    if (joinedKind(board) != BoardUserKind::none) {
      remember(board, BoardUserKind::none);
      leaveLocked(board);
    }
  }
  host::detachBoard(board);
}

bool joinVirtualBoard(VirtualBoardState* board, BoardUserKind kind) {
  BoardHold hold(board);
  remember(board, kind);
  return joinLocked(board, kind);
}

void leaveVirtualBoard(VirtualBoardState* board) {
  BoardHold hold(board);
  remember(board, BoardUserKind::none);
  leaveLocked(board);
}

void dropEndedUsers(VirtualBoardState* board) {
  BoardHold hold(board);
  if (dropEndedLocked(board)) board->changes.fetch_add(1, std::memory_order_release);
  // Settled whether or not an entry went: a program beyond the table that was killed leaves no
  // entry, only its hold, which the host let go of when it ended.
  settlePlugged(board);
}

unsigned otherBoardUsers(const VirtualBoardState* board, BoardUserKind kind, BoardUserCopy* out,
                         unsigned capacity) {
  const int32_t us = host::processId();
  unsigned count = 0;
  for (const BoardUser& u : board->users) {
    int32_t pid = u.pid.load(std::memory_order_acquire);
    if (pid <= 0 || pid == us || u.kind != kind || count == capacity) continue;
    out[count].pid = pid;
    std::size_t length = 0;
    while (length < sizeof u.name - 1 && u.name[length] != 0) ++length;
    const std::string shown = printableText(std::string_view(u.name, length));
    std::memcpy(out[count].name, shown.c_str(), shown.size() + 1);
    ++count;
  }
  return count;
}

void watchVirtualBoard(VirtualBoardState* board) { host::watchBoard(board); }

void setVirtualPlugged(VirtualBoardState* board, bool plugged) {
  BoardHold hold(board);
  board->pluggedByOption.store(plugged ? 1 : 0, std::memory_order_relaxed);
  settlePlugged(board, !plugged);
}

void session::rejoinVirtualBoard(VirtualBoardState* board) {
  BoardHold hold(board);
  const BoardUserKind kind = joinedKind(board);
  if (kind != BoardUserKind::none && !ourEntry(board)) joinLocked(board, kind);
}

}  // namespace platform
