#!/usr/bin/env python3
"""GATELAB from start to end in a real terminal (tmux): the introduction, two definitions with a
printout, the variable screen, a simulation with keys, ENTER and ESC, and the clean end with the
LEDs of the virtual lab board off.

  tmux_run.py --bin-dir DIR
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
from terminal import Checks, Pane, SKIPPED, tmux_missing  # noqa: E402
from vboard import DATA  # noqa: E402


def leds(folder):
    with open(os.path.join(folder, "vexalab", "lpt1"), "rb") as f:
        return f.read()[DATA]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if tmux_missing("gatelab tmux run"):
        return SKIPPED
    program = os.path.join(args.bin_dir, "gatelab")
    folder = tempfile.mkdtemp(prefix="gatelab-tmux-")
    os.chmod(folder, 0o700)
    status_file = os.path.join(folder, "status")
    script = (f"env XDG_RUNTIME_DIR={shlex.quote(folder)} TERM=xterm-256color "
              f"{shlex.quote(program)}; echo $? > {shlex.quote(status_file)}")
    pane = Pane(f"sh -c {shlex.quote(script)}", remain_on_exit=True)
    checks = Checks()
    expect = checks.equal

    try:
        text = pane.wait_for("Press any key to continue:")
        lines = text.split("\n")
        expect("introduction title", lines[1][22:57], "Boolean Function Evaluation Program")
        expect("introduction box", lines[0][14], "┌")
        expect("introduction text", lines[5][16:59], "This program lets you enter several boolean")
        pane.keys("x")

        pane.wait_for("Enter new function (blank line quits):")
        pane.keys("Enter")  # blank line with no function yet: the notice
        text = pane.wait_for("You must enter at least one logic function!")
        expect("notice place", text.split("\n")[22][2:46], "You must enter at least one logic function!")
        pane.keys("x")
        pane.wait_for("Enter new function")

        pane.type("w = ab' + c")
        pane.keys("Enter")
        pane.wait_for("(Y/N):")
        pane.keys("y")
        text = pane.wait_for("Press any key to continue:")
        for line in ["    BA", "*C  0 1 0 0", "    1 1 1 1", "W = AB'C' + A'B'C + AB'C + A'BC + ABC"]:
            if line not in text.split("\n") and line not in [l.rstrip() for l in text.split("\n")]:
                checks.fail(f"printout line missing: {line!r}\n{text}")
        pane.keys("x")
        text = pane.wait_for(" 1) W = AB' + C")
        expect("separator", text.split("\n")[4].rstrip(), "─" * 51)

        pane.type("A = B")
        pane.keys("Enter")
        pane.wait_for("Illegal function name (A, B, C, or D, or you've reused a name).")
        pane.type("E = #'A + #E")
        pane.keys("Enter")
        pane.wait_for("(Y/N):")
        pane.keys("n")
        pane.wait_for(" 2) E = #'A + #E")
        pane.type("F = #E + #'F")
        pane.keys("Enter")
        pane.wait_for("(Y/N):")
        pane.keys("N")
        pane.wait_for(" 3) F = #E + #'F")
        pane.keys("Enter")

        pane.wait_for("Initialize Variables")
        pane.keys("z", "Enter")

        pane.wait_for("(H/S):")
        pane.keys("q")  # refused: asked again
        pane.keys("s")
        text = pane.wait_for("Pressing ESC terminates simulation.")
        lines = text.split("\n")
        expect("function list", [l.rstrip() for l in lines[12:15]],
               ["W = AB' + C", "E = #'A + #E", "F = #E + #'F"])
        expect("LEDs with Z set", lines[5][4:20].rstrip(), "( ) ( ) ( ) (*)")
        time.sleep(0.2)
        expect("board LEDs with Z set", leds(folder), 0x01)

        pane.keys("a")  # A on: redrawn, not yet evaluated
        pane.wait_for(lambda t: leds(folder) == 0x11)
        rows = pane.cells()
        background = lambda cell: (cell[0], cell[1].get("bg"))
        expect("A highlighted", background(rows[2][15]), ("A", ("ansi", 5)))
        expect("B not highlighted", background(rows[2][17]), ("B", ("ansi", 4)))
        expect("W not yet on", pane.capture().split("\n")[5][4:20].rstrip(), "( ) ( ) ( ) (*)")

        pane.keys("Enter")  # one clock pulse: W = 1, E and F take A
        pane.wait_for(lambda t: t.split("\n")[5][4:20].rstrip() == "(*) ( ) ( ) (*)")
        time.sleep(1.5)  # the pulse animation
        text = pane.capture()
        lines = text.split("\n")
        expect("top and upper-left segments (E, F)", [lines[5][53:58].rstrip(), lines[6][53:58].rstrip()],
               [" ---", "|"])
        expect("waveform flat again", [lines[1][1:4], lines[2][1:4]], ["   ", "───"])
        expect("board LEDs after the pulse", leds(folder), 0x19)

        pane.keys("Escape")
        pane.wait_for(lambda t: os.path.exists(status_file) and open(status_file).read().strip())
        with open(status_file) as f:
            expect("exit status", f.read().strip(), "0")
        expect("LEDs off at the end", leds(folder), 0)
        expect("screen clear at the end",
               [l for l in pane.capture().split("\n") if l.strip() and "Pane is dead" not in l], [])
    finally:
        pane.close()
        subprocess.run(["rm", "-rf", folder])
    for failure in checks.failures:
        print("FAIL", failure)
    print("gatelab tmux run:", "failed" if checks.failures else "passed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
