#!/usr/bin/env python3
"""The screen demo in a real terminal emulator (tmux): glyphs, colours, the alternate screen, a
resize, and the terminal's state after the program ends or crashes.

Each case starts a tmux server of its own, runs the demo in a pane under a given environment and
reads the pane back as (character, style) cells.

  screen_tmux_test.py --bin-dir DIR --demo PATH [--case NAME]
"""
import argparse
import os
import shlex
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from terminal import (Checks, Pane, SKIPPED, TimedOut, parse_pane, text_of,  # noqa: E402
                      tmux_missing)


def style_at(rows, row, column):
    cells = rows[row]
    return cells[column][1] if column < len(cells) else {}


# Expected pane lines of the demo (80 columns, 25 rows).
DEMO_LINES = {
    0: "┌" + "─" * 29 + "┐",
    1: "│ Screen demo                 │",
    2: "│ second row                  │",
    3: "└" + "─" * 29 + "┘",
    5: "  ░▒▓█",
    6: "  N H L B",
    8: "  direct",
    10: "Console line one",
    11: "  line two",
}

# On the live screen a full block is a blank in the block's colour; the text left on the normal
# screen keeps its glyph.
LIVE_LINES = dict(DEMO_LINES)
LIVE_LINES[5] = "  ░▒▓"

ANSI = lambda n: ("ansi", n)
RGB = lambda r, g, b: ("rgb", r, g, b)

CASES = {
    # name: environment, expected styles {(row, column): style}
    "ansi16": (
        {"TERM": "xterm-256color"},
        {
            (0, 0): {"fg": ANSI(15), "bg": ANSI(4)},      # normal 1Fh: white on blue
            (5, 2): {"fg": ANSI(11), "bg": ANSI(1)},      # 4Eh: yellow on red
            (5, 5): {"bg": ANSI(11)},                     # the full block in 4Eh: all yellow
            (6, 4): {"fg": ANSI(15), "bg": ANSI(5)},      # highlight 5Fh
            (6, 6): {"fg": ANSI(7), "bg": ANSI(4)},       # letter 17h
            (6, 8): {"fg": ANSI(9), "bg": ANSI(0), "blink": True},  # 8Ch
            (8, 2): {"fg": ANSI(11), "bg": ANSI(0)},      # 0Eh written into screen memory
            (10, 0): {"fg": ANSI(15), "bg": ANSI(4)},     # console text in the cell's attribute
        },
    ),
    "rgb": (
        {"TERM": "xterm-256color", "COLORTERM": "truecolor"},
        {
            (0, 0): {"fg": RGB(255, 255, 255), "bg": RGB(0, 0, 170)},
            (5, 2): {"fg": RGB(255, 255, 85), "bg": RGB(170, 0, 0)},
            (5, 5): {"bg": RGB(255, 255, 85)},
            (6, 4): {"fg": RGB(255, 255, 255), "bg": RGB(170, 0, 170)},
            (8, 2): {"fg": RGB(255, 255, 85), "bg": RGB(0, 0, 0)},
        },
    ),
    # The Linux console has no alternate screen: the screen is drawn over the normal one.
    "linux": (
        {"TERM": "linux"},
        {
            (0, 0): {"fg": ANSI(15), "bg": ANSI(4)},
            (5, 2): {"fg": ANSI(11), "bg": ANSI(1)},
        },
    ),
    "monochrome": (
        {"TERM": "xterm-256color", "NO_COLOR": "1"},
        {
            (0, 0): {"bold": True},                       # normal 0Fh
            (6, 4): {"reverse": True},                    # highlight 70h
            (6, 6): {},                                   # letter 07h
            (6, 8): {"bold": True, "blink": True},        # 8Ch
            (5, 5): {"reverse": True},                    # the full block
        },
    ),
}


