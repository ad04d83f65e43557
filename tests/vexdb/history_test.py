#!/usr/bin/env python3
"""VEXDB's line history at a real terminal when its file is not what it should be: a FIFO, a
link to a file of another user, a folder, a 4 GB sparse file, 2 MB of random bytes, a folder that
cannot be written. Each time the prompt comes at once, in little memory, a signal still ends the
program, and what stands at the file's place is left as it was; the note that says so goes below
the prompt. Then two VEXDBs at once append their lines, 200 rounds each, and the file keeps
every one of them.

  history_test.py --bin-dir DIR
"""
import argparse
import os
import random
import resource
import shutil
import signal
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402
from terminal import Checks, PtySession  # noqa: E402

BIN = None
PROMPT = b"Cmd>"


def environment(scratch):
    env = dict(os.environ, TERM="xterm-256color", XDG_STATE_HOME=os.path.join(scratch, "state"))
    env.pop("TMUX", None)
    return env


def vexdb(scratch):
    return PtySession([os.path.join(BIN, "vexdb")], env=environment(scratch), cwd=scratch)


def fifo(path):
    os.mkfifo(path, 0o600)


def link_to_other(path):
    other = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(path))), "other")
    with open(other, "w") as f:
        f.write("d 100\n")
    if os.geteuid() == 0:
        os.chown(other, 65534, 65534)
    os.symlink(other, path)


def folder(path):
    os.mkdir(path, 0o700)


def sparse(path):
    with open(path, "wb") as f:
        f.truncate(4 << 30)
        f.seek(4 << 30)
        f.write(b"\nd 120\n")


def random_bytes(path):
    with open(path, "wb") as f:
        f.write(random.Random(21).randbytes(2 << 20))


def read_only_folder(path):
    with open(path, "w") as f:
        f.write("d 120\n")
    os.chmod(os.path.dirname(path), 0o500)


def signature(path):
    """What stands at path, to compare before and after."""
    info = os.lstat(path)
    if stat.S_ISREG(info.st_mode):
        with open(path, "rb") as f:
            f.seek(max(info.st_size - 4096, 0))
            return (info.st_mode, info.st_size, f.read())
    return (info.st_mode, info.st_size, None)


# (name, how the file is made, the note on standard error or None, whether the file stays as it
# was, the line Up recalls at the first prompt or None)
CASES = [
    ("a FIFO", fifo, "is not a regular file", True, None),
    ("a link to another user's file", link_to_other, "is not a regular file", True, None),
    ("a folder", folder, "is not a regular file", True, None),
    ("a 4 GB sparse file", sparse, None, False, b"d 120"),
    ("2 MB of random bytes", random_bytes, None, False, None),
    ("a read-only folder", read_only_folder, None, os.geteuid() != 0, b"d 120"),
]


def odd_history(checks, scratch, name, make, note, unchanged, recalled):
    state = os.path.join(scratch, "state", "vexa-lab")
    os.makedirs(state, mode=0o700)
    path = os.path.join(state, "vexdb_history")
    make(path)
    before = signature(path)
    for ending in ("q", signal.SIGTERM, signal.SIGINT):
        started = time.monotonic()
        with vexdb(scratch) as s:
            s.expect(PROMPT, timeout=10)
            s.wait_raw()
            s.send(b"\x1b[A")  # Up: the last line of the history, if there is one
            shown = s.read_for(0.3)
            checks.true(f"{name}: the prompt within 5 s", time.monotonic() - started < 5)
            if recalled is not None and ending == "q":
                checks.true(f"{name}: Up recalls {recalled!r}", recalled in shown)
            s.send(b"\x15r\r")
            s.read_until(PROMPT)
            if ending == "q":
                s.send(b"q\r")
                status = s.finish(timeout=10)
                checks.equal(f"{name}: status after q", status, 0)
            else:
                s.signal(ending)
                status = s.finish(timeout=10)
                checks.equal(f"{name}: status after {signal.Signals(ending).name}", status,
                             128 + ending)
            err = s.err.decode(errors="replace")
            if note is None:
                checks.equal(f"{name}: standard error", err, "")
            else:
                checks.equal(f"{name}: the note, once", err.count(note), 1)
                checks.true(f"{name}: the note names the file", path in err)
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    checks.true(f"{name}: at most 200 MB of memory (peak {usage.ru_maxrss} kB)",
                usage.ru_maxrss < 200 * 1024)
    if unchanged:
        checks.equal(f"{name}: the file's place as it was", signature(path), before)
    elif stat.S_ISREG(os.lstat(path).st_mode):
        size = os.lstat(path).st_size
        checks.true(f"{name}: the file is trimmed ({size} bytes)", size <= 1000 * 256)
    os.chmod(state, 0o700)


