// Shows what the library reads on the real platform: the command-line arguments, then every
// line of the standard input (echoed as readLine echoes it), then how reading ended and how much
// of the heap is free again.
#include "lib/heap.h"
#include "lib/args.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  lib::heapInit();
  uint16_t count = lib::argCount();
  lib::printFormatted("%u args\\n", &count);
  for (uint16_t i = 1; i <= count; ++i) {
    lib::HeapBlock arg(lib::argText(i));
    lib::printFormatted("[%s]\\n", arg.text());
  }
  for (;;) {
    uint16_t code = 0;
    lib::HeapBlock line(lib::readLine(&code));
    if (!line) {
      lib::printFormatted("end %u\\n", &code);
      break;
    }
    lib::printFormatted("<%s>\\n", line.text());
  }
  uint32_t free = lib::heapTotalFree();
  lib::printFormatted("free %lu\\n", &free);
  platform::endProgram(platform::exitNormal);
}
