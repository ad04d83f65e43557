#!/usr/bin/env python3
"""The terminal harness itself: the styles read from tmux's escape sequences, and what a
pseudo-terminal session hands out.

  terminal_test.py [--bin-dir DIR]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import Checks, PtySession, parse_pane  # noqa: E402

ANSI = lambda n: ("ansi", n)

# capture-pane -p -e text, expected (character, style) rows
PANES = [
    ("no styles", "ab\n", [[("a", {}), ("b", {})]]),
    ("16 colours and bright ones", "\x1b[31;104mx\x1b[97my\n",
     [[("x", {"fg": ANSI(1), "bg": ANSI(12)}), ("y", {"fg": ANSI(15), "bg": ANSI(12)})]]),
    ("palette and direct colour", "\x1b[38;5;208;48;2;1;2;3mx\n",
     [[("x", {"fg": ANSI(208), "bg": ("rgb", 1, 2, 3)})]]),
    ("flags set and cleared", "\x1b[1;5;7ma\x1b[22;27mb\x1b[25mc\n",
     [[("a", {"bold": True, "blink": True, "reverse": True}), ("b", {"blink": True}),
       ("c", {})]]),
    ("default colours and reset", "\x1b[32;41ma\x1b[39mb\x1b[49mc\x1b[1;33md\x1b[me\n",
     [[("a", {"fg": ANSI(2), "bg": ANSI(1)}), ("b", {"bg": ANSI(1)}), ("c", {}),
       ("d", {"bold": True, "fg": ANSI(3)}), ("e", {})]]),
    # tmux sends only changes: the next line starts in the style the last one ended in.
    ("style carried to the next line", "\x1b[44ma\nb\x1b[49m\nc\n",
     [[("a", {"bg": ANSI(4)})], [("b", {"bg": ANSI(4)})], [("c", {})]]),
    ("empty lines kept, the last newline starts no row", "a\n\n\n",
     [[("a", {})], [], []]),
]


def check_parser(checks):
    for name, text, rows in PANES:
        checks.equal(name, parse_pane(text), rows)


# Writes two marked parts, then echoes a line typed at the terminal.
SCRIPT = "printf 'one>two>'; read line; printf 'got %s>' \"$line\"; read line"


def check_session(checks):
    with PtySession(["/bin/sh", "-c", SCRIPT], stderr="tty") as s:
        checks.equal("first part", s.read_until(b">"), b"one>")
        checks.equal("second part", s.read_until(b">"), b"two>")
        s.send(b"hi\r")
        # The line discipline echoes the line; the program's answer follows.
        checks.equal("after the line", s.read_until(b"got hi>"), b"hi\r\ngot hi>")
        checks.equal("nothing more", s.read_for(0.2), b"")
        checks.equal("everything seen", s.expect(b"one>"), b"one>two>hi\r\ngot hi>")
        try:
            s.read_until(b"never", timeout=0.2)
            checks.fail("read_until returned without its text")
        except AssertionError as error:
            checks.true(f"the timeout names the text: {error}", "never" in str(error))
        s.send(b"\r")
        checks.equal("status", s.finish(), 0)
        checks.true("modes as before", s.restored())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir")
    parser.parse_args()
    checks = Checks()
    check_parser(checks)
    check_session(checks)
    for failure in checks.failures:
        print("FAIL", failure)
    print("terminal harness:", "failed" if checks.failures else "passed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
