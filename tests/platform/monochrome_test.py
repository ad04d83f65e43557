#!/usr/bin/env python3
"""Pictures without colour, read back cell by cell from a real terminal (tmux): with NO_COLOR set
and on a monochrome terminal type, MAZERUN's four kinds of cell (rock, passage, explored, path)
and the values on GATELAB's letter rows are told apart by glyph, intensity and reverse video
alone, and no cell is drawn in a colour.

  monochrome_test.py --bin-dir DIR
Exits 77 (skipped) when tmux is not installed.
"""
import argparse
import collections
import os
import shlex
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402
from terminal import Checks, Pane, wait  # noqa: E402

# Seed 0's maze: 881 passage cells (the entrance included); the solver explores 416 of them, 108
# on the path, and the exit marker is the path's look from the start.
SEED = "0"
ROCK, OPENED, EXPLORED, PATH = 2000 - 881 - 1, 881 - 416, 416 - 108, 108 + 1
ENTRANCE, EXIT = (2, 0), (23, 79)

# what the case is called, settings
MONOCHROME = [
    ("NO_COLOR", {"TERM": "xterm-256color", "NO_COLOR": "1"}),
    ("monochrome terminal type", {"TERM": "xterm-mono"}),
]


def look(cell):
    character, style = cell
    return character, tuple(sorted(style.items()))


def looks(rows):
    return collections.Counter(look(cell) for row in rows for cell in row)


def coloured(rows):
    """The cells drawn in a colour of their own."""
    return [(r, c) for r, row in enumerate(rows) for c, (_, style) in enumerate(row)
            if "fg" in style or "bg" in style]


def command(program, settings, scratch):
    assigned = " ".join(f"{k}={shlex.quote(v)}" for k, v in settings.items())
    return (f"cd {shlex.quote(scratch)} && env -u COLORTERM -u NO_COLOR {assigned} "
            f"{shlex.quote(program)}")


def mazerun(bin_dir, settings, scratch, checks):
    with Pane(command(os.path.join(bin_dir, "mazerun"), settings, scratch),
              env=environment(scratch), remain_on_exit=True) as pane:
        pane.wait_for("random number seed:")
        pane.keys(SEED, "Enter")
        # Digging is over when every passage cell is there.
        rows = wait("the dug maze", lambda: (lambda r: r if len(r) == 25 and
                    looks(r)[look(r[ENTRANCE[0]][ENTRANCE[1]])] == 881 else None)(pane.cells()),
                    timeout=40)
        rock, opened = look(rows[0][0]), look(rows[ENTRANCE[0]][ENTRANCE[1]])
        path = look(rows[EXIT[0]][EXIT[1]])
        checks.equal("the dug maze's looks", looks(rows), {rock: ROCK, opened: 881, path: 1})
        pane.keys("Space")
        rows = wait("the solved maze", lambda: (lambda r: r if len(r) == 25 and
                    looks(r)[path] == PATH else None)(pane.cells()), timeout=20)
        shown = looks(rows)
        explored = [k for k in shown if k not in (rock, opened, path)]
        checks.equal("looks of the solved maze: rock, passage, explored and path",
                     len(set([rock, opened, path] + explored)), 4)
        if len(explored) == 1:
            checks.equal("cells of each kind", shown,
                         {rock: ROCK, opened: OPENED, explored[0]: EXPLORED, path: PATH})
        checks.equal("cells in a colour", coloured(rows), [])
        pane.keys("Space")
        wait("MAZERUN's end", pane.dead)


def letter_row(rows):
    """The row of GATELAB's variable letters: each letter's style."""
    for row in rows:
        text = terminal.text_of(row)
        if "A B C D E F G H" in text and "X Y Z" in text:
            start = text.index("A B C")
            return {row[start + 2 * i][0]: look(row[start + 2 * i])[1] for i in range(26)}
    return None


def ones(letters, skip=""):
    """The variables at 1: the letters that do not look like Z, which every case leaves at 0;
    the clock # and the letters in skip left out."""
    return {letter for letter, shown in letters.items()
            if shown != letters["Z"] and letter not in "#" + skip}


def wait_for_ones(pane, wanted, what, skip=""):
    return wait(what, lambda: (lambda l: l if l and ones(l, skip) == wanted else None)(
        letter_row(pane.cells())), timeout=5)


def gatelab(bin_dir, settings, scratch, checks):
    with Pane(command(os.path.join(bin_dir, "gatelab"), settings, scratch),
              env=environment(scratch), remain_on_exit=True) as pane:
        pane.wait_for("Press any key to continue:")
        pane.keys("Space")
        pane.wait_for("Enter new function")
        pane.type("W = A")
        pane.keys("Enter")
        pane.wait_for("(Y/N)")
        pane.keys("n")
        pane.wait_for("Current Functions:")
        pane.keys("Enter")
        pane.wait_for("Press ENTER after setting initial values")
        # The inputs A to D take no initial value here (they are shown dimmed).
        wait_for_ones(pane, set(), "initial values: none at 1 at first", "ABCD")
        pane.keys("w")
        letters = wait_for_ones(pane, {"W"}, "initial values: W at 1", "ABCD")
        checks.true("initial values: every 0 in one look",
                    len({shown for letter, shown in letters.items() if letter in "EFGHXYZ"}) == 1)
        checks.equal("initial values: cells in a colour", coloured(pane.cells()), [])
        pane.keys("Enter")
        pane.wait_for("(H/S)")
        pane.keys("s")
        pane.wait_for("Pressing ENTER toggles the clock signal.")
        # The functions are evaluated as the simulation starts (W = A: 0). A flipped shows at
        # once, and W follows it at the next pulse.
        for keys, wanted in (((), set()), (("a",), {"A"}), (("Enter",), {"A", "W"}),
                             (("a",), {"W"}), (("Enter",), set())):
            if keys:
                pane.keys(*keys)
            wait_for_ones(pane, wanted, f"simulation after {keys}: {sorted(wanted)} at 1")
        checks.equal("simulation: cells in a colour", coloured(pane.cells()), [])
        pane.keys("Escape")
        wait("GATELAB's end", pane.dead)


def environment(scratch):
    env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "NO_COLOR", "TMUX")}
    env.update(XDG_RUNTIME_DIR=scratch, HOME=scratch)
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    if terminal.tmux_missing("pictures without colour"):
        return terminal.SKIPPED
    bin_dir = os.path.abspath(args.bin_dir)
    failures = []
    for name, settings in MONOCHROME:
        for program, case in (("mazerun", mazerun), ("gatelab", gatelab)):
            checks = Checks(f"{program}, {name}")
            with tempfile.TemporaryDirectory() as scratch:
                os.chmod(scratch, 0o700)
                try:
                    case(bin_dir, settings, scratch, checks)
                except AssertionError as error:
                    checks.fail(str(error))
            failures += checks.failures
    for f in failures:
        print("FAIL", f)
    print(f"pictures without colour: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
