#!/usr/bin/env python3
"""Benchmark of VEXDB's G command against a bare interpreter of the same instructions.

VEXDB runs, from redirected input, a Vexa program of two nested count-down loops that executes
196,611,001 instructions; the whole process is timed (start-up, entering the program, the run).
The bare interpreter (no board, no key poll, no cycle accounting) runs the same bytes and times
its run. Each is run a few times and the best time counts. VEXDB uses a fresh virtual board.

  vexdb_bench.py --bin-dir DIR [--repeat N]
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

# 0100 load bx, 03E8; 0103 load ax, 0000; 0106 sub ax, 1; 0109 ifeq ax, dx, 010F;
# 010C goto 0106; 010F sub bx, 1; 0112 ifeq bx, dx, 0118; 0115 goto 0103; 0118 halt
PROGRAM = "0F E8 03 07 00 00 67 01 00 83 0F 01 EF 06 01 6F 01 00 8B 18 01 EF 03 01 E0".split()
HALT_LINE = b"HALT encountered.  Processing stopped at 0118."


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir)
    with tempfile.TemporaryDirectory(prefix="vexdb-bench-") as scratch:
        os.chmod(scratch, 0o700)
        commands = pathlib.Path(scratch) / "loop.in"
        lines = ["e100"] + PROGRAM + ["", "g100", "q"]
        commands.write_bytes("".join(line + "\r\n" for line in lines).encode())
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch)

        vexdb_best = None
        vexdb_count = None
        for _ in range(args.repeat):
            with open(commands, "rb") as stdin:
                start = time.perf_counter()
                r = subprocess.run([str(bin_dir / "vexdb")], stdin=stdin, capture_output=True,
                                   env=env)
                elapsed = time.perf_counter() - start
            if r.returncode != 0 or HALT_LINE not in r.stdout:
                print("VEXDB did not finish the program", file=sys.stderr)
                return 1
            vexdb_best = elapsed if vexdb_best is None else min(vexdb_best, elapsed)
            vexdb_count = int(re.search(rb"Number of instructions executed: (-?\d+)", r.stdout)[1])

        bare_best = None
        count = None
        for _ in range(args.repeat):
            r = subprocess.run([str(bin_dir / "bench_bare_interpreter"), str(commands)],
                               capture_output=True, text=True, check=True)
            fields = r.stdout.split()
            count, seconds = int(fields[-2]), float(fields[-1])
            bare_best = seconds if bare_best is None else min(bare_best, seconds)

    # VEXDB counts in 16 bits, shown signed.
    if (vexdb_count - count) % 65536 != 0:
        print(f"the two runs differ: VEXDB counted {vexdb_count}, the bare run {count}",
              file=sys.stderr)
        return 1
    vexdb_rate = count / vexdb_best / 1e6
    bare_rate = count / bare_best / 1e6
    print(f"VEXDB G (virtual board, key poll): {count} instructions in {vexdb_best:.3f} s, "
          f"{vexdb_rate:.1f} million per second")
    print(f"bare interpreter:                  {count} instructions in {bare_best:.3f} s, "
          f"{bare_rate:.1f} million per second")
    print(f"ratio VEXDB / bare: {vexdb_rate / bare_rate:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
