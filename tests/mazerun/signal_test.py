#!/usr/bin/env python3
"""MAZERUN on its alternate screen, ended by signals whose default action ends a process: the
terminal leaves the alternate screen, its modes are put back, and the program dies of the signal.

  signal_test.py --bin-dir DIR
"""
import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402

ENTER = b"\x1b[?1049h"
LEAVE = b"\x1b[?1049l"
SIGNALS = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGQUIT, signal.SIGALRM, signal.SIGVTALRM,
           signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGRTMAX]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = os.path.join(args.bin_dir, "mazerun")
    env = dict(os.environ, TERM="xterm-256color")
    failures = []
    for signo in SIGNALS:
        checks = terminal.Checks(f"signal {int(signo)}")
        with terminal.PtySession([program], env=env) as s:
            s.expect(b"seed")  # the prompt is on the alternate screen
            s.signal(signo)
            status = s.finish()
            checks.equal("status", status, -signo)
            checks.true("modes restored", s.restored())
            checks.true(f"alternate screen left: {s.seen[-120:]!r}",
                        s.seen.rfind(LEAVE) > s.seen.rfind(ENTER) >= 0)
        failures += checks.failures
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("signal_test: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
