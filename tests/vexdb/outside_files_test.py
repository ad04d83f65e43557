#!/usr/bin/env python3
"""VEXDB's command and capture files when they are not plain files: a FIFO whose other end never
comes, a device that never ends. Every wait ends on SIGTERM, SIGHUP and SIGINT, and Ctrl-C typed at
the terminal is the break; a FIFO whose other end does come works as a file. C onto what
redirected standard input comes from (a file under any name, a FIFO, a pipe) is refused, as it
would read its own capture back without end; C onto the terminal is not.

  outside_files_test.py --bin-dir DIR
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402

# Long enough for VEXDB to reach its wait; the test does not depend on it being reached sooner.
SETTLE = 0.5
# A program that does not end this long after the signal hangs.
HANG = 10


def vexdb_env(scratch):
    env = dict(os.environ, XDG_RUNTIME_DIR=scratch, TERM="xterm")
    env.pop("COLORTERM", None)
    return env


class IdleReader:
    """Holds the FIFO open for reading and reads nothing, so VEXDB's capture fills the pipe."""

    def __init__(self, fifo):
        self.fifo = fifo
        self.fd = None
        self.thread = threading.Thread(target=self.open, args=(fifo,))
        self.thread.start()

    def open(self, fifo):
        self.fd = os.open(fifo, os.O_RDONLY)  # waits for VEXDB's capture to open the FIFO

    def close(self):
        if self.fd is None:  # VEXDB never opened it: let the waiting open go
            os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))
        self.thread.join()
        os.close(self.fd)


def test_signals_end_every_wait(program, scratch, checks):
    fifo = os.path.join(scratch, "fifo")
    # Each row: what VEXDB waits on, the input that makes it wait, whether an idle reader holds the
    # FIFO, the signal. A D line adds 69 bytes to the capture: 1500 of them fill the FIFO's 64 KiB
    # while a block is being written; after 950 the 128th block has filled it and a few bytes
    # still wait in the capture's buffer when the signal comes (the last write, at the end).
    waits = (("a FIFO's writer (I)", b"I fifo\r\n", False),
             ("a FIFO's reader (C)", b"C fifo\r\n", False),
             ("a full FIFO's reader (C)", b"C fifo\r\n" + b"D 0\r\n" * 1500, True),
             ("a full FIFO's reader at the end (C)", b"C fifo\r\n" + b"D 0\r\n" * 950, True),
             ("the end of /dev/zero (I)", b"I /dev/zero\r\n", False))
    rows = [(what, line, idle, signo) for what, line, idle in waits
            for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)]
    for what, line, idle, signo in rows:
        name = f"waiting for {what}, {signal.Signals(signo).name}"
        reader = IdleReader(fifo) if idle else None
        proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=scratch, env=vexdb_env(scratch),
                                start_new_session=True)
        try:
            proc.stdin.write(line)
            proc.stdin.flush()  # and kept open: the standard input does not end
            time.sleep(SETTLE)
            checks.true(f"{name}: ended before the signal", proc.poll() is None)
            proc.send_signal(signo)
            try:
                out, _ = proc.communicate(timeout=HANG)
            except subprocess.TimeoutExpired:
                checks.true(f"{name}: still running {HANG} s after the signal", False)
                continue
            expected = 130 if signo == signal.SIGINT else 128 + signo
            checks.true(f"{name}: status {proc.returncode}, expected {expected}",
                        proc.returncode == expected)
            if signo == signal.SIGINT:
                checks.true(f"{name}: no break shown: {out[-40:]!r}", out.endswith(b"^C\r\n"))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if reader is not None:
                reader.close()


def test_ctrl_c_at_the_terminal_is_the_break(program, scratch, checks):
    fifo = os.path.join(scratch, "fifo").encode()  # the terminal session runs elsewhere
    for what, line in (("a FIFO's writer (I)", b"I " + fifo + b"\r"),
                       ("a FIFO's reader (C)", b"C " + fifo + b"\r"),
                       ("the end of /dev/zero (I)", b"I /dev/zero\r")):
        name = f"Ctrl-C while waiting for {what}"
        with terminal.PtySession([program], env=vexdb_env(scratch)) as s:
            s.wait_raw()
            s.expect(b"Cmd>")
            s.send(line)
            time.sleep(SETTLE)
            checks.true(f"{name}: ended before Ctrl-C", s.proc.poll() is None)
            s.send(b"\x03")
            try:
                status = s.finish(timeout=HANG)
            except subprocess.TimeoutExpired:
                checks.true(f"{name}: still running {HANG} s after Ctrl-C", False)
                continue
            checks.true(f"{name}: status {status}", status == 130)
            checks.true(f"{name}: no break shown: {s.seen[-40:]!r}", s.seen.endswith(b"^C\r\n"))
            checks.true(f"{name}: terminal modes not restored", s.restored())


