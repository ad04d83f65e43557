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
  heapInit();
  uint16_t count = argCount();
  printFormatted("%u args\\n", &count);
  for (uint16_t i = 1; i <= count; ++i) {
    HeapBlock arg(argText(i));
    printFormatted("[%s]\\n", arg.text());
  }
  for (;;) {
    uint16_t code = 0;
    HeapBlock line(readLine(&code));
    if (!line) {
      printFormatted("end %u\\n", &code);
      break;
    }
    printFormatted("<%s>\\n", line.text());
  }
  uint32_t free = heapTotalFree();
  printFormatted("free %lu\\n", &free);
  platform::endProgram(platform::exitNormal);
}
