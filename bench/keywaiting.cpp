// Cost of one keyWaiting() call when no key is waiting: VEXDB's G makes one after every
// simulated instruction. Run it in a terminal to include the terminal's periodic look.
//   bench_keywaiting [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/program.h"

namespace {

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  long long calls = argc > 1 ? std::atoll(argv[1]) : 300000000LL;
  long long found = 0;
  double start = seconds();
  for (long long i = 0; i < calls; ++i) found += platform::keyWaiting() ? 1 : 0;
  double elapsed = seconds() - start;
  std::printf("keyWaiting: %.2f ns per call (%lld calls, %s, %lld found a key)\r\n",
              elapsed * 1e9 / double(calls), calls,
              platform::haveTerminal() ? "terminal" : "no terminal", found);
  std::fflush(stdout);
  platform::endProgram(platform::exitNormal);
}
