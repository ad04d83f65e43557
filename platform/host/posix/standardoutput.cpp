// A question for standard output that only the system can answer, asked by --help and
// --version (about.cpp) after a failed flush.
#include <errno.h>
#include <unistd.h>

#include "platform/host.h"

namespace platform::host {

int standardOutputError() { return ::write(1, "", 0) < 0 ? errno : 0; }

}  // namespace platform::host
