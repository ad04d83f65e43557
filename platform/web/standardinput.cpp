// Standard input (DOS handle 0) in the browser: the page's terminal, a character device.
#include "platform/breaks.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/session.h"
#include "platform/web/bridge.h"

namespace platform {

bool standardInputIsDevice() { return session::handles().stdinDevice; }

ByteRead readStandardInputByte() {
  display::flush();
  session::present();
  session::serviceSignals();
  breaks::checkAtInput();
  return {ByteRead::Byte, web::readTerminalByte(), 0};
}

}  // namespace platform
