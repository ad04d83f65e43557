#!/usr/bin/env python3
"""VEXDB at a real terminal: G polls the keyboard after every instruction, throws away keys
other than Ctrl-C, and stops with its statistics at Ctrl-C; Q then ends the program with 0.

  break_test.py --bin-dir DIR
"""
import argparse
import os
import pty
import select
import sys
import tempfile
import time


def read_until(fd, wanted, seconds=10.0):
    data = b""
    deadline = time.monotonic() + seconds
    while wanted not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"timed out waiting for {wanted!r}; got {data[-300:]!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"output ended before {wanted!r}; got {data[-300:]!r}")
            data += chunk
    return data


def read_for(fd, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            data += os.read(fd, 4096)
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = os.path.join(args.bin_dir, "vexdb")
    with tempfile.TemporaryDirectory(prefix="vexdb-break-") as scratch:
        os.chmod(scratch, 0o700)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ.update(XDG_RUNTIME_DIR=scratch, TERM="xterm")
            os.execv(program, [program])
        try:
            read_until(fd, b"Cmd>")
            # 0100: goto 0100, a loop that never halts.
            for line in (b"e100", b"EF", b"00", b"01", b""):
                os.write(fd, line + b"\r")
            read_until(fd, b"Cmd>")
            os.write(fd, b"g100\r")
            read_until(fd, b"goto   0100")
            os.write(fd, b"x")  # any other key is thrown away: the run goes on
            quiet = read_for(fd, 0.5)
            assert b"Number of instructions" not in quiet, quiet
            os.write(fd, b"\x03")
            after = read_until(fd, b"Cmd>")
            assert b"Number of instructions executed: " in after, after
            assert b"Number of cycles required: " in after, after
            assert b"IP=0100h" in after, after
            os.write(fd, b"q\r")
            _, status = os.waitpid(pid, 0)
            assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
        except BaseException:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            raise
    print("break_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
