#!/usr/bin/env python3
"""VEXDB at a real terminal: G polls the keyboard after every instruction, throws away keys
other than Ctrl-C, and stops with its statistics at Ctrl-C; Q then ends the program with 0.
In the extended mode Ctrl-C stops G with breakpoints and a watch set (none of them met) and T
with a count, and P steps back over what they ran.

  break_test.py --bin-dir DIR
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import PtySession  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = os.path.join(args.bin_dir, "vexdb")
    with tempfile.TemporaryDirectory(prefix="vexdb-break-") as scratch:
        os.chmod(scratch, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch, TERM="xterm")
        with PtySession([program], stderr="tty", env=env) as s:
            s.read_until(b"Cmd>")
            # 0100: goto 0100, a loop that never halts.
            for line in (b"e100", b"EF", b"00", b"01", b""):
                s.send(line + b"\r")
            s.read_until(b"Cmd>")
            s.send(b"g100\r")
            s.read_until(b"goto   0100")
            s.send(b"x")  # any other key is thrown away: the run goes on
            quiet = s.read_for(0.5)
            assert b"Number of instructions" not in quiet, quiet
            s.send(b"\x03")
            after = s.read_until(b"Cmd>")
            assert b"Number of instructions executed: " in after, after
            assert b"Number of cycles required: " in after, after
            assert b"IP=0100h" in after, after
            s.send(b"q\r")
            status = s.finish()
            assert status == 0, status
        with PtySession([program, "-x"], stderr="tty", env=env) as s:
            s.read_until(b"Cmd>")
            for line in (b"e100", b"EF", b"00", b"01", b"", b"b 200", b"b 101", b"m 300"):
                s.send(line + b"\r")
            s.read_until(b"Watching the word at 0300")
            s.send(b"g100\r")
            s.read_until(b"goto   0100")
            s.read_for(0.3)
            s.send(b"\x03")
            after = s.read_until(b"Cmd>")
            assert b"Number of instructions executed: " in after, after
            assert b"IP=0100h" in after, after
            assert b"Breakpoint reached" not in after and b"Watched word" not in after, after
            s.send(b"t 100 ffff\r")
            s.read_until(b"goto   0100")
            s.read_for(0.2)
            s.send(b"\x03")
            traced = s.read_until(b"Cmd>")
            assert traced.count(b"IP=0100h") < 0xFFFF, "T ran all its count"
            s.send(b"p 3\r")
            back = s.read_until(b"Cmd>")
            assert b"Stepped back 3 instructions." in back, back
            assert b"IP=0100h" in back, back
            s.send(b"q\r")
            status = s.finish()
            assert status == 0, status
    print("break_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
