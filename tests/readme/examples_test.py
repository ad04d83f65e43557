#!/usr/bin/env python3
"""The README's examples, run as a student runs them from the top of the source tree.

Each case names an example exactly as the README writes it (it must be found there word for
word, so a changed example fails here until its check is changed too), runs it in a scratch
folder that is also XDG_RUNTIME_DIR, HOME and the current folder, with build/bin, build/man and
examples/ linked in and the programs on PATH, and checks the result the README states.
Every command line of the README's indented examples is run here or named in ELSEWHERE with the
test that runs it, or why it needs a terminal or the network. The README of examples/, which is
installed beside them, is held to its word the same way (EXAMPLE_CASES).

  examples_test.py --bin-dir DIR --source-dir DIR --man-dir DIR [--case TEXT]
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "board"))
import vboard  # noqa: E402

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
        os.symlink((options.source_dir / "tests").resolve(), self.path / "tests")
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


def board_words(s):
    """Bit 0 of each LED word lights its LED; each switch word is 0001 while closed."""
    problems = []
    words = "e ffe0\n01\n00\n03\n00\nfe\n00\n\ne ffee\n01\n01\n\n"
    expect_run(problems, s.shell("build/bin/vexdb", stdin=f"{words}q\n".encode()))
    expect(problems, f"LEDs after E: {s.status_line()!r}", " leds=83 " in s.status_line())
    s.shell("labboard --switches BD")
    r = s.shell("build/bin/vexdb", stdin=b"d fff8\nq\n")
    expect_run(problems, r)
    expect(problems, f"switch words {r.stdout[-120:]!r}",
           re.search(rb"\r\nFFF8: +00 00 01 00  00 00 01 00 \r\n", r.stdout) is not None)
    return problems


def switches_to_leds(s):
    """examples/switches.cmd copies the switches to LEDs 0-3 while it runs; a break stops the
    run and VEXDB prompts again."""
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

    def wait_until(condition):
        deadline = time.monotonic() + 20
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.02)
        return condition()

    try:
        vexdb.stdin.write(b"I examples/switches.cmd\n")
        vexdb.stdin.flush()
        expect(problems, "the run did not start", wait_until(lambda: b"Cmd>G 100" in seen))
        for switches, leds in (("AC", "05"), ("BD", "0A"), ("-", "00"), ("ABCD", "0F")):
            s.shell(f"labboard --switches {switches}")
            expect(problems, f"switches {switches}: {s.status_line()!r}",
                   wait_until(lambda: f" leds={leds} " in s.status_line()))
        prompts = seen.count(b"Cmd>")
        vexdb.send_signal(signal.SIGINT)
        expect(problems, "no prompt after the break",
               wait_until(lambda: seen.count(b"Cmd>") > prompts))
    finally:
        vexdb.stdin.close()
        status = vexdb.wait(timeout=20)
        reader.join(timeout=5)
    expect(problems, f"status {status}", status == 0)
    return problems


def state_file_layout(s):
    """The fields of a virtual board's state file where the README puts them, while VEXDB has
    LPT2 open."""
    problems = []
    s.shell("labboard lpt2 --plug --switches AC")
    path = s.path / "vexalab" / "lpt2"
    vexdb = subprocess.Popen([str(s.bin_dir / "vexdb"), "lpt2"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=s.path,
                             env=s.env, start_new_session=True)
    try:
        seen = b""
        while b"Cmd>" not in seen and (chunk := vexdb.stdout.read1(65536)):
            seen += chunk
        # At its prompt VEXDB has written its LED words; the next write is at the next prompt.
        s.shell("labboard lpt2 --leds 05")
        image = path.read_bytes()
        field = lambda name: vboard.field(image, name)
        registers = image[vboard.DATA:vboard.PLUGGED + 1]
        expect(problems, f"size {len(image)}", len(image) == vboard.SIZE)
        expect(problems, f"magic {image[:8]!r}", image[:8] == vboard.MAGIC)
        expect(problems, f"version {field('version')}", field("version") == vboard.VERSION)
        expect(problems, f"data, status, control, plugged {registers.hex()}",
               registers == bytes([0x05, 0xD7, 0x00, 0x01]))
        expect(problems, f"size field {field('size')}", field("size") == vboard.SIZE)
        expect(problems, f"rebuilds {field('rebuilds')}", field("rebuilds") == 0)
        expect(problems, f"plugged by option {field('pluggedByOption')}",
               field("pluggedByOption") == 1)
        users = vboard.users(image)
        ours = [(kind, name) for pid, kind, name in users if pid == vexdb.pid]
        expect(problems, f"VEXDB's entry among {users!r}", ours == [(vboard.PROGRAM, "vexdb")])
        changes = field("changes")
        s.shell("labboard lpt2 --close B")
        expect(problems, "the change counter did not count the switch",
               vboard.field(path.read_bytes(), "changes") > changes)
    finally:
        vexdb.stdin.close()
        vexdb.stdout.read()
        vexdb.wait(timeout=20)
    return problems


def first_version_file(s):
    """A 64-byte file of version 1 becomes a file of version 2 with the same registers."""
    problems = []
    folder = s.path / "vexalab"
    folder.mkdir(mode=0o700)
    (folder / "lpt1").write_bytes(vboard.old_image(data=0x5A, status=0xD7))
    os.chmod(folder / "lpt1", 0o600)
    r = s.shell("labboard -t")
    expect_run(problems, r)
    expect(problems, f"shown: {r.stdout!r}",
           r.stdout.startswith(b"LPT1 leds=5A switches=5 closed=AC data=5A status=D7 "))
    image = (folder / "lpt1").read_bytes()
    expect(problems, f"the file is not of version 2 now: {image[:24].hex()}",
           len(image) == vboard.SIZE and vboard.field(image, "version") == vboard.VERSION
           and image[vboard.DATA:vboard.PLUGGED + 1] == bytes([0x5A, 0xD7, 0x00, 0x01]))
    return problems


def capture_and_output(s):
    problems = []
    r = s.shell("printf 'c cap.txt\\nr\\nx\\nr\\n' | build/bin/vexdb > out.txt")
    expect_run(problems, r)
    captured = (s.path / "cap.txt").read_bytes()
    output = (s.path / "out.txt").read_bytes()
    registers = b"AX=0000 BX=0000h"
    expect(problems, f"capture {captured!r}",
           captured == b"Cmd>r\r\nAX=0000 BX=0000h CX=0000h DX=0000h IP=0000h WS=0 Cycles=0\r\n"
           b"0000: E0       halt   \r\nCmd>x\r\n")
    expect(problems, "the capture is not in CR LF lines",
           captured.count(b"\n") == captured.count(b"\r\n"))
    after = output[output.find(b"Cmd>c cap.txt\r\n"):]
    expect(problems, f"output from C on: {after!r}",
           after.startswith(b"Cmd>c cap.txt\r\nCmd>r\r\n" + registers)
           and after.count(registers) == 1)
    return problems


def own_output_refused(s):
    """C onto the running command file, C onto redirected standard input's file and I of the
    capture file, each under another name."""
    problems = []
    refused = b"DOS error code 05h while attempting to open file.\r\n"
    (s.path / "self.cmd").write_bytes(b"c ./alias.cmd\r\nr\r\n")
    os.symlink("self.cmd", s.path / "alias.cmd")
    r = s.shell("build/bin/vexdb", stdin=b"i self.cmd\nq\n")
    expect_run(problems, r)
    expect(problems, f"C onto the command file: {r.stdout[-300:]!r}",
           b"Cmd>c ./alias.cmd\r\n" + refused + b"Cmd>r\r\n" in r.stdout)
    expect(problems, "the command file was changed",
           (s.path / "self.cmd").read_bytes() == b"c ./alias.cmd\r\nr\r\n")
    (s.path / "input.txt").write_bytes(b"c ./alias-input.txt\r\nr\r\nq\r\n")
    os.symlink("input.txt", s.path / "alias-input.txt")
    r = s.shell("build/bin/vexdb < input.txt")
    expect_run(problems, r)
    expect(problems, f"C onto standard input's file: {r.stdout[-300:]!r}",
           b"Cmd>c ./alias-input.txt\r\n" + refused + b"Cmd>r\r\n" in r.stdout)
    expect(problems, "standard input's file was changed",
           (s.path / "input.txt").read_bytes() == b"c ./alias-input.txt\r\nr\r\nq\r\n")
    os.symlink("cap.txt", s.path / "alias-cap.txt")
    r = s.shell("build/bin/vexdb", stdin=b"c cap.txt\ni ./alias-cap.txt\nx\nq\n")
    expect_run(problems, r)
    captured = (s.path / "cap.txt").read_bytes()
    expect(problems, f"I of the capture file: {captured!r}",
           captured == b"Cmd>i ./alias-cap.txt\r\n" + refused + b"Cmd>x\r\n")
    return problems


def keys_as_characters(s):
    """The bytes that Left sends in a line: what each evaluator does with them."""
    problems = []
    left = "\x1b[D"
    # The function number 8 ends at Left; the inputs' question refuses the rest of the line.
    r = s.shell("build/bin/bitsel", stdin=f"8{left}\n0 0 1 1\n".encode())
    expect_run(problems, r)
    contains_all(problems, r.stdout, [b"Enter values for d, c, b, & a: Not a decimal number; type "
                                      b"the four values again.\r\n", b"The result is 1\r\n",
                                      b"Func = 8, A=1, B=1, C=0, D=0\r\n"])
    r = s.shell("build/bin/bitsel", stdin=f"8\n0 0{left}1 1\n0 0 1 1\n".encode())
    expect_run(problems, r)
    contains_all(problems, r.stdout, [b"Not a decimal number; type the four values again.\r\n",
                                      b"The result is 1\r\n"])
    r = s.shell("build/bin/truthtab", stdin=f"8{left}\n0 0 1 1\n".encode())
    expect_run(problems, r)
    contains_all(problems, r.stdout, [b"(hexadecimal): \a", b"The result is 1\r\n"])
    r = s.shell("build/bin/truthtab", stdin=f"8\n0 0{left}1 1\n".encode())
    expect_run(problems, r, status=1, stderr=None)
    expect(problems, f"standard error {r.stderr!r}", b"not a 16-bit integer" in r.stderr)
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
    """One case by name, its folder given as typed at the top of the tree: a case with setup and
    check scripts finds them from its scratch folder too."""
    problems = []
    for program, case in (("vexdb", "countdown"), ("boardchk", "switch_a_reversed")):
        r = s.shell(f"python3 tests/golden/run_golden.py --program build/bin/{program} "
                    f"--bin-dir build/bin --dir tests/golden/{program} --case {case}")
        expect_run(problems, r, stderr=None)
        expect(problems, f"{program} {case}: not the one case passed: {r.stdout[-300:]!r}",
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


def student_check(s):
    """The student's run of VEXCHECK: a count-down that is right but too slow."""
    problems = []
    shutil.copy(s.source_dir / "tests/vexcheck/submissions/countdown-slow.cmd", s.path / "mine.cmd")
    r = s.shell("build/bin/vexcheck examples/exercises/countdown.toml mine.cmd")
    expect_run(problems, r, status=1)
    contains_all(problems, r.stdout, [
        b"mine.cmd\n  ok    from three                    1 point\n"
        b"  ok    from zero nothing is printed  1 point\n"
        b"  FAIL  ten steps within 280 cycles   0 of 2 points\n"
        b"          took 329 cycles, more than the 280 allowed\n"
        b"  ok    random 1                      1 point\n",
        b"mine.cmd: 12 of 13 cases passed, 12 of 14 points\n"])
    return problems


