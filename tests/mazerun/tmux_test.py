#!/usr/bin/env python3
"""MAZERUN in a real terminal (tmux) with the real tick: the prompt, the maze growing pass by
pass, the key that starts the solver, the stars of the path, the key that ends the program.

  tmux_test.py --bin-dir DIR
Exits 77 (skipped) when tmux is not installed.
"""
import argparse
import os
import shlex
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import Pane, SKIPPED, text_of, tmux_missing, wait  # noqa: E402

SEED = "0"
OPEN_CELLS = 881  # entrance included
PATH_CELLS = 108  # plus the exit marker


def wait_for(what, check, timeout):
    return wait(what, check, timeout, interval=0.1)


def count(rows, cell):
    return sum(1 for row in rows for c in row if c == cell)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if tmux_missing("mazerun in tmux"):
        return SKIPPED
    scratch = tempfile.mkdtemp(prefix="mazerun-tmux-")
    status_file = os.path.join(scratch, "status")
    program = os.path.abspath(os.path.join(args.bin_dir, "mazerun"))
    # A shell in between records the exit status (tmux itself is sometimes slow to reap).
    pane = Pane(f"env TERM=xterm-256color {shlex.quote(program)}; "
                f"echo $? > {shlex.quote(status_file)}")
    try:
        wait_for("the prompt", lambda: "Enter a small integer for a random number seed:" in
                 text_of(pane.cells()[0]), 10)
        pane.keys(SEED, "Enter")
        # The entrance (column 0, row 2) is the first yellow block, drawn as a blank in the
        # block's colour; the exit marker is drawn.
        rows = wait_for("the filled screen", lambda: (lambda r: r if len(r) >= 25 and
                        len(r[2]) == 80 and r[2][0][0] == " " and
                        r[2][0][1].get("bg") not in (None, ("ansi", 0)) and r[23][79][0] == "*"
                        else None)(pane.cells()), 10)
        opened = rows[2][0]
        solid = rows[0][0]
        assert opened != solid, f"entrance {opened} looks like solid rock {solid}"
        # Digging goes at the tick's pace: the count of open cells grows over several samples.
        samples = []
        while len(samples) < 40:
            samples.append(count(pane.cells(), opened))
            if samples[-1] == OPEN_CELLS:
                break
            time.sleep(0.25)
        growing = sorted(set(samples))
        assert len(growing) >= 4, f"digging not seen growing: {samples}"
        assert samples == sorted(samples), f"open cells shrank: {samples}"
        wait_for(f"{OPEN_CELLS} open cells", lambda: count(pane.cells(), opened) == OPEN_CELLS, 30)
        time.sleep(0.5)
        rows = pane.cells()
        assert count(rows, opened) == OPEN_CELLS
        assert sum(c[0] == "*" for row in rows for c in row) == 1
        pane.keys("Space")
        rows = wait_for("the path", lambda: (lambda r: r if sum(c[0] == "*" for row in r
                        for c in row) == PATH_CELLS + 1 else None)(pane.cells()), 10)
        assert rows[2][0][0] == "*" and rows[23][78][0] == "*", "path does not join the ends"
        assert count(rows, opened) < OPEN_CELLS - PATH_CELLS, "solver coloured nothing"
        pane.keys("Space")
        status = wait_for("the end", lambda: os.path.exists(status_file) and
                          open(status_file).read().strip(), 10)
        assert status == "0", f"exit status {status}"
        print("mazerun in tmux: ok")
        return 0
    except AssertionError as error:
        print(f"FAIL: {error}")
        return 1
    finally:
        pane.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