def note_at_terminal(checks, scratch):
    """Standard error at the terminal too: the note goes below the prompt, which comes again."""
    state = os.path.join(scratch, "state", "vexa-lab")
    os.makedirs(state, mode=0o700)
    path = os.path.join(state, "vexdb_history")
    os.mkfifo(path, 0o600)
    with PtySession([os.path.join(BIN, "vexdb")], stderr="tty", env=environment(scratch),
                    cwd=scratch) as s:
        s.expect(PROMPT)
        note = f"vexdb: {path} is not a regular file of this user; it is not used".encode()
        s.read_until(note + b"\r\n\rCmd>")
        checks.true("the note on a line of its own", PROMPT + b"\r\n" + note in s.seen)
        s.send(b"q\r")
        checks.equal("status after the note", s.finish(), 0)


def two_at_once(checks, scratch):
    """Two VEXDBs each type a line at the same time; the file already holds 900 lines, so it is
    trimmed while they append. Every line of both is kept, each VEXDB's in the order typed."""
    state = os.path.join(scratch, "state", "vexa-lab")
    os.makedirs(state, mode=0o700)
    path = os.path.join(state, "vexdb_history")
    with open(path, "w") as f:
        f.write("".join(f"e {i:x}\n" for i in range(900)))
    typed = []
    with vexdb(scratch) as a, vexdb(scratch) as b:
        for s in (a, b):
            s.read_until(PROMPT)  # the first prompt, so that each round waits for its own
            s.wait_raw()
        for i in range(200):
            for s, command in ((a, f"d {i:x}"), (b, f"u {i:x}")):
                s.send(command.encode() + b"\r")
                typed.append(command)
            for s in (a, b):
                s.read_until(PROMPT)
        for s in (a, b):
            s.send(b"q\r")
            checks.equal("two at once: status", s.finish(), 0)
    with open(path) as f:
        lines = f.read().splitlines()
    checks.true(f"two at once: the file is trimmed ({len(lines)} lines)", len(lines) <= 1000)
    for letter in "du":
        kept = [line for line in lines if line[0] == letter]
        wanted = [line for line in typed if line[0] == letter]
        missing = [line for line in wanted if line not in kept]
        checks.equal(f"two at once: the lines lost of {letter}", missing, [])
        checks.true(f"two at once: the lines of {letter} once each, in order", kept == wanted)
    checks.equal("two at once: the last lines", lines[-2:], ["q", "q"])


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    BIN = parser.parse_args().bin_dir
    checks = Checks()
    for name, make, note, unchanged, recalled in CASES:
        scratch = tempfile.mkdtemp(prefix="vexdb-history-")
        try:
            odd_history(checks, scratch, name, make, note, unchanged, recalled)
        finally:
            os.system(f"chmod -R u+rwx {scratch}")
            shutil.rmtree(scratch, ignore_errors=True)
    for check in (note_at_terminal, two_at_once):
        scratch = tempfile.mkdtemp(prefix="vexdb-history-")
        try:
            check(checks, scratch)
        except AssertionError as failure:
            checks.fail(f"{check.__name__}: {failure}")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    for failure in checks.failures:
        print("FAIL:", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
