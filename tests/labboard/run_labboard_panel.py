#!/usr/bin/env python3
"""LABBOARD's panel in a real terminal (tmux): VEXDB refused on LPT2 without the panel and
accepted while it runs (shown as the port's user), a switch key flipping the switch in the
shared state, an LED change written by another process appearing in colour, and Esc ending
the panel and unplugging the board.

  run_labboard_panel.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

NO_ADAPTER = b"There does not seem to be a parallel port adapter card installed for\r\n"


class Failure(Exception):
    pass


class Tmux:
    def __init__(self, command, env):
        self.socket = f"labboard-test-{os.getpid()}"
        self.env = env
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command)
        self.run("set-option", "-g", "escape-time", "0")
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=30)

    def capture(self, escapes=False):
        return self.run("capture-pane", "-p", "-N", *(["-e"] if escapes else [])).stdout

    def keys(self, *keys):
        self.run("send-keys", *keys)

    def dead(self):
        return self.run("list-panes", "-F", "#{pane_dead}").stdout.strip() == "1"

    def close(self):
        self.run("kill-server")


def wait_for(what, predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.02)


def board_byte(runtime, offset):
    return (pathlib.Path(runtime) / "vexalab" / "lpt2").read_bytes()[offset]


def vexdb_lpt2(bin_dir, env):
    return subprocess.run([str(bin_dir / "vexdb"), "lpt2"], input=b"Q\r\n", capture_output=True,
                          env=env, timeout=30, start_new_session=True)


def run(bin_dir, runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="xterm-256color")
    env.pop("COLORTERM", None)
    env.pop("NO_COLOR", None)

    r = vexdb_lpt2(bin_dir, env)
    if r.returncode != 1 or not r.stdout.startswith(NO_ADAPTER):
        raise Failure(f"vexdb lpt2 without the panel: status {r.returncode}, {r.stdout[:120]!r}")

    tmux = Tmux(f"exec {bin_dir / 'labboard'} lpt2", env)
    try:
        wait_for("the panel", lambda: "Virtual lab board on LPT2" in tmux.capture())
        if board_byte(runtime, 15) != 1:
            raise Failure("LPT2 is not plugged in while the panel runs")

        # VEXDB finds an adapter now, and the panel shows it as the port's user meanwhile.
        vexdb = subprocess.Popen([str(bin_dir / "vexdb"), "lpt2"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, env=env, start_new_session=True)
        try:
            wait_for("vexdb shown as the user",
                     lambda: re.search(r"Port in use by vexdb \(pid \d+\)", tmux.capture()))
            out, _ = vexdb.communicate(b"Q\r\n", timeout=30)
        finally:
            if vexdb.poll() is None:
                vexdb.kill()
                vexdb.wait()
        if vexdb.returncode != 0 or out.startswith(NO_ADAPTER):
            raise Failure(f"vexdb lpt2 with the panel: status {vexdb.returncode}, {out[:120]!r}")
        wait_for("the port free again", lambda: "Port not in use" in tmux.capture())

        # A switch key flips the switch: C closed pulls status line 5 to 0.
        tmux.keys("c")
        wait_for("switch C closed in the state", lambda: board_byte(runtime, 13) == 0xDF)
        wait_for("switch C shown ON",
                 lambda: re.search(r"OFF +ON +OFF +OFF", tmux.capture()))
        tmux.keys("C")
        wait_for("switch C open again", lambda: board_byte(runtime, 13) == 0xFF)

        # Another process lights LEDs 7 and 0.
        subprocess.run([str(bin_dir / "labboard"), "lpt2", "--leds", "81"], env=env, check=True)
        # A lit LED is a full block, drawn as blanks in the block's colour.
        lit = " " * 3
        dark = "\u2591" * 3
        row = lit + (" " * 5 + dark) * 6 + " " * 5 + lit
        wait_for("LEDs 7 and 0 lit", lambda: row in tmux.capture())
        coloured = [line for line in tmux.capture(escapes=True).splitlines() if dark in line]
        red = r"\x1b\[(?:[0-9;]*;)?(?:101|41)m" + lit
        if not coloured or len(re.findall(red, coloured[0])) != 2:
            raise Failure(f"lit LEDs not drawn in red: {coloured[:1]!r}")
        if "data 81" not in tmux.capture():
            raise Failure("the data register is not shown as 81")

        tmux.keys("Escape")
        wait_for("the panel to end", tmux.dead)
    finally:
        tmux.close()
    if board_byte(runtime, 15) != 0:
        raise Failure("LPT2 still plugged in after the panel ended")
    r = vexdb_lpt2(bin_dir, env)
    if r.returncode != 1 or not r.stdout.startswith(NO_ADAPTER):
        raise Failure(f"vexdb lpt2 after the panel: status {r.returncode}, {r.stdout[:120]!r}")

    # Ctrl-C is the break: status 130, and the board is unplugged all the same. The status is
    # kept by the shell around the panel (tmux does not always report a dead pane's status).
    status_file = pathlib.Path(runtime) / "panel-status"
    tmux = Tmux(f"{bin_dir / 'labboard'} lpt2; echo $? > {status_file}", env)
    try:
        wait_for("the panel again", lambda: "Virtual lab board on LPT2" in tmux.capture())
        tmux.keys("C-c")
        wait_for("the panel to end on Ctrl-C", lambda: status_file.exists()
                 and status_file.read_text().strip() != "")
        status = status_file.read_text().strip()
        if status != "130":
            raise Failure(f"the panel ended on Ctrl-C with status {status}, not 130")
    finally:
        tmux.close()
    if board_byte(runtime, 15) != 0:
        raise Failure("LPT2 still plugged in after the panel ended on Ctrl-C")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if not shutil.which("tmux"):
        print("labboard panel: skipped, tmux is not installed")
        return 77
    runtime = tempfile.mkdtemp(prefix="labboard-panel-")
    os.chmod(runtime, 0o700)
    try:
        run(pathlib.Path(args.bin_dir).resolve(), runtime)
    except Failure as failure:
        print(f"FAIL {failure}")
        return 1
    finally:
        subprocess.run(["rm", "-rf", runtime])
    print("labboard panel passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