def grader_check(s):
    """The instructor's run: a right and a wrong submission, JUnit and Gradescope reports."""
    problems = []
    for student, source in (("alice", "examples/exercises/sum-solution.cmd"),
                            ("bob", "tests/vexcheck/submissions/sum-wrong-register.cmd")):
        (s.path / "class" / student).mkdir(parents=True)
        shutil.copy(s.source_dir / source, s.path / "class" / student / "sum.cmd")
    r = s.shell("build/bin/vexcheck --format=junit --gradescope=results.json "
                "examples/exercises/sum.toml class/*/sum.cmd > junit.xml")
    expect_run(problems, r, status=1)
    junit = (s.path / "junit.xml").read_bytes()
    contains_all(problems, junit, [
        b'  <testsuite name="class/bob/sum.cmd" tests="23" failures="23" errors="0" skipped="0">\n'
        b'    <testcase name="three words" classname="class/bob/sum.cmd">\n'
        b'      <failure message="output value 1: expected 0006, found 0206" type="failed">'
        b'output value 1: expected 0006, found 0206</failure>\n'])
    results = (s.path / "results.json").read_text()
    contains_all(problems, results.encode(), [
        b'  "score": 24,\n  "tests": [\n    {\n      "max_score": 2,\n'
        b'      "name": "class/alice/sum.cmd: three words",\n      "output": "",\n'
        b'      "score": 2,\n      "status": "passed"\n    },\n'])
    return problems


