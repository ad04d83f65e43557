// Virtual boards in the program's own memory (see boards.h): the host's board calls for a host
// without shared state files.
#include "platform/host/inprocess/boards.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/ports.h"
#include "platform/program.h"
#include "platform/virtualboard.h"

namespace platform {
namespace {

// The one program of the host is listed under this number.
constexpr int32_t ourProcess = 1;

// The module's state: the boards of LPT1-LPT3, each made on first use.
struct Boards {
  VirtualBoardState boards[3];
  bool made[3];
};
Boards table;

}  // namespace

namespace inprocess {

VirtualBoardState& board(unsigned port) {
  VirtualBoardState& b = table.boards[port - 1];
  if (!table.made[port - 1]) {
    table.made[port - 1] = true;
    composeBoardImage(b, newBoardRegisters(port));
  }
  return b;
}

}  // namespace inprocess

namespace host {

// Every port has its board here; `create` has nothing to make.
VirtualBoardState* attachBoard(unsigned port, bool) {
  if (port < 1 || port > 3) {
    errno = EINVAL;
    return nullptr;
  }
  return &inprocess::board(port);
}

void detachBoard(VirtualBoardState*) {}

// No other process changes the users.
void lockBoard(VirtualBoardState*) {}
void unlockBoard(VirtualBoardState*) {}

// No other process holds them.
void holdBoardAsProgram(VirtualBoardState*, bool) {}
bool othersHoldBoardAsPrograms(VirtualBoardState*) { return false; }

// Nothing else can damage the boards.
void watchBoard(VirtualBoardState*) {}

int32_t processId() { return ourProcess; }
bool processEnded(int32_t pid) { return pid != ourProcess; }

}  // namespace host

bool virtualBoardFolder(char* buffer, std::size_t size) {
  if (std::snprintf(buffer, size, "/boards") >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool virtualBoardPath(unsigned port, char* buffer, std::size_t size) {
  if (port < 1 || port > 3) {
    errno = EINVAL;
    return false;
  }
  if (std::snprintf(buffer, size, "/boards/lpt%u", port) >= static_cast<int>(size)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Every board can be used here; a wrong port number is all that can fail.
void reportUnusableBoard(unsigned port, int error) {
  std::fprintf(stderr, "%s: cannot use the virtual board of %s: %s\n", programName(),
               portName(port), std::strerror(error));
}

}  // namespace platform
