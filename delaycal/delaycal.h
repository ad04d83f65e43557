// DELAYCAL's calibration and delay: a busy loop timed against the timer tick.
//
// calibrate() counts how many loop iterations fit into one tick (modulo 65536); delayTick() then
// runs that many, which takes one tick on the machine where the calibration ran. runDelayCal()
// is the whole program between start and end: its messages go through the library's output
// routine and its key wait through the library's input routine, so a test can capture both and
// drive the tick with the memory host's clock (platform/host/memory/memoryhost.h).
//
// Both loops are runIterations: the same body, differing only in the word they compare.
#pragma once
#include <cstdint>

namespace delaycal {

constexpr int innerCountdown = 50;
constexpr int delayTicks = 91;  // 91 ticks of 54.9 ms: five seconds

// A compiler barrier that also hides the outer count and the comparison's outcome from the
// optimiser: memory accesses stay on their side of it, and both values after it are unknown, so
// the loop can be neither folded nor reshaped around what its caller does with the count left.
// With it both loops compile to the same instructions.
inline void loopBarrier(uint16_t& count, bool& same) {
  __asm__ __volatile__("" : "+r"(count), "+r"(same) : : "memory");
}

// One loop iteration is an inner countdown from 50, a comparison of the word that readWord
// returns with `remembered`, and a decrement of the 16-bit outer count. The loop repeats while
// the count is not 0 and the comparison found the words equal, so a count of 0 runs 65536
// iterations. Returns the count that was left.
template <uint16_t (*readWord)()>
[[gnu::always_inline]] inline uint16_t runIterations(uint16_t count, uint16_t remembered) {
  bool same;
  do {
    volatile uint8_t inner = innerCountdown;
    while (inner != 0) inner = static_cast<uint8_t>(inner - 1);
    same = readWord() == remembered;
    count = static_cast<uint16_t>(count - 1);
    loopBarrier(count, same);
  } while (count != 0 && same);
  return count;
}

// Waits for a tick boundary, then runs iterations that compare the tick count with the tick it
// started in. Returns the iterations run, modulo 65536: 0 when 65536 or more fit into a tick.
uint16_t calibrate();

// Runs `timedValue` iterations (65536 for 0) that compare a constant word with itself.
void delayTick(uint16_t timedValue);

// The program: title, calibration, the count and its announcement, a key, 91 delays.
void runDelayCal();

}  // namespace delaycal