# (the example as the README writes it, its check)
CASES = [
    ("`printf 'r\\nd100\\n' | build/bin/vexdb` runs both\ncommands", redirected_lines),
    ("Cmd>g100            <- \"Output: 0000\", HALT at 0110, 18 instructions, 133 cycles",
     five_minutes),
    ("`e ffe0`, `01` and an empty line light LED 0 at the next\nprompt (leds=01)",
     led_at_next_prompt),
    ("`I examples/countdown.cmd`", command_file),
    ("The words at FFE0, FFE2, ... FFEE are the eight LEDs (bit 0 of each) and FFF8, FFFA, FFFC, "
     "FFFE\nthe four switches (0001 while closed)", board_words),
    ("To watch VEXDB copy the switches to the LEDs, start `labboard` and run `I "
     "examples/switches.cmd`\nin VEXDB; flip switches in the panel, and stop the run with Ctrl-C.",
     switches_to_leds),
    ("The state file is 256 bytes, little endian:", state_file_layout),
    ("A file of the first version (64\nbytes) is taken up with its registers kept.",
     first_version_file),
    ("in\n`printf 'c cap.txt\\nr\\nx\\nr\\n' | build/bin/vexdb > out.txt` the first R is in "
     "`cap.txt` only,\nthe second in `out.txt` only", capture_and_output),
    ("C onto the command file being read, C onto the file or pipe that\nredirected standard "
     "input comes from, and I of the file being captured are refused\n(`DOS error code 05h`), "
     "under any name of the file", own_output_refused),
    ("in BITSEL a number ends before them and what follows is refused\nas a word that is no "
     "number; TRUTHTAB rings the bell and skips them in a function number, and\namong the four "
     "inputs ends with status 1", keys_as_characters),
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
    ("build/bin/vexcheck examples/exercises/countdown.toml mine.cmd", student_check),
    ("build/bin/vexcheck --format=junit --gradescope=results.json examples/exercises/sum.toml "
     "class/*/sum.cmd > junit.xml", grader_check),
]

