// GATELAB's ends.
#include "gatelab/ending.h"

#include "board/board.h"
#include "gatelab/textscreen.h"
#include "lib/output.h"
#include "platform/program.h"

namespace gatelab {

void endNormally() {
  clearScreen();
  boardio::writeLeds(0);
  platform::endProgram(platform::exitNormal);
}

void endAtInputEnd() { endWithMessage("\r\nInput ended before the session was complete.\r\n"); }

void endWithMessage(const char* message) {
  // The clearing comes before the printing, since the other order would wipe the message.
  // endProgram stays last because nothing after it would run.
  clearScreen();
  lib::printMessage(message);
  boardio::writeLeds(0);
  platform::endProgram(1);
}

}  // namespace gatelab
