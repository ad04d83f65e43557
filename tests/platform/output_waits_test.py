#!/usr/bin/env python3
"""The programs writing to standard output that nobody reads (a pipe that stays full): SIGTERM,
SIGHUP and SIGINT end that wait as they end every other, with the status of the signal; in
VEXDB's G run, which reads the Ctrl-C key of a SIGINT itself, the first SIGINT stops the run
once the reader reads on and a second one ends VEXDB; a reader that only comes late still
receives all of the output of a normal end.

  output_waits_test.py --bin-dir DIR
"""
import argparse
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

F_SETPIPE_SZ = 1031
# Two pages: once more than one is taken, the pipe is full or a write away from it (the writer
# waits with the last page partly filled).
PIPE_SIZE = 8192
# A program that does not end this long after the signal hangs.
HANG = 10

# program, input that makes it write more than the pipe holds
WRITERS = [
    ("vexdb", b"d\r\n" * 2000),
    ("boardchk", b"\r" * 100),
]
SIGNALS = [(signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGHUP, 128 + signal.SIGHUP),
           (signal.SIGINT, 130)]


def environment(runtime):
    return dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="dumb")


def waiting_in(pipe_read):
    """The bytes that wait in the pipe."""
    return int.from_bytes(fcntl.ioctl(pipe_read, termios.FIONREAD, b"\0\0\0\0"), "little")


def start(bin_dir, program, given, runtime):
    """The program writing into a small pipe; returns it and the pipe's reading end."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, F_SETPIPE_SZ, PIPE_SIZE)
    proc = subprocess.Popen([os.path.join(bin_dir, program)], stdin=subprocess.PIPE,
                            stdout=write_end, stderr=subprocess.DEVNULL, cwd=runtime,
                            env=environment(runtime), start_new_session=True)
    os.close(write_end)

    def feed():
        try:
            proc.stdin.write(given)
            proc.stdin.flush()  # standard input stays open: the program waits only on its output
        except OSError:
            pass
    threading.Thread(target=feed, daemon=True).start()
    return proc, read_end


def wait_full(proc, read_end, what):
    deadline = time.monotonic() + HANG
    while waiting_in(read_end) <= PIPE_SIZE // 2:
        if proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"{what}: the pipe never filled (status {proc.poll()})")
        time.sleep(0.02)


def test_signal_ends_the_wait(bin_dir, failures):
    for program, given in WRITERS:
        for signo, status in SIGNALS:
            what = f"{program}, output waiting, {signal.Signals(signo).name}"
            with tempfile.TemporaryDirectory(prefix="output-waits-") as runtime:
                os.chmod(runtime, 0o700)
                proc, read_end = start(bin_dir, program, given, runtime)
                try:
                    wait_full(proc, read_end, what)
                    proc.send_signal(signo)
                    ended = proc.wait(timeout=HANG)
                    if ended != status:
                        failures.append(f"{what}: status {ended}, expected {status}")
                except (AssertionError, subprocess.TimeoutExpired) as problem:
                    failures.append(f"{what}: {problem}")
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    os.close(read_end)


# A G run that writes without end.
PUT_LOOP = b"a 100\r\nput ax\r\ngoto 0100\r\n\r\ng 100\r\n"


def test_break_in_g(bin_dir, failures):
    for interrupts in (1, 2):
        what = f"G writing, output waiting, {interrupts} SIGINT"
        with tempfile.TemporaryDirectory(prefix="output-waits-") as runtime:
            os.chmod(runtime, 0o700)
            proc, read_end = start(bin_dir, "vexdb", PUT_LOOP, runtime)
            output = bytearray()
            try:
                wait_full(proc, read_end, what)
                for n in range(interrupts):
                    if n > 0:
                        time.sleep(0.2)  # two signals sent at once may arrive as one
                    proc.send_signal(signal.SIGINT)
                if interrupts == 2:
                    status = proc.wait(timeout=HANG)
                    if status != 130:
                        failures.append(f"{what}: status {status}, expected 130")
                    continue
                # The reader reads on: the run stops, and VEXDB is back at its prompt.
                reader = threading.Thread(target=lambda: drain(read_end, output), daemon=True)
                reader.start()
                deadline = time.monotonic() + HANG
                while b"Number of instructions executed: " not in output:
                    if proc.poll() is not None or time.monotonic() > deadline:
                        raise AssertionError(f"the run did not stop (status {proc.poll()}): "
                                             f"{bytes(output[-200:])!r}")
                    time.sleep(0.02)
                proc.stdin.write(b"q\r\n")
                proc.stdin.close()
                status = proc.wait(timeout=HANG)
                reader.join(timeout=HANG)
                if status != 0 or not output.endswith(b"Cmd>q\r\n"):
                    failures.append(f"{what}: status {status}, {bytes(output[-200:])!r}")
            except (AssertionError, subprocess.TimeoutExpired) as problem:
                failures.append(f"{what}: {problem}")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.close(read_end)


def drain(read_end, output):
    while chunk := os.read(read_end, 65536):
        output.extend(chunk)


def test_late_reader_gets_everything(bin_dir, failures):
    """The pipe stays full for longer than an ending program waits for its reader; a normal end
    waits for it all the same."""
    with tempfile.TemporaryDirectory(prefix="output-waits-") as runtime:
        os.chmod(runtime, 0o700)
        given = b"d\r\n" * 2000 + b"q\r\n"
        proc, read_end = start(bin_dir, "vexdb", given, runtime)
        try:
            wait_full(proc, read_end, "late reader")
            time.sleep(1.5)
            with os.fdopen(read_end, "rb") as reader:
                read_end = None
                output = reader.read()
            status = proc.wait(timeout=HANG)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if read_end is not None:
                os.close(read_end)
        if status != 0 or not output.endswith(b"Cmd>q\r\n") or output.count(b"Cmd>d\r\n") != 2000:
            failures.append(f"late reader: status {status}, {len(output)} bytes ending "
                            f"{output[-80:]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin_dir)
    failures = []
    test_signal_ends_the_wait(bin_dir, failures)
    test_break_in_g(bin_dir, failures)
    test_late_reader_gets_everything(bin_dir, failures)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
