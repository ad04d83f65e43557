// What the engine's tests run under: testIo(), an EngineIo that keeps the engine's text in
// `output` as VEXDB's console would show it (PUT's "Output: " line; GET's prompt and an empty
// line read, the value 0000), reads the switches from `switchesAt` (all open when unset) and
// keeps the LED bytes reported in `ledsShown`. Quiet also sends the library's output (the
// unassembler's listing) to `output`, and puts everything back afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "vexdb/engine.h"
#include "vexdb/engineio.h"

namespace vexdb::enginetest {

inline std::string output;
inline std::vector<uint8_t> ledsShown;
inline uint8_t (*switchesAt)(uint32_t executed) = nullptr;

inline void capture(uint8_t c) { output.push_back(static_cast<char>(c)); }

inline const EngineIo& testIo() {
  static const EngineIo io = [] {
    EngineIo t;
    t.write = [](void*, const char* text, unsigned length) { output.append(text, length); };
    t.switches = [](void*, uint32_t executed) -> uint8_t {
      return switchesAt ? switchesAt(executed) : 0;
    };
    t.leds = [](void*, uint8_t leds) { ledsShown.push_back(leds); };
    t.poll = [](void*) -> uint32_t { return 1000; };
    t.get = [](void*) -> int32_t {
      output += "Input value: \r\n";
      return 0;
    };
    t.put = [](void*, uint16_t value) {
      static const char digits[] = "0123456789ABCDEF";
      output += "Output: ";
      for (int shift = 12; shift >= 0; shift -= 4) output += digits[(value >> shift) & 0xF];
      output += "\r\n";
    };
    return t;
  }();
  return io;
}

struct Quiet {
  Quiet() {
    static const bool heapReady = (lib::heapInit(), true);
    (void)heapReady;
    output.clear();
    ledsShown.clear();
    switchesAt = nullptr;
    lib::setOutputRoutine({capture});
  }
  ~Quiet() {
    lib::setOutputRoutine(lib::dosOutput);
    switchesAt = nullptr;
    usePortableDispatch(false);
  }
};

inline uint16_t w(unsigned v) { return static_cast<uint16_t>(v); }

}  // namespace vexdb::enginetest
