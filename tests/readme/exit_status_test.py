#!/usr/bin/env python3
"""The README's table of exit statuses, row by row, on every program each row names.

A row's status is checked as a parent sees it: an exit status, or the signal the program died
of (which a shell shows as 128 + its number). Each run has a scratch XDG_RUNTIME_DIR; the runs
without a terminal are in a session of their own, those that need one in a fresh
pseudo-terminal. A program that is to take a signal is sent it once it shows its first prompt.

  exit_status_test.py --bin-dir DIR [--row STATUS]
"""
import argparse
import os
import pathlib
import signal
import subprocess
import sys
import select
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import terminal  # noqa: E402
from programs import load_programs  # noqa: E402

# The build's programs (main sets them): all, those that take a port, those with the screen,
# and the standalone ones, which keep the signals' own actions.
ALL_PROGRAMS = PORT_PROGRAMS = SCREEN_PROGRAMS = STANDALONE_PROGRAMS = []
# VEXCHECK's runs: the examples' exercises and the wrong solutions of its own tests.
SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXERCISES = SOURCE / "examples" / "exercises"
WRONG = SOURCE / "tests" / "vexcheck" / "submissions"

# What each program shows first when it waits for input without a terminal.
FIRST_PROMPT = {
    "vexdb": b"Cmd>",
    "gatelab": b"Press any key to continue:",
    "boardchk": b"Hit ENTER if it is",
    "mazerun": b"random number seed:",
    "delaycal": b"Press any key to continue",
    "bitsel": b"Enter function value (hex): ",
    "truthtab": b"Enter function number (hexadecimal): ",
}
# Input that ends each line program normally, and the end of input where it stops cleanly.
NORMAL_INPUT = {"vexdb": b"q\n", "bitsel": b"8\n0 0 1 1\n0\n", "truthtab": b"8\n0 0 1 1\n\n"}
ENDED_INPUT = {"vexdb": b"r\n", "mazerun": b"5\n", "delaycal": b"", "bitsel": b"8\n0 0 1 1\n",
               "truthtab": b"8\n0 0 1 1\n"}
# GATELAB's dialogue up to its screen of initial values, which reads the keyboard.
GATELAB_TO_KEYS = b"xW = A\rn\r"


