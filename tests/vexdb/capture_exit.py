#!/usr/bin/env python3
"""A capture file keeps everything captured so far on every way VEXDB can end: a signal while it
waits for a line, a signal during a run, the break key at a terminal, and the end of the input.

  capture_exit.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import PtySession  # noqa: E402

# More than one 512-byte block: "u 0" lists fifteen lines of 26 bytes.
COMMANDS = b"c cap.txt\r\nr\r\nu 0\r\nu\r\n"
REGISTERS = b"AX=0000 BX=0000h CX=0000h DX=0000h IP=0000h WS=0 Cycles=0\r\n0000: E0       halt   \r\n"


def listing(start):
    return b"".join(b"%04X: E0       halt   \r\n" % a for a in range(start, start + 15))


CAPTURED = b"Cmd>r\r\n" + REGISTERS + b"Cmd>u 0\r\n" + listing(0) + b"Cmd>u\r\n" + listing(15) + b"Cmd>"


def proc_stat(pid):
    # State letter and CPU ticks (user + system) from /proc/<pid>/stat.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return fields[0], int(fields[11]) + int(fields[12])


def wait_until_waiting_for_input(p, path, timeout=20.0):
    # The capture is buffered: once its first block is in the file and VEXDB sleeps, it is at
    # the prompt after the last command, waiting for a line.
    end = time.time() + timeout
    while time.time() < end:
        if path.exists() and path.stat().st_size >= 512 and proc_stat(p.pid)[0] == "S":
            time.sleep(0.1)
            if proc_stat(p.pid)[0] == "S":
                return
        time.sleep(0.02)


def wait_until_running(p, ticks, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end and proc_stat(p.pid)[1] < ticks:
        time.sleep(0.02)


def isolated(folder):
    # The virtual lab board keeps its state in the runtime folder: one of its own per case.
    env = dict(os.environ, XDG_RUNTIME_DIR=str(folder), HOME=str(folder), TMPDIR=str(folder))
    env["TERM"] = "dumb"
    return env


def default_signals():
    # A test run started in the background inherits SIGINT ignored, and a program keeps an
    # ignored SIGINT ignored: give VEXDB the default, as at a terminal.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def by_signal(vexdb, folder, signo):
    p = subprocess.Popen([vexdb], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, cwd=folder, env=isolated(folder),
                         start_new_session=True, preexec_fn=default_signals)
    p.stdin.write(COMMANDS)
    p.stdin.flush()
    wait_until_waiting_for_input(p, folder / "cap.txt")
    p.send_signal(signo)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        return "did not end"
    return None


def during_run(vexdb, folder):
    # An endless loop: a first SIGINT is the Ctrl-C key that stops G; then the input ends.
    p = subprocess.Popen([vexdb], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, cwd=folder, env=isolated(folder),
                         start_new_session=True, preexec_fn=default_signals)
    p.stdin.write(b"a 100\r\ngoto 100\r\n\r\nc cap.txt\r\ng 100\r\n")
    p.stdin.flush()
    wait_until_running(p, os.sysconf("SC_CLK_TCK") // 5)  # a fifth of a second in the loop
    p.send_signal(signal.SIGINT)
    p.stdin.close()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        return "did not end"
    return None


def by_break_key(vexdb, folder):
    with PtySession([vexdb], stderr="tty", env=isolated(folder), cwd=folder) as s:
        s.read_for(0.5)
        for line in COMMANDS.split(b"\r\n")[:-1]:
            s.send(line + b"\r")
            s.read_for(0.3)
        s.send(b"\x03")
        s.read_for(0.5)
        code = s.finish(timeout=None)
    return None if code == 130 else f"exit status {code}, expected 130"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    vexdb = str((pathlib.Path(args.bin_dir) / "vexdb").resolve())
    cases = [
        ("SIGTERM at the prompt", lambda f: by_signal(vexdb, f, signal.SIGTERM), CAPTURED),
        ("SIGHUP at the prompt", lambda f: by_signal(vexdb, f, signal.SIGHUP), CAPTURED),
        ("SIGINT at the prompt", lambda f: by_signal(vexdb, f, signal.SIGINT), CAPTURED),
        ("break key at the terminal", lambda f: by_break_key(vexdb, f), CAPTURED),
        ("end of input after a stopped run", lambda f: during_run(vexdb, f), None),
    ]
    passed = failed = 0
    for name, run, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            folder = pathlib.Path(scratch)
            problem = run(folder)
            path = folder / "cap.txt"
            data = path.read_bytes() if path.exists() else b""
            if problem is None and expected is not None:
                # The end of the input or of the session may add the prompt line's end.
                if data not in (expected, expected + b"\r\n"):
                    problem = f"capture holds {len(data)} bytes: ...{data[-120:]!r}"
            if problem is None and expected is None:
                ok = (data.startswith(b"Cmd>g 100\r\nAX=0000") and
                      b"Number of instructions executed: " in data and data.endswith(b"Cmd>\r\n"))
                if not ok:
                    problem = f"capture of the run: {data[:80]!r} ... {data[-120:]!r}"
            if problem is None:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {name}: {problem}")
    print(f"capture_exit: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