def run_case(demo, name, env, styles):
    checks = Checks(name)
    settings = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
    # The demo runs as a job of a shell with job control, so that a stop really stops it; a
    # line typed while it is stopped continues it. Afterwards the shell reports the status and
    # the terminal's line discipline, then stays so that the pane can be read.
    script = (f"set -m; env -u COLORTERM -u NO_COLOR {settings} {shlex.quote(demo)}; s=$?; "
              "while [ $s -ge 128 ] && jobs %1 >/dev/null 2>&1; do read -r _; fg >/dev/null; "
              "s=$?; done; echo \"exit $s\"; "
              "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo "
              "| tr '\\n' ' '; echo; exec sleep 60")
    pane = Pane(f"bash -c {shlex.quote(script)}", height=24 if name == "ansi16" else 25)
    try:
        if name == "ansi16":
            # A terminal one row short: what fits, and the notice on its last line.
            # The screen comes in several writes: wait for its last row as well.
            text = pane.wait_for(lambda t: "Screen demo" in t and "Terminal smaller" in t,
                                 "the demo screen and the notice")
            lines = text.split("\n")
            checks.equal("notice line", lines[23].startswith("Terminal smaller than 80 x 25"), True)
            checks.equal("row 11 drawn", lines[11].rstrip(), LIVE_LINES[11])
            pane.resize(80, 25)
            pane.wait_for(lambda t: "Terminal smaller" not in t, "the redraw after the resize")
        text = pane.wait_for(lambda t: all(line in t for line in LIVE_LINES.values()),
                             "the whole demo screen")
        rows = pane.cells()
        for row, expected in LIVE_LINES.items():
            checks.equal(f"row {row}", text_of(rows[row], 0, 80).rstrip(), expected)
        for (row, column), expected in styles.items():
            checks.equal(f"style at {row},{column}", style_at(rows, row, column), expected)
        alternate = env["TERM"] != "linux"
        checks.equal("alternate screen", pane.show("#{alternate_on}"), "1" if alternate else "0")
        checks.equal("cursor hidden while parked", pane.show("#{cursor_flag}"), "0")
        if name == "rgb":
            # A suspend gives the terminal back; the return redraws all.
            demo_pid = pane.program_pid()
            os.kill(demo_pid, signal.SIGTSTP)
            checks.equal("normal screen while stopped", pane.wait_until("#{alternate_on}", "0"),
                         True)
            checks.equal("cursor shown while stopped", pane.show("#{cursor_flag}"), "1")
            pane.keys("Enter")  # the shell continues the demo
            checks.equal("alternate screen again", pane.wait_until("#{alternate_on}", "1"), True)
            redrawn = pane.wait_for(lambda t: "line two" in t, "the redraw after the suspend")
            checks.equal("redrawn row 5", redrawn.split("\n")[5].rstrip(), LIVE_LINES[5])

        pane.keys("x")
        text = pane.wait_for(lambda t: "icanon" in t, "the end of the demo")
        checks.equal("alternate screen after the end", pane.show("#{alternate_on}"), "0")
        checks.equal("cursor shown after the end", pane.show("#{cursor_flag}"), "1")
        lines = [line.rstrip() for line in text.split("\n")]
        # The last screen's text stays on the normal screen, then the shell goes on below it.
        start = len(lines) - 1 - lines[::-1].index(DEMO_LINES[0]) if DEMO_LINES[0] in lines else -1
        checks.equal("last screen on the normal screen", start >= 0, True)
        if not alternate:
            checks.equal("the picture replaced by its text from the top", start, 0)
        if start >= 0:
            for row, expected in DEMO_LINES.items():
                checks.equal(f"left row {row}", lines[start + row], expected)
            checks.equal("left row 12", lines[start + 12], "bye")
            checks.equal("status", lines[start + 13], "exit 0")
            checks.equal("line discipline", lines[start + 14], "icanon echo")
        plain = pane.capture(escapes=True)
        checks.equal("no escape sequence left as text", "[?" in plain or "\x1b[?" in plain, False)
        for row in parse_pane(plain)[start:start + 13]:
            for c, style in row:
                if style:
                    checks.equal("left text in plain attributes", (c, style), (c, {}))
                    break
    finally:
        pane.close()
    return checks.failures


def run_crash(demo, term):
    """A crash while the screen is shown: the terminal comes back in its normal mode with the last
    screen's text on it, as after an orderly end."""
    checks = Checks(f"crash {term}")
    script = (f"env -u COLORTERM -u NO_COLOR TERM={term} {shlex.quote(demo)}; "
              "echo \"exit $?\"; stty -a | tr ' ;' '\\n\\n' "
              "| grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; echo; "
              "exec sleep 60")
    pane = Pane(f"bash -c {shlex.quote(script)}", height=60)  # room for a sanitizer's report below
    try:
        pane.wait_for(lambda t: "line two" in t, "the demo screen")
        os.kill(pane.program_pid(), signal.SIGSEGV)
        text = pane.wait_for(lambda t: "icanon" in t, "the end of the demo")
        checks.equal("alternate screen after the crash", pane.show("#{alternate_on}"), "0")
        checks.equal("cursor shown after the crash", pane.show("#{cursor_flag}"), "1")
        lines = [line.rstrip() for line in text.split("\n")]
        for row, expected in DEMO_LINES.items():
            checks.equal(f"left row {row}", lines[row], expected)
        checks.equal("line discipline", "icanon echo" in lines, True)
    finally:
        pane.close()
    return checks.failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--case")
    args = parser.parse_args()
    if tmux_missing("screen demo in tmux"):
        return SKIPPED
    failures = []
    for name, (env, styles) in CASES.items():
        if args.case and args.case != name:
            continue
        try:
            failures += run_case(args.demo, name, env, styles)
        except TimedOut as error:  # a screen that never came: report it, go on
            failures.append(f"{name}: {error}")
    for term in ("xterm-256color", "linux"):
        if args.case and args.case != "crash":
            continue
        try:
            failures += run_crash(args.demo, term)
        except TimedOut as error:
            failures.append(f"crash {term}: {error}")
    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