def test_fifo_with_its_other_end(program, scratch, checks):
    fifo = os.path.join(scratch, "fifo")

    # A writer that comes late supplies the commands; its last line ends the session.
    def write_commands():
        time.sleep(SETTLE)
        with open(fifo, "wb") as f:
            f.write(b"R\r\nQ\r\n")

    writer = threading.Thread(target=write_commands)
    writer.start()
    done = subprocess.run([program], input=b"I fifo\r\n", capture_output=True, cwd=scratch,
                          env=vexdb_env(scratch), timeout=HANG, start_new_session=True)
    writer.join()
    checks.true(f"commands from a FIFO: status {done.returncode}", done.returncode == 0)
    checks.true(f"commands from a FIFO: {done.stdout[-200:]!r}", b"Cmd>R\r\nAX=0000 BX=0000h" in done.stdout and done.stdout.endswith(b"Cmd>Q\r\n"))

    # A reader that comes late receives the capture up to the echo of X.
    received = []

    def read_capture():
        time.sleep(SETTLE)
        with open(fifo, "rb") as f:
            received.append(f.read())

    reader = threading.Thread(target=read_capture)
    reader.start()
    done = subprocess.run([program], input=b"C fifo\r\nD 100\r\nX\r\nQ\r\n", capture_output=True,
                          cwd=scratch, env=vexdb_env(scratch), timeout=HANG,
                          start_new_session=True)
    reader.join()
    checks.true(f"capture into a FIFO: status {done.returncode}", done.returncode == 0)
    checks.true(f"capture into a FIFO: {received[0][-200:] if received else None!r}", received and received[0].startswith(b"Cmd>D 100\r\n0100: ")
                 and received[0].endswith(b"Cmd>X\r\n"))


def test_fifo_reader_that_leaves(program, scratch, checks):
    # The reader goes away before the capture's first block: the write fails, the session goes on
    # and says once that the capture is incomplete.
    fifo = os.path.join(scratch, "fifo")
    reader = threading.Thread(target=lambda: os.close(os.open(fifo, os.O_RDONLY)))
    reader.start()
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=scratch, env=vexdb_env(scratch),
                            start_new_session=True)
    try:
        proc.stdin.write(b"C fifo\r\n")
        proc.stdin.flush()
        reader.join(timeout=HANG)
        out, err = proc.communicate(b"D 0\r\n" * 20 + b"X\r\nR\r\nQ\r\n", timeout=HANG)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    checks.true(f"reader gone: status {proc.returncode}", proc.returncode == 0)
    checks.true(f"reader gone: {out[-80:]!r}", out.endswith(b"0000: E0       halt   \r\nCmd>Q\r\n"))
    expected = b"vexdb: capture file fifo: Broken pipe; the capture is incomplete\n"
    checks.true(f"reader gone: standard error {err!r}", err == expected)


# how standard input is given, the name C is given
STANDARD_INPUTS = [
    ("a file", "file", "self.txt"),
    ("a file, by a link", "file", "twin.txt"),
    ("a FIFO", "fifo", "fifo"),
    ("a pipe", "pipe", "/proc/self/fd/0"),
]
REFUSED = b"DOS error code 05h while attempting to open file.\r\n"


def test_capture_onto_standard_input(program, scratch, checks):
    for what, given, name in STANDARD_INPUTS:
        # More lines than one read takes: a capture onto the input would be read back.
        commands = b"C " + name.encode() + b"\r\n" + b"D 0\r\n" * 200 + b"Q\r\n"
        path = os.path.join(scratch, "self.txt")
        with open(path, "wb") as f:
            f.write(commands)
        link = os.path.join(scratch, "twin.txt")
        if not os.path.exists(link):
            os.link(path, link)
        fifo = os.path.join(scratch, "fifo")
        writer = None
        if given == "fifo":
            writer = threading.Thread(target=lambda: open(fifo, "wb").write(commands))
            writer.start()
            source = open(fifo, "rb")
        elif given == "file":
            source = open(path, "rb")
        else:
            source = None  # subprocess.run's input: a pipe
        try:
            streams = {"input": commands} if source is None else {"stdin": source}
            done = subprocess.run([program], capture_output=True, cwd=scratch,
                                  env=vexdb_env(scratch), timeout=HANG, start_new_session=True,
                                  **streams)
        except subprocess.TimeoutExpired:
            checks.fail(f"C onto standard input from {what}: still running after {HANG} s")
            continue
        finally:
            if source is not None:
                source.close()
            if writer:
                writer.join()
        echo = b"Cmd>C " + name.encode() + b"\r\n"
        checks.true(f"C onto standard input from {what}: {done.stdout[-300:]!r}",
                    done.returncode == 0 and echo + REFUSED + b"Cmd>D 0\r\n" in done.stdout
                    and done.stdout.endswith(b"Cmd>Q\r\n"))
        with open(path, "rb") as f:
            checks.equal(f"C onto standard input from {what}: the file", f.read(), commands)

    # The terminal standard input comes from is no file to read back: C onto it captures.
    with terminal.PtySession([program], env=vexdb_env(scratch), cwd=scratch) as session:
        session.expect(b"Cmd>")
        session.send(b"C " + os.ttyname(session.slave).encode() + b"\rR\rX\rQ\r")
        status = session.finish()
        checks.true(f"C onto the terminal: status {status}, {session.seen[-300:]!r}",
                    status == 0 and REFUSED not in session.seen
                    and session.seen.count(b"AX=0000 BX=0000h") == 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.bin_dir), "vexdb")
    checks = terminal.Checks("outside files")
    for test in (test_signals_end_every_wait, test_ctrl_c_at_the_terminal_is_the_break,
                 test_fifo_with_its_other_end, test_fifo_reader_that_leaves,
                 test_capture_onto_standard_input):
        with tempfile.TemporaryDirectory(prefix="vexdb-fifo-") as scratch:
            os.chmod(scratch, 0o700)
            os.mkfifo(os.path.join(scratch, "fifo"))
            test(program, scratch, checks)
    for failure in checks.failures:
        print("FAIL", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
