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
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
from terminal import Pane, SKIPPED, tmux_missing, wait  # noqa: E402
from vboard import PLUGGED, STATUS, status_for  # noqa: E402

NO_ADAPTER = b"There does not seem to be a parallel port adapter card installed for\r\n"


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=10):
    wait(what, predicate, timeout, interval=0.02)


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

    tmux = Pane(f"exec {bin_dir / 'labboard'} lpt2", env=env, remain_on_exit=True)
    try:
        wait_for("the panel", lambda: "Virtual lab board on LPT2" in tmux.capture())
        if board_byte(runtime, PLUGGED) != 1:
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
        wait_for("switch C closed in the state", lambda: board_byte(runtime, STATUS) == status_for(0b0100))
        wait_for("switch C shown ON",
                 lambda: re.search(r"OFF +ON +OFF +OFF", tmux.capture()))
        tmux.keys("C")
        wait_for("switch C open again", lambda: board_byte(runtime, STATUS) == status_for(0))

        # Another process lights LEDs 7 and 0.
        subprocess.run([str(bin_dir / "labboard"), "lpt2", "--leds", "81"], env=env, check=True)
        # A lit LED is a full block, drawn as blanks in the block's colour.
        lit = " " * 3
        dark = "\u2591" * 3
        row = lit + (" " * 5 + dark) * 6 + " " * 5 + lit
        wait_for("LEDs 7 and 0 lit", lambda: row in tmux.capture(blanks=True))
        leds = [cells for cells in tmux.cells() if dark in "".join(c for c, _ in cells)]
        drawn = [(c, style.get("bg")) for c, style in leds[0]
                 if style.get("bg") in (("ansi", 9), ("ansi", 1))] if leds else []
        if len(drawn) != 6 or any(c != " " for c, _ in drawn):
            raise Failure(f"lit LEDs not drawn in red: {drawn!r}")
        if "data 81" not in tmux.capture():
            raise Failure("the data register is not shown as 81")

        tmux.keys("Escape")
        wait_for("the panel to end", tmux.dead)
    finally:
        tmux.close()
    if board_byte(runtime, PLUGGED) != 0:
        raise Failure("LPT2 still plugged in after the panel ended")
    r = vexdb_lpt2(bin_dir, env)
    if r.returncode != 1 or not r.stdout.startswith(NO_ADAPTER):
        raise Failure(f"vexdb lpt2 after the panel: status {r.returncode}, {r.stdout[:120]!r}")

    # Ctrl-C is the break: status 130, and the board is unplugged all the same. The status is
    # kept by the shell around the panel (tmux does not always report a dead pane's status).
    status_file = pathlib.Path(runtime) / "panel-status"
    tmux = Pane(f"{bin_dir / 'labboard'} lpt2; echo $? > {status_file}", env=env,
                remain_on_exit=True)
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
    if board_byte(runtime, PLUGGED) != 0:
        raise Failure("LPT2 still plugged in after the panel ended on Ctrl-C")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if tmux_missing("labboard panel"):
        return SKIPPED
    runtime = tempfile.mkdtemp(prefix="labboard-panel-")
    os.chmod(runtime, 0o700)
    try:
        run(pathlib.Path(args.bin_dir).resolve(), runtime)
    except (Failure, AssertionError) as failure:
        print(f"FAIL {failure}")
        return 1
    finally:
        subprocess.run(["rm", "-rf", runtime])
    print("labboard panel passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
