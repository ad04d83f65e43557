#!/usr/bin/env python3
"""Line input on the real platform: standard input from a file, a pipe, a directory (a failed
read), the null device and a terminal, and the arguments as the command tail carries them.

  stdin_test.py --bin-dir DIR --program PATH
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import PtySession  # noqa: E402

HEAP = b"free 36864\r\n"  # heapInit's 9000h paragraphs, all given back


def lines(*pairs):
    """Echo and result of each line read."""
    return b"".join(echo + b"\r\n<" + line + b">\r\n" for echo, line in pairs)


long_line = bytes(ord("a") + i % 26 for i in range(300))
over = b"".join(bytes([c]) + b"\a" for c in long_line[254:])

# name, standard input bytes, arguments, expected standard output
CASES = [
    ("CR LF lines", b"ab\r\ncd\r\n", [],
     b"0 args\r\n" + lines((b"ab", b"ab"), (b"cd", b"cd")) + b"end 0\r\n" + HEAP),
    ("first LF dropped, LF lines", b"\nab\ncd\n", [],
     b"0 args\r\n" + lines((b"ab", b"ab"), (b"cd", b"cd")) + b"end 0\r\n" + HEAP),
    ("unfinished last line", b"ab\r\nxy", [],
     b"0 args\r\n" + lines((b"ab", b"ab"), (b"xy", b"xy")) + b"end 0\r\n" + HEAP),
    ("empty input", b"", [], b"0 args\r\nend 0\r\n" + HEAP),
    ("editing keys", b"abc\bd\x1bef\r\n", [],
     b"0 args\r\n" + lines((b"abc\bd\b\b\bef", b"ef")) + b"end 0\r\n" + HEAP),
    ("300 characters", long_line + b"\r\n", [],
     b"0 args\r\n" + lines((long_line[:254] + over, long_line[:254])) + b"end 0\r\n" + HEAP),
    ("arguments", b"", ["lpt1:", "a b", "it's", ""],
     # %s of an empty text writes one fill character.
     b"4 args\r\n[lpt1:]\r\n[a b]\r\n[it's]\r\n[ ]\r\nend 0\r\n" + HEAP),
]


def run(program, stdin, args):
    return subprocess.run([program] + args, stdin=stdin, capture_output=True, timeout=30,
                          start_new_session=True)


def check(name, observed, expected, failures):
    if observed != expected:
        failures.append(f"{name}:\n  expected {expected!r}\n  observed {observed!r}")


def terminal_case(program, failures):
    """At a terminal lines are edited (Left, then a character inserted), Enter ends a line
    wherever the cursor is and Ctrl-D on an empty line ends the input."""
    with PtySession([program], stderr="tty") as s:
        s.read_for(0.2)
        for keys in (b"ab", b"\x1b[D", b"X\x1b[H\r", b"\x04"):
            s.send(keys)
            s.read_for(0.2)
        status = s.finish(timeout=20)
        out = s.seen
    for want in (b"<aXb>\r\n", b"end 0\r\n", HEAP):
        if want not in out:
            failures.append(f"terminal: {want!r} missing from {out!r}")
    if status != 0:
        failures.append(f"terminal: exit status {status}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir")
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, data, argv, expected in CASES:
            path = os.path.join(scratch, "input")
            with open(path, "wb") as f:
                f.write(data)
            with open(path, "rb") as f:
                r = run(args.program, f, argv)
            check(name + " (file)", r.stdout, expected, failures)
            r = subprocess.run([args.program] + argv, input=data, capture_output=True,
                               timeout=30, start_new_session=True)
            check(name + " (pipe)", r.stdout, expected, failures)
        # Reading a directory fails with EISDIR (21), which readLine passes on.
        fd = os.open(scratch, os.O_RDONLY)
        try:
            r = run(args.program, fd, [])
        finally:
            os.close(fd)
        check("directory", r.stdout, b"0 args\r\nend 21\r\n" + HEAP, failures)
    # A character device that is not the terminal just ends.
    with open(os.devnull, "rb") as f:
        r = run(args.program, f, [])
    check("null device", r.stdout, b"0 args\r\nend 0\r\n" + HEAP, failures)
    terminal_case(args.program, failures)
    for f in failures:
        print("FAIL", f)
    print(f"stdin_test: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
