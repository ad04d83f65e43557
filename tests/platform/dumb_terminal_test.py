#!/usr/bin/env python3
"""Every program on a terminal that cannot address the cursor (TERM=dumb, or TERM unset): the
full-screen programs refuse with one line on standard error and status 1 before they touch the
terminal; the others run and write no escape sequence at all.

  dumb_terminal_test.py --bin-dir DIR
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import PtySession  # noqa: E402


def run(program, args, env, script, timeout=20):
    """Runs the program on a new pseudo-terminal (standard error too); script is a list of
    (wait-for bytes, send bytes). Returns everything the terminal showed, the exit status, and
    whether the terminal's modes were never changed."""
    with PtySession([program] + args, stderr="tty", env=env) as s:
        for wanted, keys in script:
            s.expect(wanted, timeout=timeout)
            s.send(keys)
        status = s.finish(timeout=timeout)
        return s.seen, status, s.restored()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o700)
        base = {k: v for k, v in os.environ.items() if k not in ("TERM", "COLORTERM", "TMUX")}
        base.update(XDG_RUNTIME_DIR=scratch, HOME=scratch)
        dumb = dict(base, TERM="dumb")

        # name, arguments, environment, what the terminal shows
        refusals = [
            ("gatelab", [], dumb, b"gatelab: this terminal cannot show the 80 x 25 screen (TERM=dumb)\r\n"),
            ("mazerun", [], dumb, b"mazerun: this terminal cannot show the 80 x 25 screen (TERM=dumb)\r\n"),
            ("labboard", [], dumb, b"labboard: this terminal cannot show the 80 x 25 screen (TERM=dumb)\r\n"),
            ("gatelab", ["lpt2:"], base,
             b"gatelab: this terminal cannot show the 80 x 25 screen (TERM is not set)\r\n"),
        ]
        for name, argv, env, shown in refusals:
            out, status, untouched = run(os.path.join(args.bin_dir, name), argv, env, [])
            label = f"{name} {' '.join(argv)} TERM={env.get('TERM', '(unset)')}"
            if out != shown:
                failures.append(f"{label}: terminal shows {out!r}")
            if status != 1:
                failures.append(f"{label}: status {status}")
            if not untouched:
                failures.append(f"{label}: terminal modes changed")

        # name, arguments, (wait for, send) steps, expected status, text that must appear
        runs = [
            ("vexdb", [], [(b"Cmd>", b"r\r"), (b"WS=0", b"e 100\r"), (b"(E0): ", b"07\r"),
                           (b"0101(E0): ", b"\r"), (b"Cmd>", b"q\r")], 0, b"AX=0000"),
            ("boardchk", [], [(b"CTRL-C if not.", b"\x03")], 130, b"^C"),
            ("delaycal", [], [(b"Press any key", b" ")], 0, b"TimedValue"),
            ("bitsel", [], [(b"(hex): ", b"0\n")], 0, b"Enter function value"),
            ("truthtab", [], [(b"(hexadecimal): ", b"\n")], 0, b"Enter function number"),
            ("labboard", ["-t"], [], 0, b"LPT1 leds="),
        ]
        for name, argv, script, want_status, want in runs:
            try:
                out, status, _ = run(os.path.join(args.bin_dir, name), argv, dumb, script)
            except AssertionError as error:
                failures.append(f"{name}: {error}")
                continue
            if b"\x1b" in out:
                failures.append(f"{name}: an escape sequence on a dumb terminal: {out[:300]!r}")
            if status != want_status:
                failures.append(f"{name}: status {status}, expected {want_status}: {out[-300:]!r}")
            if want not in out:
                failures.append(f"{name}: {want!r} not shown: {out[-300:]!r}")

    for f in failures:
        print("FAIL", f)
    print(f"dumb terminal: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
