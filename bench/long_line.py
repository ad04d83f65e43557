#!/usr/bin/env python3
"""Benchmark of redirected standard input: VEXDB and GATELAB read one line of 64 MiB (echoed,
with a bell for every byte past the line limit), from a file and from a pipe, with their output
going to a file. Prints the best of a few runs and the bytes written.

  long_line.py --bin-dir DIR [--mib N] [--repeat N]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def timed(argv, stdin_path, pipe, out_path, env):
    with open(stdin_path, "rb") as source, open(out_path, "wb") as out:
        start = time.monotonic()
        if pipe:
            feeder = subprocess.Popen(["cat"], stdin=source, stdout=subprocess.PIPE)
            subprocess.run(argv, stdin=feeder.stdout, stdout=out, stderr=subprocess.DEVNULL,
                           env=env)
            feeder.stdout.close()
            feeder.wait()
        else:
            subprocess.run(argv, stdin=source, stdout=out, stderr=subprocess.DEVNULL, env=env)
        return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vexa-long-line-") as scratch:
        os.chmod(scratch, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch)
        line = os.path.join(scratch, "line.txt")
        with open(line, "wb") as f:
            f.write(b"d" * (args.mib << 20) + b"\rq\r")
        out = os.path.join(scratch, "out")
        for program in ("vexdb", "gatelab"):
            for pipe in (False, True):
                best = min(timed([os.path.join(args.bin_dir, program)], line, pipe, out, env)
                           for _ in range(args.repeat))
                print(f"{program:8} {args.mib} MiB line from a {'pipe' if pipe else 'file'}: "
                      f"{best:6.2f} s, {os.path.getsize(out)} bytes out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
