#!/usr/bin/env python3
"""The keys of a Linux terminal in the programs themselves: the line editor and its history
(VEXDB's persisted one included, and editing on GATELAB's screen row), Ctrl-D as the end of input
in every program, Ctrl-Z with fg (the terminal given back and taken again, the screen redrawn),
and a cursor key at each single-key prompt taken as one key.

  terminal_keys_test.py --bin-dir DIR [-k NAME]
Exits 77 (skipped) when tmux is not installed.
"""
import argparse
import os
import shlex
import signal
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402
from terminal import Checks, Pane, PtySession, wait  # noqa: E402

UP, LEFT, RIGHT, HOME, END = b"\x1b[A", b"\x1b[D", b"\x1b[C", b"\x1b[H", b"\x1b[F"
BIN = None
SCRATCH = None


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "NO_COLOR", "TMUX")}
    env.update(TERM="xterm-256color", HOME=SCRATCH, XDG_RUNTIME_DIR=SCRATCH,
               XDG_STATE_HOME=os.path.join(SCRATCH, "state"))
    return env


def program(name):
    return os.path.join(BIN, name)


def session(name, *args, **options):
    return PtySession([program(name), *args], env=environment(), cwd=SCRATCH, **options)


def vexdb_editor(checks):
    history = os.path.join(SCRATCH, "state", "vexa-lab", "vexdb_history")
    with session("vexdb") as s:
        s.expect(b"Cmd>")
        # d 20, two to the left, 1 inserted: d 120; Enter with the cursor inside the line.
        s.send(b"d 20" + LEFT + LEFT + b"1" + LEFT + b"\r")
        s.read_until(b"0120: ")
        s.read_until(b"Cmd>")
        # Backspace erases what it removes: the cell is blanked, not only stepped over.
        s.send(b"rx\x7f")
        checks.true("Backspace erases the character on the screen",
                    b"\x08 \x08" in s.read_for(0.5))
        s.send(b"\r")
        s.read_until(b"Cmd>")
        s.send(b"e 200\x15r\r")  # Ctrl-U erases the line: only r runs
        after = s.read_until(b"Cmd>")
        checks.true("Ctrl-U erased the line", b"AX=" in after and b"0200(" not in after)
        s.send(UP + UP + UP + b"\r")  # three back: d 120 again
        checks.true("Up recalls an earlier line", b"0120: " in s.read_until(b"Cmd>"))
        s.send(b"\x04")  # Ctrl-D on the empty line: the end of the input
        checks.equal("VEXDB's status after Ctrl-D", s.finish(), 0)
    info = os.stat(history) if os.path.exists(history) else None
    checks.true("the history file exists", info is not None)
    if info:
        checks.equal("the history file's mode", stat.S_IMODE(info.st_mode), 0o600)
        with open(history) as f:
            # r twice in a row is kept once; the recalled d 120 comes again after r.
            checks.equal("the history file", f.read(), "d 120\nr\nd 120\n")
    with session("vexdb") as s:  # a second run recalls the first run's lines
        s.read_until(b"Cmd>")
        s.send(UP + b"\r")
        checks.true("history from the last run", b"0120: " in s.read_until(b"Cmd>", timeout=5))
        s.send(b"q\r")
        s.finish()
    with open(history) as f:
        checks.equal("the last line again is not kept twice", f.read(), "d 120\nr\nd 120\nq\n")


def ctrl_d_everywhere(checks):
    # program, arguments, what it shows before it waits, status after Ctrl-D there
    cases = [
        ("vexdb", [], b"Cmd>", 0),
        ("gatelab", [], b"Press any key", 1),
        ("boardchk", [], b"CTRL-C if not.", 1),
        ("mazerun", [], b"random number seed:", 0),
        ("delaycal", [], b"Press any key", 0),
        ("bitsel", [], b"(hex): ", 0),
        ("truthtab", [], b"(hexadecimal): ", 0),
        ("labboard", [], b"LPT1", 0),
    ]
    for name, args, prompt, status in cases:
        with session(name, *args) as s:
            s.expect(prompt)
            time.sleep(0.2)
            s.send(b"\x04")
            checks.equal(f"{name}: status after Ctrl-D", s.finish(timeout=20), status)
            checks.true(f"{name}: the terminal restored", s.restored())


