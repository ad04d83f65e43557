// What the engine's tests run under: output captured in `output`, GET reading empty lines (the
// value 0000), and the instruction limit back to none afterwards.
#pragma once
#include <cstdint>
#include <string>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "vexdb/engine.h"

namespace enginetest {

inline std::string output;
inline void capture(uint8_t c) { output.push_back(static_cast<char>(c)); }
inline InputResult emptyLines() { return {'\r', true, false, 0}; }

struct Quiet {
  Quiet() {
    static const bool heapReady = (heapInit(), true);  // GET reads its line into a heap block
    (void)heapReady;
    output.clear();
    setOutputRoutine({capture});
    setInputRoutine({emptyLines});
  }
  ~Quiet() {
    setOutputRoutine(dosOutput);
    setInputRoutine(standardInput);
    runInstructionLimit = 0;
  }
};

inline uint16_t w(unsigned v) { return static_cast<uint16_t>(v); }

}  // namespace enginetest
