// Measures GATELAB's delay: the calibrated loop count on this machine (and whether a tick's
// iterations fit in 16 bits) and the real length of delay steps. Prints the figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "gatelab/simulation.h"
#include "platform/tick.h"

int main() {
  char folder[] = "/tmp/gatelab-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const uint16_t base = findBaseAddress(1);
  openBoard(base, true);

  // How many iterations a tick really holds, counted without the 16-bit wrap.
  platform::waitForTickChange(platform::tickCount());
  const uint16_t start = platform::tickCount();
  uint64_t full = 0;
  while (platform::tickCount() == start) ++full;
  const uint16_t count = calibrateDelay(base);
  std::printf("loop count: %u (tick reads alone per tick: %llu)\n", count,
              static_cast<unsigned long long>(full));

  using Clock = std::chrono::steady_clock;
  double shortest = 1e9, longest = 0, total = 0;
  const int steps = 8;
  for (int i = 0; i < steps; ++i) {
    const auto t0 = Clock::now();
    delayStep();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    shortest = seconds < shortest ? seconds : shortest;
    longest = seconds > longest ? seconds : longest;
    total += seconds;
  }
  std::printf("delay step: mean %.3f s, shortest %.3f s, longest %.3f s (four ticks: 0.220 s)\n",
              total / steps, shortest, longest);
  std::printf("clock pulse animation (four steps): about %.2f s\n", 4 * total / steps);
  return 0;
}
