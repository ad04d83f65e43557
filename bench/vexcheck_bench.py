#!/usr/bin/env python3
"""VEXCHECK grading a class: 200 submissions of an exercise with 50 cases (the sum over a word
array: 10 fixed cases and 40 generated from the reference), checked with one worker per
processor and with one worker. The class is a realistic mix: most solutions right, some off by
one, some printing the wrong register, and (in the second figure) a few that never halt, which
run to the instruction limit in every case. Prints the wall time, best of three, and the cases
checked per second; asserts nothing.

  vexcheck_bench.py --bin-dir DIR [--submissions N] [--check-only]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
REFERENCE = ROOT / "examples" / "exercises" / "sum-solution.cmd"
WRONG = ROOT / "tests" / "vexcheck" / "submissions"

FIXED = "".join(
    f"""
[[case]]
name = "fixed {n}"
registers = {{ bx = 0x0200, cx = {n} }}
memory = {{ "0200" = [{", ".join(str(7 * k + n) for k in range(n))}] }}
[case.expect]
output = [{sum(7 * k + n for k in range(n)) & 0xFFFF}]
""" for n in range(1, 11))

EXERCISE = f"""[exercise]
title = "Sum of a word array (benchmark)"
reference = "{REFERENCE}"
{FIXED}
[[random]]
count = 40
seed = 11
registers = {{ bx = 0x0200, cx = [1, 30] }}
memory = {{ "0200" = {{ words = 30 }} }}
compare = ["output"]
"""


def make_class(folder, count, endless_share):
    """count submissions: every tenth off by one, every twentieth the wrong register, and the
    share of endless ones spread among them."""
    paths = []
    endless_every = round(1 / endless_share) if endless_share else 0
    for i in range(count):
        if endless_every and i % endless_every == endless_every - 1:
            source = WRONG / "sum-endless.cmd"
        elif i % 10 == 9:
            source = WRONG / "sum-off-by-one.cmd"
        elif i % 20 == 4:
            source = WRONG / "sum-wrong-register.cmd"
        else:
            source = REFERENCE
        path = folder / f"student{i:03}" / "sum.cmd"
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, path)
        paths.append(str(path))
    return paths


def timed(command, repeats):
    best = None
    for _ in range(repeats):
        started = time.perf_counter()
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - started
        if r.returncode not in (0, 1):
            sys.exit(f"vexcheck ended with status {r.returncode}: {r.stderr.decode()[-500:]}")
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", type=pathlib.Path, required=True)
    parser.add_argument("--submissions", type=int, default=200)
    parser.add_argument("--check-only", action="store_true",
                        help="one quick run of each shape, no figures judged")
    options = parser.parse_args()
    vexcheck = str(options.bin_dir.resolve() / "vexcheck")
    count = 12 if options.check_only else options.submissions
    repeats = 1 if options.check_only else 3
    cpus = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory(prefix="vexcheck-bench-") as scratch:
        folder = pathlib.Path(scratch)
        exercise = folder / "sum.toml"
        exercise.write_text(EXERCISE)
        print(f"{count} submissions x 50 cases, {cpus} processors "
              f"(load average {os.getloadavg()[0]:.1f})")
        print(f"{'class':<34} {'jobs':>5} {'seconds':>8} {'cases/s':>9}")
        for label, share in (("right, off by one, wrong register", 0),
                             ("the same with 2% endless loops", 0.02)):
            paths = make_class(folder / f"class{share}", count, share)
            for jobs in (cpus, 1):
                seconds = timed([vexcheck, "-j", str(jobs), str(exercise)] + paths, repeats)
                print(f"{label:<34} {jobs:>5} {seconds:>8.2f} {count * 50 / seconds:>9.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
