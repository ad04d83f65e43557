#!/usr/bin/env python3
"""VEXDB at a real terminal, ended by a signal while it captures its output (C): whatever the
signal, the file holds everything captured up to then, the terminal's modes are put back, and
the program ends with the signal's status.

  signal_test.py --bin-dir DIR
"""
import argparse
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402

PROMPT = b"Cmd>"
START = b"Cmd>c cap.txt\r\n"
SHORT = [b"c cap.txt", b"d 100", b"r"]
# More than one 512-byte block of the capture file: a block on disk, the rest waiting.
LONG = SHORT + [b"d"] * 40

TERM = signal.SIGTERM
# (signals sent one after the other, the commands, the statuses that are the signal's)
CASES = [
    ([signal.SIGQUIT], SHORT, {-signal.SIGQUIT}),
    ([signal.SIGUSR1], SHORT, {-signal.SIGUSR1}),
    ([signal.SIGALRM], SHORT, {-signal.SIGALRM}),
    ([signal.SIGABRT], SHORT, {-signal.SIGABRT}),
    ([signal.SIGRTMIN + 2], SHORT, {-(signal.SIGRTMIN + 2)}),
    ([signal.SIGQUIT], LONG, {-signal.SIGQUIT}),
    # The orderly exit of one SIGTERM.
    ([TERM], LONG, {128 + TERM}),
    # A second SIGTERM right after the first, as `timeout` sends them: it kills the program
    # when the first one's orderly exit is still under way; either way the shell sees 143.
    ([TERM, TERM], SHORT, {128 + TERM, -TERM}),
    ([TERM, TERM], LONG, {128 + TERM, -TERM}),
]


def signal_name(signo):
    try:
        return signal.Signals(signo).name
    except ValueError:
        return f"SIGRTMIN+{signo - signal.SIGRTMIN}"


def run_case(program, signals, commands, statuses):
    name = "+".join(map(signal_name, signals)) + f" after {len(commands)} commands"
    checks = terminal.Checks(name)
    if os.path.exists("cap.txt"):
        os.remove("cap.txt")
    with terminal.PtySession([program]) as s:
        s.read_until(PROMPT)
        for command in commands:
            s.send(command + b"\r")
            s.read_until(PROMPT)
        for signo in signals:
            s.signal(signo)
        status = s.finish()
        checks.true(f"status {status} is one of {sorted(statuses)}", status in statuses)
        checks.true("terminal modes restored", s.restored())
        shown = s.seen[s.seen.index(START) + len(START):]
        with open("cap.txt", "rb") as capture:
            captured = capture.read()
        checks.equal("captured bytes", captured, shown)
    return checks.failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.bin_dir), "vexdb")
    failures = []
    with tempfile.TemporaryDirectory(prefix="vexdb-signal-") as scratch:
        os.chmod(scratch, 0o700)
        os.chdir(scratch)
        os.environ.update(XDG_RUNTIME_DIR=scratch, TERM="xterm")
        for signals, commands, statuses in CASES:
            failures += run_case(program, signals, commands, statuses)
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("signal_test: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
