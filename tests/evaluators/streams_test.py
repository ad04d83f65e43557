#!/usr/bin/env python3
"""BITSEL and TRUTHTAB at the edges of their standard streams: output that cannot be written is
reported and ends the program with status 1, and BITSEL reads an endless line in bounded memory.

  streams_test.py --bin-dir DIR
"""
import argparse
import os
import subprocess
import sys
import threading

ANSWERS = b"8\n0 0 1 1\n0\n"
# Far more than BITSEL needs; a reader that gathered the endless line would pass it long before.
MEMORY_LIMIT_KB = 48 * 1024
ENDLESS = 64 * 1024 * 1024


def test_lost_output(bin_dir, failures):
    rows = []
    for program in ("bitsel", "truthtab"):
        rows.append((program, "to a full device", "/dev/full", "No space left on device"))
        rows.append((program, "closed", None, "Bad file descriptor"))
    for program, what, target, reason in rows:
        name = f"{program}, standard output {what}"
        path = os.path.join(bin_dir, program)
        if target is None:
            # Standard output closed, as with >&-.
            done = subprocess.run([path], input=ANSWERS, stderr=subprocess.PIPE, timeout=30,
                                  preexec_fn=lambda: os.close(1))
        else:
            with open(target, "wb") as out:
                done = subprocess.run([path], input=ANSWERS, stdout=out, stderr=subprocess.PIPE,
                                      timeout=30)
        expected = f"{program}: cannot write standard output: {reason}\n".encode()
        if done.returncode != 1:
            failures.append(f"{name}: status {done.returncode}")
        if done.stderr != expected:
            failures.append(f"{name}: standard error {done.stderr!r}, expected {expected!r}")


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def test_endless_line(bin_dir, failures):
    # As `yes aaaa | tr -d '\n' | bitsel`, but with an end: the line is thrown away with the try
    # again message, and the questions go on.
    proc = subprocess.Popen([os.path.join(bin_dir, "bitsel")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = []
    reader = threading.Thread(target=lambda: output.append(proc.stdout.read()))
    reader.start()
    try:
        block = b"aaaa" * 16384
        for _ in range(ENDLESS // len(block)):
            proc.stdin.write(block)
        proc.stdin.write(b"\n")
        proc.stdin.flush()
        # The line is over: its end has been read when the next question can be answered.
        peak = peak_memory_kb(proc.pid)
        proc.stdin.write(ANSWERS)
        proc.stdin.close()
        status = proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        reader.join()
    expected = (b"Enter function value (hex): Not a hexadecimal number; try again.\r\n"
                b"Enter function value (hex): Enter values for d, c, b, & a: The result is 1\r\n"
                b"Func = 8, A=1, B=1, C=0, D=0\r\nEnter function value (hex): ")
    if status != 0:
        failures.append(f"endless line: status {status}")
    if output[0] != expected:
        failures.append(f"endless line: output {output[0][:300]!r}")
    if peak > MEMORY_LIMIT_KB:
        failures.append(f"endless line: {peak} kB of memory at its peak for a {ENDLESS}-byte line")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    failures = []
    test_lost_output(args.bin_dir, failures)
    test_endless_line(args.bin_dir, failures)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
