// Measures GATELAB's delay: the calibrated loop count on this machine (and whether a tick's
// iterations fit in 16 bits) and the real length of delay steps. Prints the figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "board/board.h"
#include "gatelab/simulation.h"
#include "platform/ports.h"
#include "platform/tick.h"

int main() {
  char folder[] = "/tmp/gatelab-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const uint16_t base = boardio::findBaseAddress(1);
  boardio::openBoard(base, true);

  // How many iterations a tick really holds, counted without the 16-bit wrap.
  platform::waitForTickChange(platform::tickCount());
  const uint16_t start = platform::tickCount();
  uint64_t full = 0;
  while (platform::tickCount() == start) ++full;
  const uint16_t count = gatelab::calibrateDelay(base);
  // The same loop counted in 64 bits: what the 16-bit count wrapped from.
  platform::waitForTickChange(platform::tickCount());
  const uint16_t again = platform::tickCount();
  uint64_t wide = 0;
  do {
    for (int i = 0; i < 4; ++i) static_cast<void>(platform::portIn(base));
    ++wide;
  } while (platform::tickCount() == again);
  std::printf("loop count: %u; iterations in a tick: %llu%s; tick reads alone: %llu\n", count,
              static_cast<unsigned long long>(wide), wide > 65535 ? " (wrapped)" : "",
              static_cast<unsigned long long>(full));

  using Clock = std::chrono::steady_clock;
  double shortest = 1e9, longest = 0, total = 0;
  const int steps = 8;
  for (int i = 0; i < steps; ++i) {
    const auto t0 = Clock::now();
    gatelab::delayStep();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    shortest = seconds < shortest ? seconds : shortest;
    longest = seconds > longest ? seconds : longest;
    total += seconds;
  }
  std::printf("delay step: mean %.3f s, shortest %.3f s, longest %.3f s (four ticks: 0.220 s)\n",
              total / steps, shortest, longest);
  std::printf("clock pulse animation (four steps): about %.2f s\n", 4 * total / steps);
  const auto t0 = Clock::now();
  for (uint16_t i = 0; i != count; ++i) {
    for (int k = 0; k < 4; ++k) static_cast<void>(platform::portIn(base));
  }
  std::printf("one run of the loop count: %.4f s (a tick: 0.0549 s)\n",
              std::chrono::duration<double>(Clock::now() - t0).count());
  // The board's watcher may be making the folder again meanwhile: a failure is no reason to
  // end in an exception after the figures are out.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
