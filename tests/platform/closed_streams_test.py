#!/usr/bin/env python3
"""The board programs started with standard input, output or error closed (<&-, >&-, 2>&-):
the files they open never take the closed stream's place. The virtual board's state file stays
a whole board, VEXDB does not read it as commands, and output that cannot be
written is reported with status 1 as on any other lost output.

  closed_streams_test.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "board"))
import vboard  # noqa: E402

MAGIC = vboard.MAGIC
LOST_OUTPUT = b"vexdb: cannot write standard output: Bad file descriptor\r\n"

# program, the stream closed, its input, status, a text standard error must hold, a text its
# output must not hold
ROWS = [
    ("vexdb", 0, None, 0, None, MAGIC),
    ("vexdb", 1, b"r\nq\n", 1, LOST_OUTPUT, None),
    ("vexdb", 2, b"r\nq\n", 0, None, None),
    ("gatelab", 0, None, 1, None, MAGIC),
    ("gatelab", 1, b"xW = A\rn\r", 1, None, None),
    ("gatelab", 2, b"xW = A\rn\r", 1, None, None),
    ("boardchk", 1, b"\r", 1, None, None),
    ("boardchk", 2, b"\r", 1, None, None),
]


def wait_for_user(state, pid):
    """Waits until the board lists pid among its users."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        board = state.read_bytes() if state.exists() else b""
        if len(board) == vboard.SIZE and pid in (user[0] for user in vboard.users(board)):
            return
        time.sleep(0.02)
    raise AssertionError(f"pid {pid} never joined the board")


def run_row(bin_dir, row, failures):
    program, closed, given, status, error, unwanted = row
    name = f"{program} with descriptor {closed} closed"
    with tempfile.TemporaryDirectory(prefix="closed-streams-") as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="dumb")
        state = pathlib.Path(runtime) / "vexalab" / "lpt1"
        # A second program on the board: the one under test then has something to say on
        # standard error (that it shares the port).
        holder = subprocess.Popen([str(bin_dir / "vexdb")], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=env, cwd=runtime, start_new_session=True)
        try:
            wait_for_user(state, holder.pid)
            streams = {0: subprocess.PIPE, 1: subprocess.PIPE, 2: subprocess.PIPE}
            streams[closed] = None
            proc = subprocess.Popen([str(bin_dir / program)], stdin=streams[0],
                                    stdout=streams[1], stderr=streams[2], env=env, cwd=runtime,
                                    start_new_session=True,
                                    preexec_fn=lambda: os.close(closed))
            out, err = proc.communicate(given if closed != 0 else None, timeout=30)
        finally:
            holder.kill()
            holder.wait()
        board = state.read_bytes()
        if len(board) != vboard.SIZE or not board.startswith(MAGIC):
            failures.append(f"{name}: the state file became {board[:64]!r} "
                            f"({len(board)} bytes)")
        if proc.returncode != status:
            failures.append(f"{name}: status {proc.returncode}, expected {status}")
        if error is not None and error not in err:
            failures.append(f"{name}: standard error {err!r}, without {error!r}")
        if err and b"is not a lab board state file" in err:
            failures.append(f"{name}: the board was refused: {err!r}")
        if unwanted is not None and out and unwanted in out:
            failures.append(f"{name}: the output holds {unwanted!r}: {out[-300:]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    failures = []
    for row in ROWS:
        run_row(bin_dir, row, failures)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
