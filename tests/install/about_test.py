#!/usr/bin/env python3
"""--help and --version of every program, and the arguments around them.

Each case runs one program with a fresh XDG_RUNTIME_DIR and no terminal, and checks its status
and output. Answering --help or --version must not touch a lab board, so no board folder may
appear. Programs that take no arguments must run with any other argument exactly as without one.

  about_test.py --bin-dir DIR --version VERSION
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from programs import load_programs  # noqa: E402

# The build's programs (main sets them): all, those that take a port, those that take nothing.
PROGRAMS = PORT_PROGRAMS = PLAIN_PROGRAMS = []



def usage_of(name):
    upper = name.upper()
    return (f"\aUsage: {upper} lpt1:\r\n       {upper} lpt2:\r\n    or {upper} lpt3:\r\n").encode()


# Standard input for the runs that compare a program with and without an argument; each ends
# the program at once. DELAYCAL's count depends on the machine, so its digits are masked.
PLAIN_INPUT = {"mazerun": b"", "delaycal": b"", "bitsel": b"0\r\n", "truthtab": b"\n"}


def run(bin_dir, name, args, stdin=b"", stdout=subprocess.PIPE):
    with tempfile.TemporaryDirectory() as runtime:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        r = subprocess.run([str(bin_dir / name)] + args, input=stdin, stdout=stdout,
                           stderr=subprocess.PIPE, env=env, timeout=60, start_new_session=True)
        touched = (pathlib.Path(runtime) / "vexalab").exists()
    return r, touched


def check_help(name, out):
    problems = []
    text = out.decode("utf-8", "replace")
    if not text.startswith(f"Usage: {name}"):
        problems.append(f"help does not start with 'Usage: {name}': {text[:60]!r}")
    if not text.endswith("\n") or "\r" in text:
        problems.append("help lines must end in LF alone")
    for number, line in enumerate(text.split("\n"), 1):
        if len(line) > 80:
            problems.append(f"help line {number} has {len(line)} columns: {line!r}")
    if f"{name}(1)" not in text:
        problems.append(f"help does not point to {name}(1)")
    return problems


def cases(version):
    """(program, args, check) where check(result, touched) returns a list of problems."""
    def answer(expected_out=None, help_of=None):
        def check(r, touched):
            problems = []
            if r.returncode != 0:
                problems.append(f"status {r.returncode}")
            if r.stderr:
                problems.append(f"standard error {r.stderr[:200]!r}")
            if touched:
                problems.append("a board folder was made")
            if expected_out is not None and r.stdout != expected_out:
                problems.append(f"standard output {r.stdout!r}, expected {expected_out!r}")
            if help_of is not None:
                problems += check_help(help_of, r.stdout)
            return problems
        return check

    def refused(name):
        def check(r, touched):
            problems = []
            if r.returncode != 1:
                problems.append(f"status {r.returncode}, expected 1")
            if r.stdout != usage_of(name):
                problems.append(f"standard output {r.stdout!r}, expected the usage message")
            return problems
        return check

    for name in PROGRAMS:
        line = f"{name} (vexa-lab) {version}\n".encode()
        yield name, ["--version"], answer(expected_out=line)
        yield name, ["--help"], answer(help_of=name)
        # The first of the two decides, wherever it stands before a "--".
        yield name, ["--version", "--help"], answer(expected_out=line)
        yield name, ["lpt2:", "--help"], answer(help_of=name)
    yield "labboard", ["lpt3", "-h"], answer(help_of="labboard")
    yield "labboard", ["--leds", "zz", "--version"], answer(
        expected_out=f"labboard (vexa-lab) {version}\n".encode())
    # Everything else stays with the program: the DOS programs' usage message, bell and all.
    for name in PORT_PROGRAMS:
        for args in (["-h"], ["--", "--help"], ["--helpme"], ["-version"], ["--HELP"]):
            yield name, args, refused(name)


def same_run(bin_dir, name, args):
    """A program without arguments runs alike with the given ones."""
    stdin = PLAIN_INPUT[name]
    plain, _ = run(bin_dir, name, [], stdin)
    other, _ = run(bin_dir, name, args, stdin)
    mask = (lambda b: re.sub(rb"-?\d+", b"N", b)) if name == "delaycal" else (lambda b: b)
    problems = []
    if (plain.returncode, mask(plain.stdout)) != (other.returncode, mask(other.stdout)):
        problems.append(f"status {other.returncode} and output {other.stdout[:120]!r}; without "
                        f"arguments {plain.returncode} and {plain.stdout[:120]!r}")
    if not plain.stdout:
        problems.append("no output to compare")
    return problems


def main():
    global PROGRAMS, PORT_PROGRAMS, PLAIN_PROGRAMS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    programs = load_programs(options.bin_dir.parent)
    PROGRAMS, PORT_PROGRAMS, PLAIN_PROGRAMS = programs.names, programs.port, programs.plain

    failures = []
    for name, args, check in cases(options.version):
        r, touched = run(options.bin_dir, name, args)
        for problem in check(r, touched):
            failures.append(f"{name} {' '.join(args)}: {problem}")

    for name in PLAIN_PROGRAMS:
        for args in (["foo"], ["-h"], ["lpt1:", "x"], ["--", "--help"]):
            for problem in same_run(options.bin_dir, name, args):
                failures.append(f"{name} {' '.join(args)}: {problem}")

    # Help that cannot be written is no success.
    for name in PROGRAMS:
        with open("/dev/full", "wb") as full:
            r, _ = run(options.bin_dir, name, ["--help"], stdout=full)
        expected = f"{name}: cannot write standard output: ".encode()
        if r.returncode != 1 or not r.stderr.startswith(expected):
            failures.append(f"{name} --help >/dev/full: status {r.returncode}, "
                            f"standard error {r.stderr!r}")

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures" if failures else "all --help and --version cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
