#include "platform/tickrate.h"

namespace platform::tickrate {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t timerHz = 1193182;                  // the PC timer's input clock
constexpr uint64_t nsPerTickScaled = 65536000000000;  // 65536 * 1e9: ns per tick times timerHz

}  // namespace

uint64_t ticksAt(uint64_t ns) {
  Wide scaled = (Wide(ns) * timerHz) >> 16;  // 65536 * 1e9 = 2^16 * 1e9
  if ((scaled >> 64) == 0) return uint64_t(scaled) / 1'000'000'000u;  // no 128-bit division
  return uint64_t(scaled / 1'000'000'000u);
}

uint64_t tickStart(uint64_t n) {
  return uint64_t((Wide(n) * nsPerTickScaled + timerHz - 1) / timerHz);
}

}  // namespace platform::tickrate
