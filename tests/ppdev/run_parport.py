#!/usr/bin/env python3
"""The programs on a real parallel port, through ppdev: /dev/parport0 is simulated by the
preloaded fake_parport library, so each run shows the port's calls (claim, the data and control
writes, release, close) and reads the status lines as a real port gives them, the bits beside
the switch lines set either way.

  - VEXDB's switch-to-LED program (examples/switches.cmd) follows the switches, and the port is
    released at every way out: a normal end, Ctrl-C (SIGINT) at the prompt, SIGTERM in G;
  - GATELAB in hardware mode reads the switches and lights the LEDs, at a terminal;
  - a device that exists but cannot be opened, and a claim that fails, are reported, the port
    counts as missing, and no virtual board stands in.

  run_parport.py --bin-dir DIR --fake-parport LIBRARY
"""
import argparse
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "support"))
from parport import DATA, STATUS, FakePort  # noqa: E402
import terminal  # noqa: E402

NO_ADAPTER = b"There does not seem to be a parallel port adapter card installed for\r\n"


def lines(closed, fixed):
    """The status byte of a port: the switch lines (0 = closed) and the other bits as given."""
    return fixed | ((~closed & 0x0F) << 3)


class Piped:
    """A program on pipes, its output collected by a thread."""

    def __init__(self, argv, env, cwd):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, cwd=cwd)
        self.output = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while chunk := self.proc.stdout.read1(65536):
            with self.lock:
                self.output += chunk

    def type(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def expect(self, text, what):
        terminal.wait(what, lambda: text in self.output)

    def finish(self):
        try:
            status = self.proc.wait(timeout=10)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        return status, self.proc.stderr.read().decode()


def stop_g(vexdb):
    vexdb.proc.send_signal(signal.SIGINT)
    vexdb.expect(b"Number of instructions executed: ", "G stopped by Ctrl-C")


# name, the way out after the LEDs followed the switches, exit status
WAYS_OUT = [
    ("normal end", lambda v: (stop_g(v), v.type(b"q\r\n")), 0),
    ("Ctrl-C at the prompt",
     lambda v: (stop_g(v), time.sleep(0.2), v.proc.send_signal(signal.SIGINT)), 130),
    ("SIGTERM in G", lambda v: v.proc.send_signal(signal.SIGTERM), 128 + signal.SIGTERM),
]


def check_vexdb(bin_dir, fake, folder, row):
    name, way_out, expected_status = row
    port = FakePort(folder, fake)
    env = port.environment(dict(os.environ, XDG_RUNTIME_DIR=folder), bin_dir / "vexdb")
    shutil.copy(ROOT / "examples" / "switches.cmd", folder)
    port.set(STATUS, lines(0x5, 0x07))  # A and C closed; bit 7 clear, bits 0-2 set
    vexdb = Piped([str(bin_dir / "vexdb")], env, folder)
    try:
        vexdb.type(b"i switches.cmd\r\n")
        vexdb.expect(b"Cmd>G 100", "the command file reaching G")
        port.wait_for(DATA, 0x05, "LEDs of switches A and C")
        port.set(STATUS, lines(0xA, 0x80))  # B and D closed; bit 7 set, bits 0-2 clear
        port.wait_for(DATA, 0x0A, "LEDs of switches B and D")
        way_out(vexdb)
    finally:
        status, errors = vexdb.finish()
    problems = []
    if status != expected_status:
        problems.append(f"exit status {status}, expected {expected_status}: {errors!r}")
    log = port.log()
    if log[:3] != ["open /dev/parport0", "claim", "wcontrol 00"]:
        problems.append(f"the port's first calls {log[:3]}")
    if log[-2:] != ["release", "close"] or log.count("release") != 1:
        problems.append(f"the port's last calls {log[-3:]}")
    if "wdata 05" not in log or "wdata 0A" not in log:
        problems.append(f"the LED writes {[c for c in log if c.startswith('wdata')]}")
    if os.path.exists(os.path.join(folder, "vexalab", "lpt1")):
        problems.append("a virtual board was made beside the real port")
    return [f"{name}: {p}" for p in problems]


def check_gatelab(bin_dir, fake, folder):
    """W = A in hardware mode: at the clock (ENTER) switch A's line reaches the LEDs (A is bit 4
    of the LED byte, W bit 3)."""
    port = FakePort(folder, fake)
    env = port.environment(dict(os.environ, XDG_RUNTIME_DIR=folder, TERM="xterm"),
                           bin_dir / "gatelab")
    port.set(STATUS, lines(0x0, 0x87))
    problems = []
    with terminal.PtySession([str(bin_dir / "gatelab")], env=env, cwd=folder) as session:
        session.expect(b"Press any key to continue")
        session.send(b"x")
        session.expect(b"blank line quits")
        session.send(b"W = A\r")
        session.expect(b"truth table")
        session.send(b"n")
        session.expect(b"W = A")
        session.send(b"\r")
        session.expect(b"Press ENTER after setting initial values")
        session.send(b"\r")
        session.expect(b"(H/S)")
        session.send(b"h")
        drain = lambda: session.read_for(0.01)  # noqa: E731
        port.set_status_seen(lines(0x1, 0x00), between=drain)  # A closed
        session.send(b"\r")  # the clock: W takes A's value
        port.wait_for(DATA, 0x18, "LEDs of A and W after the clock", between=drain)
        port.set_status_seen(lines(0x0, 0x87), between=drain)
        session.send(b"\r")
        port.wait_for(DATA, 0x00, "LEDs dark with A open after the clock", between=drain)
        session.send(b"\x03")
        status = session.finish()
    if status != 130:
        problems.append(f"exit status {status} after Ctrl-C, expected 130")
    log = port.log()
    if log[:3] != ["open /dev/parport0", "claim", "wcontrol 00"]:
        problems.append(f"the port's first calls {log[:3]}")
    if log[-2:] != ["release", "close"]:
        problems.append(f"the port's last calls {log[-3:]}")
    if port.count(4) == 0:
        problems.append("the status lines were never read")
    return [f"gatelab: {p}" for p in problems]


# name, the fake's failure, standard error expected, the port's calls expected
REFUSALS = [
    ("a device that cannot be opened", {"open_error": 13},
     "vexdb: cannot open /dev/parport0: Permission denied\n"
     "  (the parallel port devices usually need membership of the lp group)\n",
     ["open /dev/parport0 refused"]),
    ("a claim that fails", {"claim_error": 16},
     "vexdb: cannot claim /dev/parport0: Device or resource busy\n",
     ["open /dev/parport0", "claim refused", "close"]),
]


def check_refusal(bin_dir, fake, folder, row):
    name, failure, expected_errors, expected_log = row
    port = FakePort(folder, fake)
    env = port.environment(dict(os.environ, XDG_RUNTIME_DIR=folder), bin_dir / "vexdb",
                           **failure)
    r = subprocess.run([str(bin_dir / "vexdb")], input=b"q\r\n", capture_output=True, env=env,
                       cwd=folder, timeout=30)
    problems = []
    if r.returncode != 1 or not r.stdout.startswith(NO_ADAPTER):
        problems.append(f"status {r.returncode}, output {r.stdout[:80]!r}")
    if r.stderr.decode() != expected_errors:
        problems.append(f"standard error {r.stderr.decode()!r}")
    if port.log() != expected_log:
        problems.append(f"the port's calls {port.log()}, expected {expected_log}")
    if os.path.exists(os.path.join(folder, "vexalab", "lpt1")):
        problems.append("a virtual board stands in for a port that exists")
    return [f"{name}: {p}" for p in problems]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--fake-parport", required=True)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    fake = os.path.abspath(args.fake_parport)
    checks = [(row[0], lambda f, row=row: check_vexdb(bin_dir, fake, f, row)) for row in WAYS_OUT]
    checks.append(("gatelab", lambda f: check_gatelab(bin_dir, fake, f)))
    checks += [(row[0], lambda f, row=row: check_refusal(bin_dir, fake, f, row))
               for row in REFUSALS]
    failed = 0
    for name, check in checks:
        folder = tempfile.mkdtemp(prefix="parport-")
        os.chmod(folder, 0o700)
        try:
            problems = check(folder)
        except AssertionError as error:
            problems = [f"{name}: {error}"]
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        for p in problems:
            print(f"FAIL {p}")
        failed += bool(problems)
    print(f"parport: {len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