class Run:
    """One program on pipes without a terminal; its output is collected as it comes."""

    def __init__(self, runtime, name, args=(), stdout=subprocess.PIPE, ignore_pipe=False):
        def dispositions():
            for signo in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGPIPE):
                signal.signal(signo, signal.SIG_DFL)
            if ignore_pipe:  # a write to a pipe without a reader fails instead
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        self.proc = subprocess.Popen([str(BIN / name), *args], stdin=subprocess.PIPE,
                                     stdout=stdout, stderr=subprocess.PIPE, cwd=runtime,
                                     env=environment(runtime), start_new_session=True,
                                     preexec_fn=dispositions, restore_signals=False)
        self.output = bytearray()

    def _read(self, seconds):
        """What standard output brings within `seconds`; False once it has ended."""
        out = self.proc.stdout
        if out is None or out.closed:
            return False
        if not select.select([out], [], [], seconds)[0]:
            return True
        chunk = os.read(out.fileno(), 65536)
        self.output.extend(chunk)
        return bool(chunk)

    def stop_reading(self):
        """No reader on standard output's pipe from now on: writes to it fail."""
        self.proc.stdout.close()

    def wait_for(self, text, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while self.output.count(text) < count:
            if time.monotonic() > deadline or not self._read(0.05):
                raise AssertionError(f"waited for {text!r} ({count}), output ended with "
                                     f"{bytes(self.output[-300:])!r}")

    def type(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def finish(self, stdin=b"", timeout=60):
        """Sends the rest of the input, ends it, and returns (status, stderr)."""
        try:
            if stdin:
                self.proc.stdin.write(stdin)
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        deadline = time.monotonic() + timeout
        while self._read(0.05) and time.monotonic() < deadline:
            pass
        status = self.proc.wait(timeout=max(deadline - time.monotonic(), 1))
        return status, self.proc.stderr.read()


def environment(runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), HOME=str(runtime))
    env.pop("TERM", None)
    return env


def shown(status):
    return f"killed by {signal.Signals(-status).name}" if status < 0 else f"status {status}"


# ---- the ways to end a program: each returns (status, stderr) ----

def with_input(data, args=()):
    def way(runtime, name):
        return Run(runtime, name, args).finish(data)
    return way


def boardchk_complete(verdict_lost=False):
    """Every LED confirmed and each switch closed alone when asked; with verdict_lost, nobody
    reads standard output any more when the last switch is confirmed."""
    def way(runtime, name):
        run = Run(runtime, name, ignore_pipe=verdict_lost)
        for led in range(8):
            run.wait_for(b"Hit ENTER if it is", led + 1)
            run.type(b"\r\n")
        for switch in "ABCD":
            run.wait_for(b"Testing switch " + switch.encode() + b".")
            run.wait_for(b"this configuration.\r\n\n", "ABCD".index(switch) + 1)
            subprocess.run([str(BIN / "labboard"), "--switches", switch],
                           env=environment(runtime), check=True)
            if verdict_lost and switch == "D":
                run.stop_reading()
            run.type(b"\r\n")
        if not verdict_lost:
            run.wait_for(b"The circuit seems to be working fine")
        return run.finish()
    return way


def in_terminal(steps, term="xterm"):
    """The program at a pseudo-terminal; steps is a list of (text to wait for, bytes to type,
    or a signal to send)."""
    def way(runtime, name):
        env = dict(environment(runtime), TERM=term)
        with terminal.PtySession([str(BIN / name)], env=env, cwd=runtime) as session:
            for wanted, action in steps:
                session.expect(wanted)
                if isinstance(action, bytes):
                    session.send(action)
                else:
                    session.signal(action)
            return session.finish(timeout=30), session.err
    return way


GATELAB_SESSION = [(b"Press any key to continue:", b"x"), (b"blank line quits):", b"w = a\r"),
                   (b"(Y/N):", b"n"), (b"1) W = A", b"\r"), (b"Initialize Variables", b"\r"),
                   (b"(H/S):", b"s"), (b"ESC terminates", b"\x1b")]


def signalled(signo):
    def way(runtime, name):
        if name == "labboard":
            return in_terminal([(b"Switches", signo)])(runtime, name)
        run = Run(runtime, name)
        run.wait_for(FIRST_PROMPT[name])
        run.proc.send_signal(signo)
        return run.finish()
    return way


def vexcheck_signalled(signo):
    """A long check (two submissions that loop for ever, in two workers), signalled once it has
    started; its workers end with it."""
    def way(runtime, name):
        endless = [str(WRONG / "sum-endless.cmd")] * 2
        run = Run(runtime, name, ["-j", "2", str(EXERCISES / "sum.toml")] + endless)
        deadline = time.monotonic() + 10
        while len(children(run.proc.pid)) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        workers = children(run.proc.pid)
        run.proc.send_signal(signo)
        status, err = run.finish()
        deadline = time.monotonic() + 10
        while any(os.path.exists(f"/proc/{pid}") and not zombie(pid) for pid in workers):
            if time.monotonic() > deadline:
                return None, b"workers outlived vexcheck: " + err
            time.sleep(0.02)
        return status, err
    return way


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def vexdb_g_stopped_then_ended(runtime, name):
    """The first SIGINT stops a G run that loops for ever, the second ends VEXDB."""
    run = Run(runtime, name)
    run.wait_for(b"Cmd>")
    run.type(b"e100\nEF\n00\n01\n\ng100\n")  # goto 0100
    run.wait_for(b"Cmd>g100")
    time.sleep(0.2)
    run.proc.send_signal(signal.SIGINT)
    run.wait_for(b"Cmd>", 3)  # the run stopped: the prompt again
    if run.proc.poll() is not None:
        return run.finish()
    run.proc.send_signal(signal.SIGINT)
    return run.finish()


def input_from_folder(runtime, name):
    """Standard input that cannot be read: a folder (EISDIR), not an ended input."""
    folder = os.open(runtime, os.O_RDONLY | os.O_DIRECTORY)
    try:
        r = subprocess.run([str(BIN / name)], stdin=folder, capture_output=True, cwd=runtime,
                           env=environment(runtime), timeout=60, start_new_session=True)
    finally:
        os.close(folder)
    return r.returncode, r.stderr


def to_full_output(input_data, args=()):
    def way(runtime, name):
        with open("/dev/full", "wb") as full:
            return Run(runtime, name, args, stdout=full).finish(input_data)
    return way


def unusable_folder(way):
    def with_folder(runtime, name):
        os.mkdir(runtime / "vexalab", 0o755)
        os.chmod(runtime / "vexalab", 0o755)
        return way(runtime, name)
    return with_folder


# ---- the table: README row, program, the way to end it, status, a check of standard error ----

def no_stderr(err):
    return err == b""


def stderr_has(text):
    return lambda err: text in err


def hint(name, port):
    line = f'{name}: {port.upper()} has no board; start "labboard {port}" for a virtual one\n'
    return lambda err: err == line.encode()


def output_lost(name):
    return stderr_has(f"{name}: cannot write standard output: ".encode())


def cases():
    """(row, program, how it ends, way, expected status, check of standard error)"""
    rows = []

    def add(row, name, how, way, status, err=no_stderr):
        rows.append((row, name, how, way, status, err))

    for name, data in NORMAL_INPUT.items():
        add("0", name, f"input {data!r}", with_input(data), 0)
    for name, data in ENDED_INPUT.items():
        add("0", name, f"input {data!r} that ends there", with_input(data), 0)
    add("0", "boardchk", "the whole test", boardchk_complete(), 0)
    add("0", "gatelab", "a session ended by ESC", in_terminal(GATELAB_SESSION), 0)
    add("0", "labboard", "-t", with_input(b"", ["-t"]), 0)
    add("0", "labboard", "the panel ended by Q", in_terminal([(b"Switches", b"q")]), 0)

    for name in PORT_PROGRAMS:
        add("1", name, "lpt4", with_input(b"", ["lpt4"]), 1)
        for port in ("lpt2", "lpt3"):
            add("1", name, f"{port} without a board", with_input(b"", [port]), 1,
                hint(name, port))
    add("1", "boardchk", "input ended before the test", with_input(b""), 1)
    add("1", "gatelab", "input ended in the dialogue", with_input(b"x"), 1)
    add("1", "truthtab", "an input that is no integer", with_input(b"6\n0 0 x 1\n"), 1,
        stderr_has(b"not a 16-bit integer"))
    add("1", "mazerun", "a seed that cannot be read", input_from_folder, 1)
    add("1", "gatelab", "its keys without a terminal", with_input(GATELAB_TO_KEYS), 1,
        stderr_has(b"gatelab: no keyboard: not running in a terminal"))
    for name in SCREEN_PROGRAMS:
        add("1", name, "TERM=dumb", in_terminal([], term="dumb"), 1,
            stderr_has(f"{name}: this terminal cannot show the 80 x 25 screen (TERM=dumb)"
                       .encode()))
    add("1", "labboard", "the panel without a terminal", with_input(b""), 1,
        stderr_has(b"the panel needs a terminal"))
    add("1", "labboard", "-t with a folder open to others",
        unusable_folder(with_input(b"", ["-t"])), 1, stderr_has(b"closed to others"))
    # Runs that would end with status 0 but for their output. (GATELAB ends normally only at a
    # terminal, where its output is the screen.)
    full_input = dict(NORMAL_INPUT, mazerun=b"5\n", delaycal=b"")
    for name, data in full_input.items():
        add("1", name, "output to /dev/full", to_full_output(data), 1, output_lost(name))
    add("1", "boardchk", "the verdict to a pipe without a reader", boardchk_complete(True), 1,
        stderr_has(b"boardchk: cannot write standard output: Broken pipe"))
    add("1", "labboard", "-t to /dev/full", to_full_output(b"", ["-t"]), 1,
        output_lost("labboard"))

    for args in (["--leds", "zz"], ["lpt4"], ["--bogus"], ["--close"]):
        add("2", "labboard", " ".join(args), with_input(b"", args), 2, lambda err: err != b"")

    sum_toml = str(EXERCISES / "sum.toml")
    add("0", "vexcheck", "a reference solution", with_input(
        b"", [sum_toml, str(EXERCISES / "sum-solution.cmd")]), 0)
    add("1", "vexcheck", "a wrong solution", with_input(
        b"", [sum_toml, str(WRONG / "sum-wrong-register.cmd")]), 1)
    add("1", "vexcheck", "output to /dev/full", to_full_output(
        b"", [sum_toml, str(EXERCISES / "sum-solution.cmd")]), 1, output_lost("vexcheck"))
    for args in (["--bogus"], [sum_toml], ["-j", "0", sum_toml, "x.cmd"]):
        add("2", "vexcheck", " ".join(args), with_input(b"", args), 2,
            stderr_has(b"Try 'vexcheck --help'"))
    add("2", "vexcheck", "a bad exercise file", with_input(
        b"", [str(EXERCISES / "sum-solution.cmd"), "x.cmd"]), 2, stderr_has(b"sum-solution.cmd:1: "))
    add("3", "vexcheck", "a submission that is not there", with_input(
        b"", [sum_toml, "gone.cmd", str(EXERCISES / "sum-solution.cmd")]), 3)
    for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        row = "130" if signo == signal.SIGINT else "129, 143"
        add(row, "vexcheck", f"{signo.name} during a check", vexcheck_signalled(signo), -signo,
            lambda err: True)

    for name in ALL_PROGRAMS:
        if name == "vexcheck":
            continue  # it waits for no input: a check under way is signalled (above)
        dies = name in STANDALONE_PROGRAMS
        add("130", name, "SIGINT", signalled(signal.SIGINT), -signal.SIGINT if dies else 130,
            lambda err: True)
        add("129, 143", name, "SIGHUP", signalled(signal.SIGHUP),
            -signal.SIGHUP if dies else 129)
        add("129, 143", name, "SIGTERM", signalled(signal.SIGTERM),
            -signal.SIGTERM if dies else 143)
        for signo in (signal.SIGUSR1, signal.SIGQUIT, signal.SIGALRM):
            add("killed by the signal", name, signo.name, signalled(signo), -signo,
                lambda err: True)
    add("130", "vexdb", "SIGINT that stops G, then SIGINT", vexdb_g_stopped_then_ended, 130)
    return rows


def main():
    global BIN, ALL_PROGRAMS, PORT_PROGRAMS, SCREEN_PROGRAMS, STANDALONE_PROGRAMS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True, type=pathlib.Path)
    parser.add_argument("--row", help="only the row of this status")
    options = parser.parse_args()
    BIN = options.bin_dir.resolve()
    programs = load_programs(BIN.parent)
    ALL_PROGRAMS, PORT_PROGRAMS = programs.names, programs.port
    SCREEN_PROGRAMS, STANDALONE_PROGRAMS = programs.screen, programs.standalone

    failures = []
    count = 0
    for row, name, how, way, expected, err_ok in cases():
        if options.row and options.row != row:
            continue
        count += 1
        runtime = pathlib.Path(tempfile.mkdtemp(prefix="status-"))
        os.chmod(runtime, 0o700)
        try:
            status, err = way(runtime, name)
        except (AssertionError, subprocess.TimeoutExpired) as error:
            status, err = None, str(error).encode()
        finally:
            subprocess.run(["rm", "-rf", str(runtime)])
        what = f"row {row!r}, {name}, {how}"
        if status != expected:
            observed = shown(status) if status is not None else "no end"
            failures.append(f"{what}: {observed}, expected {shown(expected)}; stderr {err[:300]!r}")
        elif not err_ok(err):
            failures.append(f"{what}: standard error {err[:300]!r}")

    for failure in failures:
        print(f"FAIL {failure}")
    print(f"exit statuses: {count - len(failures)} runs as the table says, {len(failures)} not")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