def ctrl_z_and_fg(checks):
    # A line program: the terminal is cooked while stopped, raw again after fg.
    with session("vexdb", job_control=True) as s:
        s.expect(b"Cmd>")
        s.wait_raw()
        s.send(b"d 1x" + LEFT)  # half a line typed, the cursor inside it, when the program stops
        s.read_for(0.2)
        s.send(b"\x1a")
        wait("VEXDB stopped", s.stopped)
        checks.true("VEXDB: terminal restored while stopped", s.restored())
        s.signal(signal.SIGCONT)  # what fg does for a job that still has the terminal
        s.wait_raw()
        checks.equal("VEXDB: the prompt and the line written again at once after fg",
                     s.read_for(0.5), b"\rCmd>d 1x\b")
        s.send(b"0")
        checks.equal("VEXDB: typing goes on in that row", s.read_for(0.5), b"0x\b")
        s.send(b"\x1b[3~0\r")  # Delete takes the x away
        checks.true("VEXDB runs on after fg", b"0100: " in s.read_until(b"Cmd>"))
        s.send(b"q\r")
        checks.equal("VEXDB's status", s.finish(), 0)
    # A full-screen program: the normal screen while stopped, the screen drawn again after fg.
    with session("gatelab", job_control=True) as s:
        s.expect(b"Press any key to continue:")
        s.wait_raw()
        s.read_for(0.3)
        s.send(b"\x1a")
        wait("GATELAB stopped", s.stopped)
        left = s.read_for(0.3)
        checks.true("GATELAB: terminal restored while stopped", s.restored())
        checks.true("GATELAB: the alternate screen left", b"\x1b[?1049l" in left)
        s.signal(signal.SIGCONT)
        s.wait_raw()
        back = s.read_until(b"Press any key to continue:")
        checks.true("GATELAB: the alternate screen again", b"\x1b[?1049h" in back)
        checks.true("GATELAB: the screen redrawn", b"\x1b[2J" in back and
                    b"Boolean Function Evaluation Program" in back)
        s.send(b"\x03")
        checks.equal("GATELAB's status after Ctrl-C", s.finish(), 130)
        checks.true("GATELAB: terminal restored at the end", s.restored())

    # The other programs: stopped with the terminal given back, then going on after fg with the
    # terminal as they keep it (raw, or cooked for the two on the terminal's own line mode), the
    # full-screen ones with their screen drawn again.
    # program, what it shows before it waits, what fg draws again (None: a line program),
    # raw while it runs, keys after fg, what those keys bring (None: only the end), status
    cases = [
        ("boardchk", b"CTRL-C if not.", b"Testing LED #0", True, b"\x03", b"^C", 130),
        ("mazerun", b"random number seed:", b"random number seed:", True, b"\x03", b"^C", 130),
        ("labboard", b"flip a switch", b"Virtual lab board on LPT1", True, b"q", None, 0),
        ("delaycal", b"Press any key", None, True, b" ", None, 0),
        ("bitsel", b"(hex): ", None, False, b"8000\n1 1 1 1\n\x04", b"The result is 1", 0),
        ("truthtab", b"(hexadecimal): ", None, False, b"8000\n1 1 1 1\n\x04", b"The result is 1",
         0),
    ]
    for name, prompt, redrawn, raw, keys, answer, status in cases:
        with session(name, job_control=True) as s:
            s.expect(prompt)
            if raw:
                s.wait_raw()
            s.read_for(0.3)
            s.send(b"\x1a")
            wait(f"{name} stopped", s.stopped)
            checks.true(f"{name}: terminal restored while stopped", s.restored())
            s.read_for(0.3)
            s.signal(signal.SIGCONT)
            if raw:
                s.wait_raw()
            else:
                time.sleep(0.3)
                checks.true(f"{name}: the terminal's line mode after fg", s.restored())
            if redrawn is not None:
                back = s.read_until(redrawn)
                checks.true(f"{name}: the screen drawn again after fg",
                            b"\x1b[?1049h" in back and b"\x1b[2J" in back)
            s.send(keys)
            if answer is not None:
                checks.true(f"{name}: reads its keys after fg", answer in s.read_until(answer))
            checks.equal(f"{name}: status", s.finish(timeout=20), status)
            checks.true(f"{name}: terminal restored at the end", s.restored())


def gatelab_pane():
    command = (f"cd {shlex.quote(SCRATCH)} && {shlex.quote(program('gatelab'))}; "
               f"echo $? > {shlex.quote(os.path.join(SCRATCH, 'status'))}")
    return Pane(command, env=environment(), remain_on_exit=True)