def example_files_any_line_end(s):
    """Each example replays alike from its CR LF file and from a copy with LF line ends."""
    problems = []
    for example in sorted((s.source_dir / "examples").glob("*.cmd")):
        if example.name == "switches.cmd":
            continue  # an endless run, checked by switches_to_leds
        lf = s.path / example.name.replace(".cmd", "-lf.cmd")
        lf.write_bytes(example.read_bytes().replace(b"\r\n", b"\n"))
        expect(problems, f"{example.name} has no CR LF line ends", lf.stat().st_size
               < example.stat().st_size)
        runs = []
        for path in (f"examples/{example.name}", lf.name):
            r = s.shell("build/bin/vexdb", stdin=f"I {path}\nq\n".encode())
            expect_run(problems, r)
            runs.append(r.stdout.replace(path.encode(), b"FILE"))
        expect(problems, f"{example.name}: LF and CR LF replay differently", runs[0] == runs[1])
    return problems


def countdown_listed_and_run(s):
    problems = []
    r = s.shell("build/bin/vexdb", stdin=b"I examples/countdown.cmd\nq\n")
    expect_run(problems, r)
    contains_all(problems, r.stdout, [b"Cmd>U 100\r\n0100: 07 05 00 load   ax, 0005\r\n",
                                      b"0110: E0       halt"] + COUNTDOWN_RUN)
    return problems


