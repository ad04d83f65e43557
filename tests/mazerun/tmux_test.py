#!/usr/bin/env python3
"""MAZERUN in a real terminal (tmux) with the real tick: the prompt, the maze growing pass by
pass, the key that starts the solver, the stars of the path, the key that ends the program.

  tmux_test.py --bin-dir DIR
Exits 77 (skipped) when tmux is not installed.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SGR = re.compile(r"\x1b\[([0-9;]*)m")
SEED = "0"
OPEN_CELLS = 881  # entrance included
PATH_CELLS = 108  # plus the exit marker


class Pane:
    def __init__(self, program, status_file):
        self.socket = f"mazerun-test-{os.getpid()}"
        # A shell in between records the exit status (tmux itself is sometimes slow to reap).
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "maze",
                  f"env TERM=xterm-256color {shlex.quote(program)}; "
                  f"echo $? > {shlex.quote(status_file)}")
        self.tmux("set-option", "-g", "escape-time", "0")
        self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()

    def tmux(self, *args):
        # Our own server, also when the tests themselves run inside tmux.
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, env=env,
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "maze", *keys)

    def cells(self):
        """The screen as rows of (character, foreground, background) cells."""
        rows = []
        # -N keeps trailing blanks (a full block is a blank in its colour); a line starts in the
        # colours the line before ended in.
        fg, bg = "", ""
        for line in self.tmux("capture-pane", "-p", "-N", "-e", "-t", "maze").split("\n")[:25]:
            row, at = [], 0
            for m in SGR.finditer(line):
                row += [(ch, fg, bg) for ch in line[at:m.start()]]
                at = m.end()
                codes = m.group(1).split(";") if m.group(1) else ["0"]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c in ("38", "48"):
                        width = 3 if codes[i + 1] == "5" else 5
                        value = ";".join(codes[i:i + width])
                        fg, bg = (value, bg) if c == "38" else (fg, value)
                        i += width
                        continue
                    n = int(c or 0)
                    if n == 0:
                        fg, bg = "", ""
                    elif 30 <= n <= 37 or 90 <= n <= 97 or n == 39:
                        fg = c
                    elif 40 <= n <= 47 or 100 <= n <= 107 or n == 49:
                        bg = c
                    i += 1
            row += [(ch, fg, bg) for ch in line[at:]]
            rows.append(row)
        return rows

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        if self.socket_path and os.path.exists(self.socket_path):
            os.unlink(self.socket_path)


def wait_for(what, check, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def count(rows, cell):
    return sum(1 for row in rows for c in row if c == cell)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if not shutil.which("tmux"):
        print("tmux not installed: skipped")
        return 77
    scratch = tempfile.mkdtemp(prefix="mazerun-tmux-")
    status_file = os.path.join(scratch, "status")
    pane = Pane(os.path.abspath(os.path.join(args.bin_dir, "mazerun")), status_file)
    try:
        wait_for("the prompt", lambda: "Enter a small integer for a random number seed:" in
                 "".join(c[0] for c in pane.cells()[0]), 10)
        pane.keys(SEED, "Enter")
        # The entrance (column 0, row 2) is the first yellow block, drawn as a blank in the
        # block's colour; the exit marker is drawn.
        rows = wait_for("the filled screen", lambda: (lambda r: r if len(r) == 25 and
                        len(r[2]) == 80 and r[2][0][0] == " " and r[2][0][2] not in ("", "40")
                        and r[23][79][0] == "*" else None)(pane.cells()), 10)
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
