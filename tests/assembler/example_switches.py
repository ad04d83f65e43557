#!/usr/bin/env python3
"""The switches-to-LEDs example at a terminal on the virtual lab board: run from its command file,
the program shows the switches on the LEDs while they change, and Ctrl-C stops the run.

  example_switches.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
VBOARD = ROOT / "tests" / "board" / "vboard.py"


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
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(scratch)
            os.execve(vexdb, [vexdb], env)
        seen = bytearray()

        def read_until(text, seconds=5.0):
            end = time.time() + seconds
            while time.time() < end and text not in seen:
                r, _, _ = select.select([fd], [], [], 0.05)
                if r:
                    try:
                        seen.extend(os.read(fd, 65536))
                    except OSError:
                        break
            return text in seen

        def wait_for_leds(value, seconds=5.0):
            end = time.time() + seconds
            while time.time() < end:
                read_until(b"\0", 0.05)  # keep the terminal drained
                if leds() == value:
                    return True
            return False

        problems = []
        read_until(b"Cmd>")
        os.write(fd, b"i switches.cmd\r")
        if not read_until(b"Cmd>G 100"):
            problems.append("the command file did not reach G")
        if not wait_for_leds(0x05):
            problems.append(f"LEDs {leds():02X} while switches A and C are closed, expected 05")
        vboard("switches", "1", "A")  # B and D closed
        if not wait_for_leds(0x0A):
            problems.append(f"LEDs {leds():02X} after closing B and D instead, expected 0A")
        os.write(fd, b"\x03")
        if not read_until(b"Number of instructions executed: "):
            problems.append("Ctrl-C did not stop the run")
        os.write(fd, b"q\r")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            problems.append(f"exit status {code}")
    for p in problems:
        print("FAIL " + p)
    print(f"example_switches: {0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