def get_put_sum(s):
    problems = []
    r = s.shell("build/bin/vexdb", stdin=b"I examples/getput.cmd\nq\n")
    expect_run(problems, r)
    contains_all(problems, r.stdout, [b"Input value: 1234\r\n", b"Input value: 0FFF\r\n",
                                      b"Output: 2233\r\n", b"Cmd>D 200\r\n0200: 33 22 E0"])
    return problems


def exercises_pass(s):
    """Every exercise of examples/exercises passes with its reference solution."""
    problems = []
    for exercise in sorted((s.source_dir / "examples" / "exercises").glob("*.toml")):
        reference = next(exercise.parent.glob(exercise.stem + "-solution.*"))
        r = s.shell(f"build/bin/vexcheck examples/exercises/{exercise.name} "
                    f"examples/exercises/{reference.name}")
        expect_run(problems, r)
    return problems


# (the statement as examples/README.md writes it, its check)
EXAMPLE_CASES = [
    ("each an exercise file (TOML, see `man vexcheck`) beside its reference solution, which "
     "passes every case", exercises_pass),
    ("Lines end with CR LF, as DOS editors saved them;\na file saved by a Linux editor, with LF "
     "line ends, reads the same.", example_files_any_line_end),
    ("assembles the count-down loop at 0100 (AX from 5 down to 0, then PUT AX and HALT), lists it "
     "with U and runs it: \"Output: 0000\", 18 instructions, 133 cycles",
     countdown_listed_and_run),
    ("runs it with the answers 1234 and 0FFF taken from the file (the sum 2233), and dumps 0200",
     get_put_sum),
]

# Example command lines that are not run here, and why.
ELSEWHERE = {
    "make run": "needs a terminal: VEXDB at the prompt (the terminal tests drive it)",
    "make test": "runs this test",
    "sudo make install": "needs root; notools_test, run as root, installs from a folder that "
                         "another user built",
    "make install PREFIX=$HOME/.local": "install_test and notools_test install into a scratch "
                                        "prefix",
    "make package": "package_test builds the package",
    "sudo apt install ./vexa-lab_*.deb": "needs root on this machine; package_test installs the "
                                         "package with dpkg into a scratch root",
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
    documents = [("README.md", readme, CASES),
                 ("examples/README.md", (options.source_dir / "examples" / "README.md").read_text(),
                  EXAMPLE_CASES)]

    # Line breaks and indentation do not matter: the README may be reflowed.
    flat = lambda text: " ".join(text.split())
    failures = []
    for name, document, cases in documents:
        for text, _ in cases:
            if flat(text) not in flat(document):
                failures.append(f"not in {name} any more: {text!r}")
    run_here = {without_comment(text) for text, _ in CASES}
    for command in block_commands(readme):
        if command not in run_here and command not in ELSEWHERE:
            failures.append(f"an example that no test runs: {command!r}")

    for text, check in CASES + EXAMPLE_CASES:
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
