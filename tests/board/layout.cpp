// Prints the layout of a virtual board's state file as the struct defines it, for
// layout_test.py, which holds the README's and labboard(1)'s tables and tests/board/vboard.py to
// it. One line a field ("field <name> <offset> <size>", "user <name> <offset> <size>" for the
// fields of a user entry) and a line a constant ("constant <name> <value>").
#include <cstddef>
#include <cstdio>

#include "platform/boardstate.h"
#include "platform/ports.h"

namespace {

using platform::BoardUser;
using platform::VirtualBoardState;

#define FIELD(kind, type, member) \
  std::printf("%s %s %zu %zu\n", kind, #member, offsetof(type, member), sizeof(type::member))

}  // namespace

int main() {
  FIELD("field", VirtualBoardState, magic);
  FIELD("field", VirtualBoardState, version);
  FIELD("field", VirtualBoardState, data);
  FIELD("field", VirtualBoardState, status);
  FIELD("field", VirtualBoardState, control);
  FIELD("field", VirtualBoardState, plugged);
  FIELD("field", VirtualBoardState, changes);
  FIELD("field", VirtualBoardState, size);
  FIELD("field", VirtualBoardState, rebuilds);
  FIELD("field", VirtualBoardState, pluggedByOption);
  FIELD("field", VirtualBoardState, reserved);
  FIELD("field", VirtualBoardState, users);
  FIELD("user", BoardUser, pid);
  FIELD("user", BoardUser, kind);
  FIELD("user", BoardUser, reserved);
  FIELD("user", BoardUser, name);
  std::printf("constant magic %.8s\n", platform::virtualBoardMagic);
  std::printf("constant version %u\n", unsigned(platform::virtualBoardVersion));
  std::printf("constant oldVersion %u\n", unsigned(platform::oldBoardVersion));
  std::printf("constant size %u\n", unsigned(platform::virtualBoardSize));
  std::printf("constant oldSize %u\n", unsigned(platform::oldBoardSize));
  std::printf("constant userSize %zu\n", sizeof(BoardUser));
  std::printf("constant userSlots %u\n", platform::boardUserSlots);
  std::printf("constant statusFixed %u\n", unsigned(platform::virtualStatusFixed));
  std::printf("constant switchLines %u\n", unsigned(platform::switchLinesMask));
  std::printf("constant program %u\n", unsigned(platform::BoardUserKind::program));
  std::printf("constant panel %u\n", unsigned(platform::BoardUserKind::panel));
  return 0;
}
