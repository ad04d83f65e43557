// Virtual boards kept in the program's own memory, for the hosts where no other process can see
// them (the browser page, where the page's panel reaches them through the module's exports; the
// memory host of the tests). Each of the three ports has its board, made on first use as a new
// board; this process is the only user there is, with process id 1.
//
//   platform::VirtualBoardState& lpt2 = platform::inprocess::board(2);
#pragma once
#include "platform/boardstate.h"

namespace platform::inprocess {

// Port 1-3's board, made on first use.
VirtualBoardState& board(unsigned port);

}  // namespace platform::inprocess