def gatelab_keys(checks):
    status = os.path.join(SCRATCH, "status")
    if os.path.exists(status):
        os.unlink(status)
    with gatelab_pane() as pane:
        pane.wait_for("Press any key to continue:")
        pane.keys("Up")  # one key: the introduction ends, nothing is left for the next line
        before = pane.wait_for("Enter new function").split("\n")
        row = next(i for i, line in enumerate(before) if "Enter new function" in line) + 1
        # A line longer than the row scrolls within it: the row's last column stays blank and
        # the rows below are untouched. Esc clears it.
        long_line = "W = " + "+".join("ABCD" * 30)
        pane.type(long_line)
        shown = pane.wait_for(lambda t: long_line[-20:] in t, "the end of the long line")
        shown = shown.split("\n")
        checks.equal("a long line: the row shows the line's last 78 characters",
                     shown[row].rstrip(), long_line[-78:])
        checks.equal("a long line: the rows below", shown[row + 1:25], before[row + 1:25])
        pane.keys("Home")
        pane.wait_for(lambda t: t.split("\n")[row].startswith("W = A+B"), "the line's start")
        pane.keys("Escape")
        pane.wait_for(lambda t: t.split("\n")[row].strip() == "", "the row cleared by Esc")
        # Edited on the screen's row: W = AC, Left, Backspace gives W = C.
        pane.type("W = AC")
        pane.keys("Left", "BSpace")
        pane.wait_for(lambda t: "W = C" in t and "W = AC" not in t, "the edited row")
        pane.keys("Enter")
        pane.wait_for("(Y/N)")
        pane.keys("Up")  # a wrong key: the bell, and the question again
        time.sleep(0.3)
        checks.true("Y/N: a cursor key rings the bell", pane.show("#{window_bell_flag}") == "1"
                    or pane.show("#{session_alerts}") != "")
        # Shift-F6 is 0, then the scan code 59h, a Y: one wrong key, not a yes.
        asked = pane.capture()
        pane.keys("S-F6")
        pane.wait_for(lambda t: t.count("(Y/N)") > asked.count("(Y/N)"), "the question")
        time.sleep(0.5)
        told = lambda text: [line for line in text.split("\n") if line.strip() and
                             "(Y/N)" not in line]
        after = pane.capture()
        checks.equal("Y/N: Shift-F6 is one wrong key, not a yes",
                     (after.count("(Y/N)") - asked.count("(Y/N)"), told(after)),
                     (1, told(asked)))
        pane.keys("n")
        # The list is drawn after its heading: wait for its first line as well.
        text = pane.wait_for(lambda t: "Current Functions:" in t and "1) " in t, "the functions")
        checks.true("the function as edited, without a stray H", "1) W = C" in text)
        pane.keys("Enter")  # the empty line ends the list
        pane.wait_for("Press ENTER after setting initial values")
        pane.keys("Enter")
        pane.wait_for("(H/S)")
        pane.keys("Up")  # not H: the question stays
        time.sleep(0.3)
        text = pane.capture()
        checks.true("H/S: a cursor key chooses nothing", "(H/S)" in text and
                    "Pressing ENTER toggles" not in text)
        pane.keys("s")
        pane.wait_for("Pressing ENTER toggles the clock signal.")
        pane.keys("Escape")
        wait("GATELAB's end", lambda: os.path.exists(status) and open(status).read().strip())
        checks.equal("GATELAB's status", open(status).read().strip(), "0")


def mazerun_and_delaycal_keys(checks):
    status = os.path.join(SCRATCH, "maze-status")
    command = (f"{shlex.quote(program('mazerun'))}; echo $? > {shlex.quote(status)}")
    with Pane(command, env=environment(), remain_on_exit=True) as pane:
        prompt = pane.wait_for("random number seed:").split("\n")[0].rstrip()
        # The seed's row: a long line keeps to the row, its last column blank; Ctrl-U erases it.
        digits = "1234567890" * 6
        pane.type(digits)
        shown = pane.wait_for(lambda t: digits[-10:] in t, "the typed digits").split("\n")
        checks.equal("MAZERUN: a long seed line within its row", shown[0].rstrip(),
                     prompt + digits[-(79 - len(prompt) - 1):])
        checks.equal("MAZERUN: the row below", shown[1].strip(), "")
        pane.keys("C-u")
        pane.wait_for(lambda t: t.split("\n")[0].rstrip() == prompt, "the row erased")
        pane.keys("187", "Enter")  # a seed whose digging ends at once
        time.sleep(3)
        pane.keys("Up")  # the first key: the solver runs; the second wait still waits
        time.sleep(1.5)
        checks.true("MAZERUN waits for its second key after a cursor key",
                    not os.path.exists(status))
        pane.keys("Space")
        wait("MAZERUN's end", lambda: os.path.exists(status) and open(status).read().strip(), 10)
        checks.equal("MAZERUN's status", open(status).read().strip(), "0")
    with session("delaycal") as s:
        s.expect(b"Press any key")
        s.send(b"\x1b[A")
        checks.equal("DELAYCAL's status after a cursor key", s.finish(timeout=20), 0)


CASES = {
    "vexdb_editor": vexdb_editor,
    "ctrl_d": ctrl_d_everywhere,
    "ctrl_z": ctrl_z_and_fg,
    "gatelab_keys": gatelab_keys,
    "maze_delay_keys": mazerun_and_delaycal_keys,
}


def main():
    global BIN, SCRATCH
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("-k", help="run only this case")
    args = parser.parse_args()
    if terminal.tmux_missing("terminal keys"):
        return terminal.SKIPPED
    BIN = os.path.abspath(args.bin_dir)
    failures = []
    for name, case in CASES.items():
        if args.k and args.k != name:
            continue
        with tempfile.TemporaryDirectory() as scratch:
            os.chmod(scratch, 0o700)
            SCRATCH = scratch
            checks = Checks(name)
            try:
                case(checks)
            except AssertionError as error:
                checks.fail(str(error))
            failures += checks.failures
    for f in failures:
        print("FAIL", f)
    print(f"terminal keys: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
