#!/usr/bin/env python3
"""The README's examples, run as a student runs them from the top of the source tree.

Each case names an example exactly as the README writes it (it must be found there word for
word, so a changed example fails here until its check is changed too), runs it in a scratch
folder that is also XDG_RUNTIME_DIR, HOME and the current folder, with build/bin, build/man and
examples/ linked in and the programs on PATH, and checks the result the README states.
Every command line of the README's indented examples is run here or named in ELSEWHERE with the
test that runs it, or why it needs a terminal or the network.

  examples_test.py --bin-dir DIR --source-dir DIR --man-dir DIR [--case TEXT]
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The count-down program of "VEXDB in five minutes", as the bytes it lists.
COUNTDOWN_BYTES = "07 05 00 0F 00 00 67 01 00 81 0F 01 EF 06 01 F8 E0"
COUNTDOWN_RUN = [b"Output: 0000\r\n", b"HALT encountered.  Processing stopped at 0110.\r\n",
                 b"Number of instructions executed: 18\r\n", b"Number of cycles required: 133\r\n"]


class Scratch:
    """A folder laid out like the top of the source tree after `make`."""

    def __init__(self, options):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="readme-"))
        os.chmod(self.path, 0o700)
        (self.path / "build").mkdir()
        os.symlink(options.bin_dir.resolve(), self.path / "build" / "bin")
        os.symlink(options.man_dir.resolve(), self.path / "build" / "man")
        os.symlink((options.source_dir / "examples").resolve(), self.path / "examples")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(self.path), HOME=str(self.path),
                        XDG_STATE_HOME=str(self.path / "state"),
                        PATH=f"{options.bin_dir.resolve()}:{os.environ.get('PATH', '')}")
        self.env.pop("TERM", None)
        self.bin_dir = options.bin_dir.resolve()
        self.source_dir = options.source_dir.resolve()

    def shell(self, command, stdin=b"", timeout=120):
        """The command line run by bash as typed, without a terminal."""
        return subprocess.run(["bash", "-c", command], input=stdin, capture_output=True,
                              cwd=self.path, env=self.env, timeout=timeout,
                              start_new_session=True)

    def status_line(self, port="lpt1"):
        return self.shell(f"labboard {port} -t").stdout.decode()

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def expect(problems, what, condition):
    if not condition:
        problems.append(what)


def expect_run(problems, r, status=0, stderr=b""):
    expect(problems, f"status {r.returncode}, expected {status}", r.returncode == status)
    if stderr is not None:
        expect(problems, f"standard error {r.stderr[:300]!r}", r.stderr == stderr)


def contains_all(problems, output, parts):
    for part in parts:
        expect(problems, f"no {part!r} in the output", part in output)


# ---- the cases: the README's text, then what it says happens ----

def redirected_lines(s):
    problems = []
    for ends in ("\n", "\r\n", "\r"):
        command = "printf 'r\\nd100\\n' | build/bin/vexdb".replace("\\n", ends.replace(
            "\r", "\\r").replace("\n", "\\n"))
        r = s.shell(command)
        expect_run(problems, r)
        contains_all(problems, r.stdout, [
            b"Cmd>r\r\nAX=0000 BX=0000h CX=0000h DX=0000h IP=0000h WS=0 Cycles=0\r\n",
            b"Cmd>d100\r\n0100: E0 E0 E0 E0  E0 E0 E0 E0   E0 E0 E0 E0  E0 E0 E0 E0 \r\n"])
    # A last line without a line end still counts.
    r = s.shell("printf 'r\\nd100' | build/bin/vexdb")
    contains_all(problems, r.stdout, [b"Cmd>d100\r\n0100: E0"])
    return problems


def five_minutes(s):
    problems = []
    entry = "".join(f"{byte}\n" for byte in COUNTDOWN_BYTES.split())
    r = s.shell("build/bin/vexdb", stdin=f"e100\n{entry}\ng100\nt100\nq\n".encode())
    expect_run(problems, r)
    out = r.stdout
    # Each byte is taken at its address, the old contents in brackets.
    contains_all(problems, out, [b"0100(E0): 07", b"0101(E0): 05", b"0110(E0): E0",
                                 b"0111(E0): \r\n"])
    contains_all(problems, out, COUNTDOWN_RUN)
    trace = out[out.find(b"Cmd>t100"):]
    contains_all(problems, trace, [b"0100 ( 1): 07       Fetch Opcode\r\n",
                                   b"0103 ( 7):          Storing result (0005) into reg.\r\n"])
    # The cycle counter adds up over runs: T starts at G's 133; Z sets it to 0 again.
    contains_all(problems, trace, [b"IP=0100h WS=0 Cycles=133\r\n", b"IP=0103h WS=0 Cycles=140\r\n"])
    r = s.shell("build/bin/vexdb", stdin=f"e100\n{entry}\ng100\nz\nr\nq\n".encode())
    contains_all(problems, r.stdout[r.stdout.find(b"Cmd>z"):], [b"Cycles=0\r\n"])
    return problems


def led_at_next_prompt(s):
    """e ffe0, 01 and an empty line: LED 0 is lit by the next prompt, as labboard -t shows."""
    problems = []
    vexdb = subprocess.Popen([str(s.bin_dir / "vexdb")], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=s.path,
                             env=s.env, start_new_session=True)
    seen = bytearray()

    def collect():
        while chunk := vexdb.stdout.read1(65536):
            seen.extend(chunk)
    reader = threading.Thread(target=collect, daemon=True)
    reader.start()

    def wait_for_prompts(count):
        deadline = time.monotonic() + 20
        while seen.count(b"Cmd>") < count and time.monotonic() < deadline:
            time.sleep(0.02)
        return seen.count(b"Cmd>") >= count

    try:
        expect(problems, "no first prompt", wait_for_prompts(1))
        expect(problems, f"before: {s.status_line()!r}", "leds=00 " in s.status_line())
        vexdb.stdin.write(b"e ffe0\n01\n\n")
        vexdb.stdin.flush()
        expect(problems, "no prompt after the entry", wait_for_prompts(2))
        expect(problems, f"at the next prompt: {s.status_line()!r}",
               "leds=01 " in s.status_line())
    finally:
        vexdb.stdin.close()
        status = vexdb.wait(timeout=20)
        reader.join(timeout=5)
    expect(problems, f"status {status}", status == 0)
    return problems


def command_file(s):
    problems = []
    r = s.shell("build/bin/vexdb", stdin=b"I examples/countdown.cmd\nq\n")
    expect_run(problems, r)
    contains_all(problems, r.stdout, COUNTDOWN_RUN)
    return problems


def raw_redirected_output(s):
    """What goes to less: PC box lines (C4) and CR LF line ends."""
    problems = []
    r = s.shell("build/bin/vexdb < examples/countdown.cmd")
    expect_run(problems, r)
    expect(problems, "no box line of C4 bytes", b"\xc4" * 20 in r.stdout)
    expect(problems, "no CR LF line ends", b"HALT encountered.  Processing stopped at 0110.\r\n"
           in r.stdout)
    return problems


def converted_transcript(s):
    problems = []
    r = s.shell("build/bin/vexdb < examples/countdown.cmd | iconv -f CP437 -t UTF-8 | "
                "tr -d '\\r' > session.txt")
    expect_run(problems, r)
    text = (s.path / "session.txt").read_bytes()
    expect(problems, "a CR is left", b"\r" not in text)
    try:
        decoded = text.decode("utf-8")
    except UnicodeDecodeError as error:
        return problems + [f"not UTF-8: {error}"]
    expect(problems, "no box line of \u2500", "\u2500" * 20 in decoded)
    expect(problems, "the run is missing", "Output: 0000\nHALT encountered." in decoded)
    return problems


def assembler_forms(s):
    """Each instruction form the README lists assembles; case and blanks do not matter."""
    problems = []
    lines = ["load ax, 1234", "store bx, 10[bx]", "ifeq ax, bx, 0100", "goto [0200]", "put ax",
             "halt", "LOAD AX,1234", "Store  BX ,10[BX]"]
    r = s.shell("build/bin/vexdb", stdin=("a 100\n" + "\n".join(lines) + "\n\nq\n").encode())
    expect_run(problems, r)
    listing = [b"0100: 07 34 12 load   ax, 1234", b"0103: 2D 10 00 store  bx, 0010[bx]",
               b"0106: 81 00 01 ifeq   ax, bx, 0100", b"0109: EE 00 02 goto   [0200]",
               b"010C: F8       put    ax", b"010D: E0       halt",
               b"010E: 07 34 12 load   ax, 1234", b"0111: 2D 10 00 store  bx, 0010[bx]"]
    contains_all(problems, r.stdout, listing)
    return problems


def evaluator_ends(s):
    """BITSEL at 0 or 0x0, TRUTHTAB at zeros, an empty line or no hexadecimal digit, both at the
    end of input; LF and CR LF lines give the same transcript."""
    problems = []
    result = b"The result is 1\r\n"
    for program, ending in [("bitsel", "0"), ("bitsel", "0x0"), ("bitsel", None),
                            ("truthtab", "000"), ("truthtab", ""), ("truthtab", "zz"),
                            ("truthtab", None)]:
        text = "8\n0 0 1 1\n" + (ending + "\n" if ending is not None else "")
        transcripts = []
        for ends in ("\n", "\r\n"):
            r = s.shell(f"build/bin/{program}", stdin=text.replace("\n", ends).encode())
            expect_run(problems, r)
            transcripts.append(r.stdout)
        where = f"{program} ending {ending!r}"
        expect(problems, f"{where}: no result", result in transcripts[0])
        expect(problems, f"{where}: it asked for inputs after the end",
               transcripts[0].count(b"Enter values") == 1)
        expect(problems, f"{where}: LF and CR LF differ", transcripts[0] == transcripts[1])
    return problems


def status_line_form(s):
    problems = []
    r = s.shell("labboard --leds 05 --switches AC -t")
    expect_run(problems, r)
    expect(problems, f"shown: {r.stdout!r}",
           r.stdout.startswith(b"LPT1 leds=05 switches=5 closed=AC data=05 status=D7 "))
    return problems


def board_status(s):
    problems = []
    r = s.shell("build/bin/labboard -t")
    expect_run(problems, r)
    expect(problems, f"not one status line: {r.stdout!r}",
           re.fullmatch(rb"LPT1 leds=00 switches=0 closed=- data=00 status=FF control=00 "
                        rb"plugged=yes owner=-\n", r.stdout) is not None)
    return problems


def switches_ac(s):
    problems = []
    s.shell("labboard -c BD")
    r = s.shell("labboard lpt1 --switches AC")
    expect_run(problems, r)
    expect(problems, f"after it: {s.status_line()!r}", " switches=5 closed=AC " in s.status_line())
    return problems


def close_b_and_show(s):
    problems = []
    s.shell("labboard --switches AC")
    r = s.shell("labboard --close B -t")
    expect_run(problems, r)
    expect(problems, f"shown: {r.stdout!r}", r.stdout.startswith(b"LPT1 leds=00 switches=7 "
                                                                  b"closed=ABC "))
    return problems


def plug_lpt2(s):
    problems = []
    hint = b'vexdb: LPT2 has no board; start "labboard lpt2" for a virtual one\n'
    before = s.shell("build/bin/vexdb lpt2", stdin=b"q\n")
    expect_run(problems, before, status=1, stderr=hint)
    r = s.shell("labboard lpt2 --plug")
    expect_run(problems, r)
    plugged = s.shell("build/bin/vexdb lpt2", stdin=b"q\n")
    expect_run(problems, plugged)
    expect(problems, "no prompt with LPT2 plugged in", b"Cmd>q" in plugged.stdout)
    # --unplug takes it away again.
    expect_run(problems, s.shell("labboard lpt2 --unplug"))
    after = s.shell("build/bin/vexdb lpt2", stdin=b"q\n")
    expect_run(problems, after, status=1, stderr=hint)
    return problems


def manual_from_build(s):
    if shutil.which("man") is None:
        return []  # man-db is not installed: nothing to show the page with
    problems = []
    r = s.shell("MANPAGER=cat MANWIDTH=80 man -l build/man/vexdb.1")
    expect_run(problems, r, stderr=None)
    expect(problems, f"no page: {r.stdout[:200]!r}",
           b"SYNOPSIS" in r.stdout and b"EXIT STATUS" in r.stdout)
    return problems


def maze_on_ended_input(s):
    problems = []
    r = s.shell("echo 5 | build/bin/mazerun")
    expect_run(problems, r)
    expect(problems, f"output {r.stdout!r}",
           r.stdout == b"Enter a small integer for a random number seed:5\r\n")
    return problems


def delay_on_ended_input(s):
    problems = []
    r = s.shell("build/bin/delaycal < /dev/null")
    expect_run(problems, r)
    expect(problems, f"output {r.stdout!r}", re.fullmatch(
        rb"Delay test routine\r\nTimedValue = -?\d+\r\nPress any key to continue\r\n"
        rb"This will begin a delay of five seconds\r\n", r.stdout) is not None)
    return problems


def one_golden_case(s):
    problems = []
    r = s.shell(f"python3 {s.source_dir}/tests/golden/run_golden.py --program build/bin/vexdb "
                f"--bin-dir build/bin --dir {s.source_dir}/tests/golden/vexdb --case countdown")
    expect_run(problems, r, stderr=None)
    expect(problems, f"not the one case: {r.stdout[-300:]!r}",
           r.stdout.endswith(b"golden: 1 passed, 0 failed\n"))
    return problems


def benchmark(name):
    def check(s):
        problems = []
        r = s.shell(f"build/bin/{name}", timeout=300)
        expect_run(problems, r, stderr=None)
        expect(problems, "no figures printed", re.search(rb"\d", r.stdout) is not None)
        return problems
    return check


# (the example as the README writes it, its check)
CASES = [
    ("`printf 'r\\nd100\\n' | build/bin/vexdb` runs both\ncommands", redirected_lines),
    ("Cmd>g100            <- \"Output: 0000\", HALT at 0110, 18 instructions, 133 cycles",
     five_minutes),
    ("`e ffe0`, `01` and an empty line light LED 0 at the next\nprompt (leds=01)",
     led_at_next_prompt),
    ("`I examples/countdown.cmd`", command_file),
    ("`build/bin/vexdb < examples/countdown.cmd | less` shows the\nbox lines as garbage",
     raw_redirected_output),
    ("build/bin/vexdb < examples/countdown.cmd | iconv -f CP437 -t UTF-8 | tr -d '\\r' > "
     "session.txt", converted_transcript),
    ("`build/bin/labboard -t`", board_status),
    ("-t, --status            one line: LPT1 leds=05 switches=5 closed=AC data=05 status=D7 ...",
     status_line_form),
    ("(`load ax, 1234`, `store bx, 10[bx]`,\n`ifeq ax, bx, 0100`, `goto [0200]`, `put ax`, "
     "`halt`; any case, blanks optional)", assembler_forms),
    ("BITSEL ends at the function number 0 (or 0x0),\nTRUTHTAB at a function whose bits are all "
     "0: a line of zeros, an empty line or one with no\nhexadecimal digit. Both also end at the end "
     "of input, and both read LF and CR LF lines alike.", evaluator_ends),
    ("labboard lpt1 --switches AC     # close A and C, open B and D", switches_ac),
    ("labboard --close B -t           # close B as well and show the board", close_b_and_show),
    ("labboard lpt2 --plug            # plug in LPT2's board without the panel", plug_lpt2),
    ("`man -l build/man/vexdb.1` shows a page from the build", manual_from_build),
    ("`echo 5 | build/bin/mazerun` digs and solves the maze of seed 5 without\nwaiting for a key "
     "and ends with status 0", maze_on_ended_input),
    ("`build/bin/delaycal < /dev/null` runs its delay at\nonce", delay_on_ended_input),
    ("`tests/golden/run_golden.py`, which can run one case with\n`--case NAME`", one_golden_case),
    ("build/bin/bench_keywaiting                      # cost of the keyboard poll",
     benchmark("bench_keywaiting")),
    ("build/bin/bench_gatelab_delay                   # GATELAB's loop count and delay step",
     benchmark("bench_gatelab_delay")),
]

# Example command lines that are not run here, and why.
ELSEWHERE = {
    "make run": "needs a terminal: VEXDB at the prompt (the terminal tests drive it)",
    "make test": "runs this test",
    "make install": "install_test installs into a scratch prefix",
    "make install PREFIX=$HOME/.local": "install_test installs into a scratch prefix",
    "make package": "package_test builds and unpacks the package",
    "sudo apt install ./vexa-lab_*.deb": "needs root; package_test checks the package's files",
    "sudo apt-get install emscripten chromium nodejs npm && npm ci --prefix web":
        "needs root and the network; .ci/run installs these",
    "make web": "the browser test builds the site",
    "make web-serve": "serves until Ctrl-C; the browser test serves the site itself",
    "build/bin/labboard": "the panel needs a terminal (labboard_panel)",
    "build/bin/boardchk": "at a terminal beside the panel (boardchk's terminal test)",
    "cmake --build build --target bench_vexdb": "a benchmark of minutes, run by hand",
    "cmake --build build --target bench_long_line": "a benchmark of a 64 MiB line, run by hand",
}


def block_commands(readme):
    """The command lines of the indented examples: not VEXDB sessions, option lists or
    synopses."""
    commands = []
    for line in readme.splitlines():
        if not line.startswith("    ") or not line.strip():
            continue
        text = line[4:]
        if text.startswith((" ", "Cmd>", "0", "...", "labboard [")):
            continue
        commands.append(without_comment(text))
    return commands


def without_comment(line):
    return re.sub(r"\s+#.*$", "", line).rstrip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True, type=pathlib.Path)
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--man-dir", required=True, type=pathlib.Path)
    parser.add_argument("--case", help="run only the cases whose README text holds this")
    options = parser.parse_args()
    readme = (options.source_dir / "README.md").read_text()

    # Line breaks and indentation do not matter: the README may be reflowed.
    flat = lambda text: " ".join(text.split())
    failures = []
    for text, _ in CASES:
        if flat(text) not in flat(readme):
            failures.append(f"not in the README any more: {text!r}")
    run_here = {without_comment(text) for text, _ in CASES}
    for command in block_commands(readme):
        if command not in run_here and command not in ELSEWHERE:
            failures.append(f"an example that no test runs: {command!r}")

    for text, check in CASES:
        if options.case and options.case not in text:
            continue
        scratch = Scratch(options)
        try:
            problems = check(scratch)
        except subprocess.TimeoutExpired as error:
            problems = [f"timed out: {error.cmd}"]
        finally:
            scratch.remove()
        name = flat(text).replace("`", "")[:70]
        failures += [f"{name}: {p}" for p in problems]
        print(f"{'FAIL' if problems else 'ok  '} {name}")

    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(failures)} failures" if failures else "every README example holds")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
