#!/usr/bin/env python3
"""What a program says at its terminal when another program damages the state file of its
virtual board:

  - a full-screen program (the panel, BOARDCHK) keeps its screen as it was, and the lines come
    out on the normal screen once the terminal is given back, however the program ends (a key,
    SIGTERM, a signal whose default action ends it);
  - VEXDB at a plain terminal says it at once, the line ending in CR LF as the terminal is raw,
    and goes on; so ends its line that says it shares the board with another program;
  - while VEXDB's line editor has a prompt and half a command typed, the line goes below it and
    the prompt and the command are shown again, the cursor where it was.

  run_board_news.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import shlex
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import terminal  # noqa: E402
import vboard  # noqa: E402

NEWS = "the virtual board of LPT1 was truncated by another program; its state is rebuilt"


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=10):
    try:
        return terminal.wait(what, predicate, timeout=timeout, interval=0.02)
    except terminal.TimedOut as timed_out:
        raise Failure(str(timed_out)) from None


def rebuilds(image):
    return vboard.field(image, "rebuilds")


def truncate_and_wait(path):
    """Truncates the state file and waits until the program has rebuilt it. The watcher says
    so right after a rebuild, before its next look: after two rounds the first line has
    certainly been written, wherever it went."""
    for _ in range(2):
        count = rebuilds(path.read_bytes())
        os.truncate(path, 0)
        wait_for("the rebuilt state file",
                 lambda: len(image := path.read_bytes()) == vboard.SIZE
                 and rebuilds(image) == count + 1)


# program, its arguments, a text of its screen, how it is ended: a key or a signal
FULL_SCREEN = [
    ("labboard", [], "Virtual lab board on LPT1", "q"),
    ("labboard", [], "Virtual lab board on LPT1", signal.SIGUSR1),
    ("boardchk", [], "LED", signal.SIGTERM),
]


def check_full_screen(bin_dir, runtime, env, row):
    name, args, ready, ending = row
    state = pathlib.Path(runtime) / "vexalab" / "lpt1"
    command = " ".join(shlex.quote(word) for word in [str(bin_dir / name), *args])
    with terminal.Pane(f"cd {shlex.quote(runtime)} && exec {command}", width=120, env=env,
                       remain_on_exit=True) as pane:
        pane.wait_for(ready)
        wait_for("the state file", lambda: state.exists() and len(state.read_bytes()) ==
                 vboard.SIZE)
        before = pane.capture()
        truncate_and_wait(state)
        during = pane.capture()
        if during != before:
            raise Failure(f"the screen of {name} changed:\n{before}\n---\n{during}")
        if isinstance(ending, str):
            pane.keys(ending)
        else:
            os.kill(int(pane.show("#{pane_pid}")), ending)
        wait_for(f"{name} ended", pane.dead)
        after = pane.capture()
        lines = [line for line in after.splitlines() if NEWS in line]
        if lines != [f"{name}: {NEWS}"] * 2:
            raise Failure(f"after {name} ended, the normal screen shows:\n{after}")


def check_plain_terminal(bin_dir, runtime, env):
    state = pathlib.Path(runtime) / "vexalab" / "lpt1"
    # A second VEXDB holds the port: the one at the terminal says that it shares it.
    holder = subprocess.Popen([str(bin_dir / "vexdb")], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                              cwd=runtime, start_new_session=True)
    try:
        wait_for("the holder on the board", lambda: state.exists() and
                 f"owner=vexdb/{holder.pid}".encode() in subprocess.run(
                     [str(bin_dir / "labboard"), "-t"], env=env, capture_output=True).stdout)
        session = terminal.PtySession([str(bin_dir / "vexdb")], stderr="tty", env=env,
                                      cwd=runtime)
        session.read_until(f"vexdb: LPT1 is in use by vexdb (pid {holder.pid}) as well; the "
                           "programs share its board\r\n".encode())
    finally:
        # Only one program on the board from here on: the rebuilds are all this one's.
        holder.kill()
        holder.wait()
    with session:
        session.wait_raw()
        session.send(b"r\r")
        session.read_until(b"IP=")
        truncate_and_wait(state)
        # Standard error is the terminal: the line is there, a whole line of the raw terminal.
        session.read_until(f"vexdb: {NEWS}\r\n".encode())
        session.send(b"r\r")
        session.read_until(b"IP=")
        session.send(b"q\r")
        status = session.finish()
        if status != 0:
            raise Failure(f"vexdb ended with status {status}")
        if session.seen.count(NEWS.encode()) != 2:
            raise Failure(f"vexdb said it {session.seen.count(NEWS.encode())} times, not "
                          f"once a rebuild: {session.seen[-600:]!r}")


def check_line_being_edited(bin_dir, runtime, env):
    state = pathlib.Path(runtime) / "vexalab" / "lpt1"
    command = f"cd {shlex.quote(runtime)} && exec {shlex.quote(str(bin_dir / 'vexdb'))}"
    with terminal.Pane(command, width=120, env=env, remain_on_exit=True) as pane:
        pane.wait_for("Cmd>")
        wait_for("the state file", lambda: state.exists() and len(state.read_bytes()) ==
                 vboard.SIZE)
        pane.type("d 10")
        pane.keys("Left")
        wait_for("the typed line", lambda: pane.show("#{cursor_x}") == "7")
        truncate_and_wait(state)
        expected = ["Cmd>d 10", f"vexdb: {NEWS}", "Cmd>d 10", f"vexdb: {NEWS}", "Cmd>d 10"]
        shown = lambda: "\n".join(pane.lines()).rstrip("\n").split("\n")  # noqa: E731
        try:
            wait_for("the prompt shown again", lambda: shown()[-5:] == expected)
        except Failure:
            raise Failure(f"the terminal shows:\n{pane.capture()}") from None
        cursor = (int(pane.show("#{cursor_y}")), int(pane.show("#{cursor_x}")))
        if cursor != (len(shown()) - 1, 7):
            raise Failure(f"the cursor is at {cursor}, not at column 7 of the last line")
        pane.type("2")
        pane.keys("Enter")
        pane.wait_for("0120:")
        pane.type("q")
        pane.keys("Enter")
        wait_for("vexdb ended", pane.dead)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    if terminal.tmux_missing("board news"):
        return terminal.SKIPPED
    checks = [(f"{row[0]} ended by {row[3]!r}",
               lambda runtime, env, row=row: check_full_screen(bin_dir, runtime, env, row))
              for row in FULL_SCREEN]
    checks.append(("vexdb at a plain terminal",
                   lambda runtime, env: check_plain_terminal(bin_dir, runtime, env)))
    checks.append(("vexdb with a line being edited",
                   lambda runtime, env: check_line_being_edited(bin_dir, runtime, env)))
    failed = 0
    for name, check in checks:
        with tempfile.TemporaryDirectory(prefix="board-news-") as runtime:
            os.chmod(runtime, 0o700)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="xterm")
            try:
                check(runtime, env)
            except (Failure, AssertionError) as failure:
                print(f"FAIL {name}: {failure}")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
