#!/usr/bin/env python3
"""Every program on a terminal that cannot address the cursor (TERM=dumb, TERM unset, or a type
whose description has no cursor addressing): the full-screen programs refuse with one line on
standard error and status 1 before they touch the terminal; the others run and write no escape
sequence at all, VEXDB's line editor included.

  dumb_terminal_test.py --bin-dir DIR
"""
import argparse
import os
import struct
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


def plain_description(folder, name):
    """A compiled terminfo description of `name` in folder, without cursor addressing: names,
    no booleans or numbers, 20 string capabilities all absent."""
    names = name.encode() + b"|a terminal without cursor addressing\0"
    strings = 20
    data = struct.pack("<6h", 0o432, len(names), 0, 0, strings, 1) + names
    if len(data) % 2:
        data += b"\0"
    data += struct.pack(f"<{strings}h", *([-1] * strings)) + b"\0"
    os.makedirs(os.path.join(folder, name[0]), exist_ok=True)
    with open(os.path.join(folder, name[0], name), "wb") as f:
        f.write(data)


LEFT, UP = b"\x1b[D", b"\x1b[A"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o700)
        base = {k: v for k, v in os.environ.items() if k not in ("TERM", "COLORTERM", "TMUX")}
        base.update(XDG_RUNTIME_DIR=scratch, HOME=scratch)
        terminfo = os.path.join(scratch, "terminfo")
        plain_description(terminfo, "vexa-plain")
        # what the refusal names, environment
        terminals = [
            ("TERM=dumb", dict(base, TERM="dumb")),
            ("TERM is not set", dict(base)),
            ("TERM=vexa-plain", dict(base, TERM="vexa-plain", TERMINFO=terminfo)),
        ]

        # name, arguments
        refusals = [("gatelab", []), ("mazerun", []), ("labboard", []), ("gatelab", ["lpt2:"])]
        # name, arguments, (wait for, send) steps, expected status, text that must appear
        runs = [
            # The line editor at work: d 20 edited into d 120, a word erased with Backspace,
            # and Up twice and Down recall the E line.
            ("vexdb", [], [(b"Cmd>", b"d 20" + LEFT + LEFT + b"1\r"), (b"0120: ", b"rx\x7f\r"),
                           (b"WS=0", b"e 100\r"), (b"(E0): ", b"07\r"), (b"0101(E0): ", b"\r"),
                           (b"Cmd>", UP + UP + UP + b"\x1b[B\r"), (b"0100(07): ", b"\r"),
                           (b"Cmd>", b"q\r")], 0, b"AX=0000"),
            ("boardchk", [], [(b"CTRL-C if not.", b"\x03")], 130, b"^C"),
            ("delaycal", [], [(b"Press any key", UP)], 0, b"TimedValue"),
            ("bitsel", [], [(b"(hex): ", b"0\n")], 0, b"Enter function value"),
            ("truthtab", [], [(b"(hexadecimal): ", b"\n")], 0, b"Enter function number"),
            ("labboard", ["-t"], [], 0, b"LPT1 leds="),
        ]
        for what, env in terminals:
            for name, argv in refusals:
                out, status, untouched = run(os.path.join(args.bin_dir, name), argv, env, [])
                label = f"{name} {' '.join(argv)} {what}"
                shown = f"{name}: this terminal cannot show the 80 x 25 screen ({what})\r\n"
                if out != shown.encode():
                    failures.append(f"{label}: terminal shows {out!r}")
                if status != 1:
                    failures.append(f"{label}: status {status}")
                if not untouched:
                    failures.append(f"{label}: terminal modes changed")

            for name, argv, script, want_status, want in runs:
                label = f"{name} {' '.join(argv)} {what}"
                try:
                    out, status, _ = run(os.path.join(args.bin_dir, name), argv, env, script)
                except AssertionError as error:
                    failures.append(f"{label}: {error}")
                    continue
                if b"\x1b" in out:
                    failures.append(f"{label}: an escape sequence there: {out[:300]!r}")
                if status != want_status:
                    failures.append(f"{label}: status {status}, expected {want_status}: "
                                    f"{out[-300:]!r}")
                if want not in out:
                    failures.append(f"{label}: {want!r} not shown: {out[-300:]!r}")

    for f in failures:
        print("FAIL", f)
    print(f"dumb terminal: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
