#!/usr/bin/env python3
"""The switches-to-LEDs example at a terminal on the virtual lab board: run from its command file,
the program shows the switches on the LEDs while they change, and Ctrl-C stops the run.

  example_switches.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
VBOARD = ROOT / "tests" / "board" / "vboard.py"
sys.path.insert(0, str(ROOT / "tests" / "support"))
from terminal import PtySession  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    vexdb = str((pathlib.Path(args.bin_dir) / "vexdb").resolve())
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        env = dict(os.environ, XDG_RUNTIME_DIR=scratch, HOME=scratch, TERM="xterm")
        shutil.copy(ROOT / "examples" / "switches.cmd", folder)

        def vboard(*words):
            return subprocess.run([sys.executable, str(VBOARD), *words], env=env, check=True,
                                  capture_output=True, text=True).stdout

        def leds():
            fields = dict(f.split("=") for f in vboard("show", "1").split())
            return int(fields["data"], 16)

        vboard("create", "1")
        vboard("switches", "1", "5")  # A and C closed
        problems = []
        with PtySession([vexdb], stderr="tty", env=env, cwd=scratch) as s:

            def shown(text, seconds=5.0):
                try:
                    s.expect(text, seconds)
                    return True
                except AssertionError:
                    return False

            def wait_for_leds(value, seconds=5.0):
                end = time.time() + seconds
                while time.time() < end:
                    s.read_for(0.05)  # keep the terminal drained
                    if leds() == value:
                        return True
                return False

            shown(b"Cmd>")
            s.send(b"i switches.cmd\r")
            if not shown(b"Cmd>G 100"):
                problems.append("the command file did not reach G")
            if not wait_for_leds(0x05):
                problems.append(f"LEDs {leds():02X} while switches A and C are closed, expected 05")
            vboard("switches", "1", "A")  # B and D closed
            if not wait_for_leds(0x0A):
                problems.append(f"LEDs {leds():02X} after closing B and D instead, expected 0A")
            s.send(b"\x03")
            if not shown(b"Number of instructions executed: "):
                problems.append("Ctrl-C did not stop the run")
            s.send(b"q\r")
            code = s.finish()
            if code != 0:
                problems.append(f"exit status {code}")
    for p in problems:
        print("FAIL " + p)
    print(f"example_switches: {0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
