#!/usr/bin/env python3
"""DELAYCAL end to end: the fixed text around the measured count, with a key waiting on standard
input and with standard input at its end. The count itself depends on the machine.

  run_delaycal.py --bin-dir DIR
"""
import argparse
import pathlib
import re
import subprocess
import sys

EXPECTED = re.compile(rb"Delay test routine\r\nTimedValue = (-?[0-9]+)\r\n"
                      rb"Press any key to continue\r\n"
                      rb"This will begin a delay of five seconds\r\n\Z")


def run(program, stdin_bytes, name):
    r = subprocess.run([str(program)], input=stdin_bytes, capture_output=True, timeout=120,
                       start_new_session=True)
    m = EXPECTED.match(r.stdout)
    problems = []
    if not m:
        problems.append(f"output {r.stdout!r}")
    elif not -32768 <= int(m.group(1)) <= 32767:
        problems.append(f"count {m.group(1)!r} is not a signed 16-bit value")
    if r.returncode != 0:
        problems.append(f"exit status {r.returncode}, stderr {r.stderr[:300]!r}")
    for p in problems:
        print(f"FAIL {name}: {p}")
    return not problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = pathlib.Path(args.bin_dir) / "delaycal"
    ok = run(program, b"x", "a key waiting")
    ok = run(program, b"", "end of input") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
