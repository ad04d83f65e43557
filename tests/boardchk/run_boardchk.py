#!/usr/bin/env python3
"""BOARDCHK end to end against LPT1's virtual lab board: the LED byte seen from outside at each
LED step, and the switch steps with the switches set right, reversed, all open and two closed,
with the unused status bits set both ways. The whole transcript is compared byte for byte.
With --fake-parport, the same run goes through a real parallel port (/dev/parport0 simulated by
the preloaded library): the port is claimed, written and read through ppdev, its control lines
never written, and released at the end; no virtual board is made.

  run_boardchk.py --bin-dir DIR [--fake-parport LIBRARY]
"""
import argparse
import mmap
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "ppdev"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "board"))
from parport import FakePort  # noqa: E402
from boardchk_text import (ECHO, FINE, NOT_SET, REVERSED, led_picture,  # noqa: E402
                           switch_picture)
import vboard  # noqa: E402
from vboard import DATA, STATUS, CONTROL, CHANGES  # noqa: E402


class Board:
    """LPT1's state file, mapped: what another process sees of the port."""

    def __init__(self, runtime):
        fd = os.open(os.path.join(runtime, "vexalab", "lpt1"), os.O_RDWR)
        self.map = mmap.mmap(fd, vboard.SIZE)
        os.close(fd)

    def byte(self, offset):
        return self.map[offset]

    def set(self, offset, value):
        self.map[offset] = value
        changes = struct.unpack_from("<I", self.map, CHANGES)[0]
        struct.pack_into("<I", self.map, CHANGES, (changes + 1) & 0xFFFFFFFF)

    def wait_for(self, offset, value, what):
        deadline = time.monotonic() + 10
        while self.byte(offset) != value:
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: byte {offset} is {self.byte(offset):02X}, "
                                     f"expected {value:02X}")
            time.sleep(0.002)


class PortBoard:
    """The simulated parallel port's lines under the state file's offsets."""

    def __init__(self, port):
        self.port = port
        self.lines = {DATA: 0, STATUS: 1, CONTROL: 2}

    def byte(self, offset):
        return self.port.byte(self.lines[offset])

    def set(self, offset, value):
        self.port.set(self.lines[offset], value)

    def wait_for(self, offset, value, what):
        self.port.wait_for(self.lines[offset], value, what)


class Program:
    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, start_new_session=True)
        self.output = bytearray()
        self.seen = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def expect(self, text, what):
        deadline = time.monotonic() + 10
        while True:
            with self.lock:
                have = bytes(self.output[self.seen:self.seen + len(text)])
            if len(have) == len(text) or time.monotonic() > deadline:
                break
            time.sleep(0.002)
        if have != text:
            raise AssertionError(f"{what}: expected {text!r}\n  observed {have!r}")
        self.seen += len(text)

    def enter(self):
        self.proc.stdin.write(b"\r\n")
        self.proc.stdin.flush()


def run(bin_dir, fake_parport=None):
    runtime = tempfile.mkdtemp(prefix="boardchk-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="dumb")
    if fake_parport:
        port = FakePort(runtime, fake_parport)
        env = port.environment(env, bin_dir / "boardchk")
        board = PortBoard(port)
    else:
        subprocess.run([str(bin_dir / "labboard"), "--switches", "-"], env=env, check=True)
        board = Board(runtime)
    board.set(CONTROL, 0x5A)  # BOARDCHK never writes the control register
    board.set(DATA, 0xFF)
    program = Program([str(bin_dir / "boardchk")], env)
    try:
        for n in range(8):
            program.expect(led_picture(n), f"LED {n} picture")
            board.wait_for(DATA, 1 << n, f"LED {n} lit alone")
            program.enter()
            program.expect(ECHO, f"LED {n} reply")
        # Each switch step: the raw status bytes tried in turn and what each one answers; the
        # last one of a step passes it. Bits 0-2 and 7 are set both ways along the way.
        steps = [
            (0, [(0xFF, NOT_SET),      # all open
                 (0x08, REVERSED),     # A open, B C D closed, unused bits 0
                 (0xE7, NOT_SET),      # A and B closed
                 (0x70, None)]),       # only A closed, unused bits 0
            (1, [(0xEF, None)]),
            (2, [(0xA7, REVERSED),     # only C open
                 (0x58, None)]),
            (3, [(0x80, NOT_SET),      # all closed
                 (0xB8, None)]),
        ]
        for s, tries in steps:
            letter = "ABCD"[s]
            for status, answer in tries:
                program.expect(switch_picture(s), f"switch {letter} picture")
                if s == 0:
                    board.wait_for(DATA, 0, "LEDs off after the LED steps")
                board.set(STATUS, status)
                program.enter()
                program.expect(ECHO, f"switch {letter} reply")
                if answer:
                    program.expect(answer, f"switch {letter} with status {status:02X}")
        program.expect(FINE, "final message")
        status = program.proc.wait(timeout=10)
        if status != 0:
            raise AssertionError(f"exit status {status}")
        program.expect(b"", "end")
        with program.lock:
            rest = bytes(program.output[program.seen:])
        if rest:
            raise AssertionError(f"output after the final message: {rest!r}")
        if board.byte(DATA) != 0 or board.byte(CONTROL) != 0x5A:
            raise AssertionError(f"at the end data={board.byte(DATA):02X} "
                                 f"control={board.byte(CONTROL):02X}")
        if fake_parport:
            expected = (["open /dev/parport0", "claim"] +
                        [f"wdata {1 << n:02X}" for n in range(8)] +
                        ["wdata 00", "release", "close"])
            if port.log() != expected:
                raise AssertionError(f"the port's calls {port.log()}, expected {expected}")
            if port.count(4) == 0:
                raise AssertionError("the status lines were never read through the port")
            if os.path.exists(os.path.join(runtime, "vexalab", "lpt1")):
                raise AssertionError("a virtual board was made beside the real port")
    finally:
        if program.proc.poll() is None:
            program.proc.kill()
            program.proc.wait()
        subprocess.run(["rm", "-rf", runtime])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--fake-parport")
    args = parser.parse_args()
    try:
        run(pathlib.Path(args.bin_dir), args.fake_parport)
    except AssertionError as error:
        print(f"FAIL {error}")
        return 1
    print("boardchk session passed" + (" on the parallel port" if args.fake_parport else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
