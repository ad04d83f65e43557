#!/usr/bin/env python3
"""VEXCHECK end to end: the examples' exercises pass with their references, a table of wrong
solutions fails each with its message, bad exercise files and command lines give status 2 with
the file, line and key, hostile submissions are contained and reported, the reports are read
back by parsers (JUnit XML, JSON, TAP, Gradescope), -j keeps the order, colours appear only at
a terminal and not with NO_COLOR.

  vexcheck_run.py --bin-dir DIR --source-dir DIR [--terminal] [--case TEXT]

Without --terminal every case runs but the one that needs a pseudo-terminal; with it, that one.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


class Context:
    def __init__(self, options):
        self.vexcheck = str(options.bin_dir.resolve() / "vexcheck")
        self.exercises = options.source_dir.resolve() / "examples" / "exercises"
        self.submissions = HERE / "submissions"
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="vexcheck-"))

    def run(self, *args, cwd=None, timeout=120):
        environment = dict(os.environ)
        environment.pop("NO_COLOR", None)
        p = subprocess.run([self.vexcheck, *map(str, args)], cwd=cwd or self.exercises,
                           capture_output=True, env=environment, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def exercise(self, name, text):
        path = self.scratch / name
        path.write_text(text)
        return path


def case_examples_pass(c, checks):
    for exercise, reference in [("sum.toml", "sum-solution.cmd"),
                                ("countdown.toml", "countdown-solution.cmd"),
                                ("switches.toml", "switches-solution.cmd"),
                                ("fulladder.toml", "fulladder-solution.txt")]:
        status, out, err = c.run(exercise, reference)
        checks.equal(f"{exercise} status", status, 0)
        checks.equal(f"{exercise} stderr", err, "")
        checks.true(f"{exercise}: no case failed: {out[-300:]}", "FAIL" not in out)
        summary = out.strip().splitlines()[-1]
        checks.true(f"{exercise} summary {summary!r}",
                    summary.startswith(reference + ": ") and "cases passed" in summary)
        passed, _, cases = summary.split(": ")[1].split(" cases passed")[0].partition(" of ")
        checks.equal(f"{exercise}: every case passed", passed, cases)


# Each wrong solution against its exercise: exit status 1 and the message of the case that
# shows the fault.
WRONG = [
    ("sum.toml", "sum-off-by-one.cmd", "output value 1: expected 0006, found E0E6"),
    ("sum.toml", "sum-wrong-register.cmd", "output value 1: expected 0006, found 0206"),
    ("sum.toml", "sum-endless.cmd", "did not halt within 1000000 instructions"),
    ("countdown.toml", "countdown-reads-input.cmd", "read more input than the case gives"),
    ("switches.toml", "switches-wrong-led.cmd", "LEDs: expected E1, found E2"),
    ("countdown.toml", "countdown-slow.cmd", "took 329 cycles, more than the 280 allowed"),
    ("fulladder.toml", "fulladder-half.txt", "CBA 100: expected 1, found 0"),
]


def case_wrong_solutions(c, checks):
    for exercise, submission, message in WRONG:
        status, out, _ = c.run(exercise, c.submissions / submission)
        checks.equal(f"{submission} status", status, 1)
        checks.true(f"{submission}: {message!r} in {out[-300:]}", message in out)


def case_generated_failure_shows_its_setup(c, checks):
    status, out, _ = c.run("sum.toml", c.submissions / "sum-off-by-one.cmd")
    lines = out.splitlines()
    at = next((i for i, line in enumerate(lines) if "FAIL  random 1 " in line), None)
    checks.true("random 1 fails", at is not None)
    if at is not None:
        block = "\n".join(lines[at:at + 8])
        checks.true(f"its set-up:\n{block}", "set-up: registers AX=0000 BX=0200 CX=" in block
                    and "memory 0200: " in block and "then G 0100" in block)
    # The same seed gives the same cases on the next run.
    _, again, _ = c.run("sum.toml", c.submissions / "sum-off-by-one.cmd")
    checks.equal("a second run", again, out)


# Bad exercise files: status 2, one line on standard error naming the file, the line and the key.
BAD_EXERCISES = [
    ("syntax.toml", "[exercise\n", "syntax.toml:1: "),
    ("key.toml", "[exercise]\n[[case]]\nregisters = { ax = 1 }\nregsters = {}\n",
     "key.toml:4: case: unknown key \"regsters\""),
    ("type.toml", "[exercise]\nstart = \"0100\"\n[[case]]\n",
     "type.toml:2: exercise.start: must be an integer, not a string"),
    ("over.toml", "[exercise]\n[[case]]\nmemory = { \"0200\" = [0x10000] }\n",
     "over.toml:3: case.memory.0200: 65536 (10000 hex) is over FFFF"),
    ("address.toml", "[exercise]\n[[case]]\n[case.expect]\nmemory = { \"12345\" = [1] }\n",
     "address.toml:4: case.expect.memory.12345: \"12345\" is not an address"),
    ("reference.toml", "[exercise]\nreference = \"gone.cmd\"\n[[case]]\n",
     "reference.toml:2: exercise.reference: "),
]


def case_bad_exercises(c, checks):
    submission = c.exercises / "sum-solution.cmd"
    for name, text, message in BAD_EXERCISES:
        path = c.exercise(name, text)
        status, out, err = c.run(path, submission, cwd=c.scratch)
        checks.equal(f"{name} status", status, 2)
        checks.equal(f"{name} stdout", out, "")
        checks.true(f"{name}: {message!r} in {err!r}", err.startswith("vexcheck: " + str(path.parent) + "/" + message)
                    or err.startswith("vexcheck: " + message))
        checks.equal(f"{name}: one line", err.count("\n"), 1)
    status, _, err = c.run(c.scratch / "nowhere.toml", submission)
    checks.equal("a missing exercise", status, 2)
    checks.true(f"names the file: {err!r}", "nowhere.toml: cannot be read" in err)


def case_command_lines(c, checks):
    for args, message in [((), "no exercise and no submission given"),
                          (("sum.toml",), "no submission given"),
                          (("--format=xml", "sum.toml", "x.cmd"), "unknown format 'xml'"),
                          (("-j", "0", "sum.toml", "x.cmd"), "the number of jobs"),
                          (("--jobs",), "option --jobs needs a value"),
                          (("--frobnicate", "sum.toml", "x.cmd"), "unknown option --frobnicate")]:
        status, out, err = c.run(*args)
        checks.equal(f"{args} status", status, 2)
        checks.equal(f"{args} stdout", out, "")
        checks.true(f"{args}: {message!r} in {err!r}", f"vexcheck: {message}" in err
                    and "Try 'vexcheck --help'" in err)
    status, out, _ = c.run("--help")
    checks.equal("--help status", status, 0)
    checks.true("--help shows the usage", out.startswith("Usage: vexcheck [OPTION]... EXERCISE SUBMISSION..."))


def case_hostile_submissions(c, checks):
    target = c.scratch / "captured.txt"
    hostile = c.scratch / "hostile.cmd"
    reference = (c.exercises / "sum-solution.cmd").read_bytes()
    hostile.write_bytes(reference + f"C {target}\r\nI /etc/passwd\r\nG 100\r\nT 100\r\nQ\r\n".encode())
    huge = c.scratch / "huge.cmd"
    with open(huge, "wb") as f:
        f.truncate(100 * 1024 * 1024)  # 100 MB, all NUL; never read past the first MiB
    big_text = c.scratch / "big.cmd"
    big_text.write_bytes(b"D\r\n" * (400 * 1024))
    binary = c.scratch / "binary.cmd"
    binary.write_bytes(b"A 100\r\nload ax, 1\x00\r\nhalt\r\n")
    essay = c.scratch / "essay.cmd"  # no command file: every line is one VEXDB does not take
    essay.write_bytes(b"yes\r\n" * 200000)
    # A name that would switch the grader's terminal to the alternate screen.
    named = c.scratch / "\x1b[?1049hsum.cmd"
    named.write_bytes(reference)
    status, out, err = c.run("sum.toml", hostile, huge, big_text, binary, c.scratch / "gone.cmd",
                             essay, c.exercises / "sum-solution.cmd", named, cwd=c.exercises)
    checks.equal("status: some submission could not be checked", status, 3)
    checks.equal("stderr", err, "")
    checks.true("the capture file was never made", not target.exists())
    for note in ["line 13: C refused: a check writes no capture file",
                 "line 14: I refused: a check reads no other command file",
                 "line 15: G refused: the check runs the program itself, once per case",
                 "line 16: T refused: the check runs the program itself, once per case",
                 "line 17: Q refused: the check ends the session itself"]:
        checks.true(f"note {note!r}", "  note: " + note in out)
    checks.true("the hostile one still passes", f"{hostile}: 23 of 23 cases passed" in out)
    checks.true("the huge one", f"{huge}\n  could not be checked: is larger than 1 MiB\n" in out)
    checks.true("the large text", f"{big_text}\n  could not be checked: is larger than 1 MiB\n" in out)
    checks.true("the binary one", f"{binary}\n  could not be checked: is not a text file (a NUL byte at offset 17)\n" in out)
    checks.true("the missing one", "could not be checked: cannot be read: No such file or directory" in out)
    essay_notes = out.split(f"{essay}\n")[1].split("  FAIL")[0]
    checks.equal("the essay's notes: the first 20 and a count of the rest", essay_notes.splitlines()[:22],
                 [f"  note: line {n}: VEXDB says: Unknown command.  Please correct and try again."
                  for n in range(1, 21)] + ["  note: 199980 more notes left out"])
    checks.true("the others are still checked", "sum-solution.cmd: 23 of 23 cases passed" in out)
    checks.true("no control byte of a file name reaches the terminal", "\x1b" not in out)
    checks.true("the name shown escaped", f"{c.scratch}/\\x1b[?1049hsum.cmd: 23 of 23 cases passed" in out)


def case_junit_json_tap_gradescope(c, checks):
    subs = [c.exercises / "sum-solution.cmd", c.submissions / "sum-wrong-register.cmd",
            c.scratch / "gone.cmd"]
    status, out, _ = c.run("--format=junit", "sum.toml", *subs)
    checks.equal("junit status", status, 3)
    root = ET.fromstring(out)
    checks.equal("root", root.tag, "testsuites")
    checks.equal("tests", root.get("tests"), str(3 * 23))
    suites = root.findall("testsuite")
    checks.equal("one suite per submission", [s.get("name") for s in suites], [str(s) for s in subs])
    checks.equal("failures of the wrong one", suites[1].get("failures"), "23")
    checks.equal("errors of the missing one", suites[2].get("errors"), "23")
    failure = suites[1].find("testcase").find("failure")
    checks.true("a failure says what differed",
                failure is not None and failure.get("message") == "output value 1: expected 0006, found 0206")
    checks.true("an error says why", suites[2].find("testcase").find("error") is not None)

    status, out, _ = c.run("--format", "json", "sum.toml", *subs)
    report = json.loads(out)
    checks.equal("json status", status, 3)
    checks.equal("json title", report["exercise"]["title"], "Sum of a word array")
    first, second, third = report["submissions"]
    checks.equal("statuses", [first["status"], second["status"], third["status"]],
                 ["passed", "failed", "error"])
    checks.equal("a case's keys", sorted(first["cases"][0]), ["max_points", "message", "name", "points", "status"])
    checks.equal("a failed case", (second["cases"][0]["name"], second["cases"][0]["status"],
                                   second["cases"][0]["points"], second["cases"][0]["message"]),
                 ("three words", "failed", 0, "output value 1: expected 0006, found 0206"))
    checks.equal("its summary", second["summary"],
                 f"{subs[1]}: 0 of 23 cases passed, 0 of 24 points")

    status, out, _ = c.run("--format=tap", "sum.toml", *subs[:2])
    lines = out.splitlines()
    checks.equal("tap header", lines[:2], ["TAP version 13", "1..46"])
    numbered = [l for l in lines if l.startswith(("ok ", "not ok "))]
    checks.equal("tap tests", len(numbered), 46)
    checks.true("tap numbering", numbered[-1].startswith("not ok 46 - "))

    results = c.scratch / "results.json"
    status, _, _ = c.run("--gradescope", results, "sum.toml", subs[0])
    checks.equal("gradescope status", status, 0)
    grades = json.loads(results.read_text())
    checks.equal("gradescope score", grades["score"], 24)
    checks.equal("gradescope tests", len(grades["tests"]), 23)
    checks.equal("a test", {k: grades["tests"][0][k] for k in ("name", "score", "max_score")},
                 {"name": "three words", "score": 2, "max_score": 2})
    status, _, err = c.run("--gradescope", c.scratch / "no" / "such" / "folder.json", "sum.toml", subs[0])
    checks.equal("an unwritable results file", status, 2)
    checks.true(f"says so: {err!r}", "cannot write" in err)


def case_jobs_keep_the_order(c, checks):
    subs = []
    for i in range(12):
        src = [c.exercises / "sum-solution.cmd", c.submissions / "sum-off-by-one.cmd",
               c.submissions / "sum-endless.cmd"][i % 3]
        dst = c.scratch / f"student{i:02}.cmd"
        shutil.copy(src, dst)
        subs.append(dst)
    outputs = {}
    for jobs in ("1", "4"):
        status, out, _ = c.run("-j", jobs, "sum.toml", *subs)
        checks.equal(f"-j {jobs} status", status, 1)
        outputs[jobs] = out
    checks.equal("-j 4 reports as -j 1 does", outputs["4"], outputs["1"])
    order = [l for l in outputs["1"].splitlines() if l.startswith(str(c.scratch)) and ":" not in l]
    checks.equal("in the order given", order, [str(s) for s in subs])
    checks.true("the run's summary", outputs["1"].rstrip().endswith(
        "12 submissions: 96 of 276 cases passed, 100 of 288 points"))


def case_colours_only_at_a_terminal(c, checks):
    submission = str(c.submissions / "sum-wrong-register.cmd")
    env = dict(os.environ, TERM="xterm")
    env.pop("NO_COLOR", None)
    for no_colour, wanted in [(None, True), ("1", False)]:
        e = dict(env)
        if no_colour:
            e["NO_COLOR"] = no_colour
        with terminal.PtySession([c.vexcheck, "sum.toml", submission], env=e,
                                 cwd=str(c.exercises), stderr=subprocess.DEVNULL) as session:
            shown = session.read_until(b"cases passed")
        checks.equal(f"NO_COLOR={no_colour}: colours", b"\x1b[31mFAIL\x1b[0m" in shown, wanted)
    _, out, _ = c.run("sum.toml", submission)
    checks.true("none into a pipe", "\x1b[" not in out)


CASES = [case_examples_pass, case_wrong_solutions, case_generated_failure_shows_its_setup,
         case_bad_exercises, case_command_lines, case_hostile_submissions,
         case_junit_json_tap_gradescope, case_jobs_keep_the_order]
TERMINAL_CASES = [case_colours_only_at_a_terminal]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", type=pathlib.Path, required=True)
    parser.add_argument("--source-dir", type=pathlib.Path, required=True)
    parser.add_argument("--terminal", action="store_true")
    parser.add_argument("--case", default="")
    options = parser.parse_args()
    c = Context(options)
    failures = []
    try:
        for case in TERMINAL_CASES if options.terminal else CASES:
            if options.case not in case.__name__:
                continue
            checks = terminal.Checks(case.__name__[5:])
            try:
                case(c, checks)
            except Exception as e:  # a crash of one case is its failure, the others still run
                checks.fail(f"{type(e).__name__}: {e}")
            failures += checks.failures
            print(("FAIL " if checks.failures else "ok   ") + case.__name__[5:])
    finally:
        shutil.rmtree(c.scratch, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
