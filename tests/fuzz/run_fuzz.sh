#!/usr/bin/env bash
# Builds the fuzz target of VEXDB's command loop with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in its own build folder, and runs it for a fixed time on a copy of
# the committed corpus (what it finds stays out of the repository). Exits non-zero when the
# fuzzer finds a crash, a sanitizer report, a leak or an input that runs too long; the input is
# kept in <build>/fuzz-artifacts.
#
#   tests/fuzz/run_fuzz.sh [seconds]      default 60; FUZZ_BUILD=<folder> (default build-fuzz)
#   FUZZ_RUNS=n FUZZ_SEED=s               a fixed number of inputs from a fixed seed instead of a
#                                         time: the same inputs on every run (CI uses this)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXA_FUZZ=ON -DVEXA_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j "$(nproc)" --target vexdb_fuzz >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"
cp "$root"/tests/fuzz/corpus/* "$work/corpus/"
cd "$work"
# In a session of its own: no controlling terminal, so nothing reaches the user's screen.
status=0
limit=(-max_total_time="$seconds")
if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS" -seed="${FUZZ_SEED:-1}"); fi
setsid -w "$build/tests/vexdb_fuzz" "${limit[@]}" -timeout=20 -rss_limit_mb=2048 \
  -max_len=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" corpus \
  </dev/null 2>&1 | tail -n 25 || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzing failed (status $status); inputs in $build/fuzz-artifacts"
  exit 1
fi
echo "fuzzing: no crash (${limit[*]})"
