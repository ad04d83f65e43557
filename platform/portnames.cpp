// The port names of ports.h, shared by every backend of the platform.
#include "platform/ports.h"

namespace platform {

const char* portName(unsigned port) {
  static const char* const names[] = {"LPT1", "LPT2", "LPT3"};
  return port >= 1 && port <= 3 ? names[port - 1] : "LPT?";
}

unsigned portFromName(const char* text) {
  for (unsigned port = 1; port <= 3; ++port) {
    const char* name = portName(port);
    unsigned i = 0;
    while (name[i] != 0 && text[i] == name[i]) ++i;
    if (name[i] == 0 && (text[i] == 0 || (text[i] == ':' && text[i + 1] == 0))) return port;
  }
  return 0;
}

}  // namespace platform
