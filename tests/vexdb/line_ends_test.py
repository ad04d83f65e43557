#!/usr/bin/env python3
"""VEXDB reads CR LF, LF, CR and mixed line ends alike, and a last line without a line end, both
from its redirected standard input and from a command file (I).

Each row rewrites the line ends of a golden case and must give that case's transcript byte for
byte: the CR LF row is the golden input itself, so it pins today's bytes.

  line_ends_test.py --bin-dir DIR --golden DIR
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

# Standard-input anchors in golden/vexdb, command-file anchors in golden/vexdb_files.
STDIN_CASES = ["getput", "countdown", "enter"]
FILE_CASES = {"i_answers_get": "get.cmd", "i_last_line_without_end": "last.cmd",
              "i_assemble_without_empty_line": "prog.cmd"}


def lines_of(data):
    """The lines of a CR LF text, and whether its last line has a line end."""
    parts = data.split(b"\r\n")
    ended = parts[-1] == b""
    return (parts[:-1] if ended else parts), ended


def rejoin(lines, ended, ends):
    """The lines with line end ends[i % len(ends)] after line i."""
    out = b""
    for i, line in enumerate(lines):
        if i < len(lines) - 1 or ended:
            out += line + ends[i % len(ends)]
        else:
            out += line
    return out


# name, line ends in turn, keep the last line end
ROWS = [
    ("CR LF", [b"\r\n"], True),
    ("LF", [b"\n"], True),
    ("CR", [b"\r"], True),
    # A CR is never followed by a LF line end: an empty line there would make a CR LF pair.
    ("mixed", [b"\r", b"\r\n", b"\n", b"\r\n"], True),
    ("LF, last line without end", [b"\n"], False),
]


def environment(scratch, bin_dir):
    env = dict(os.environ)
    env.update(XDG_RUNTIME_DIR=scratch, HOME=scratch, TMPDIR=scratch, BIN=bin_dir, TERM="dumb")
    env.pop("COLORTERM", None)
    return env


def run(program, stdin, scratch, env):
    return subprocess.run([program], input=stdin, capture_output=True, cwd=scratch, env=env,
                          timeout=60, start_new_session=True).stdout


def compare(name, expected, observed, failures):
    if observed == expected:
        return
    at = next((i for i, (a, b) in enumerate(zip(expected, observed)) if a != b),
              min(len(expected), len(observed)))
    failures.append(f"{name}: differs at byte {at}\n  expected ...{expected[max(0, at - 40):at + 40]!r}"
                    f"\n  observed ...{observed[max(0, at - 40):at + 40]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--golden", required=True)
    args = parser.parse_args()
    program = str(pathlib.Path(args.bin_dir, "vexdb").resolve())
    golden = pathlib.Path(args.golden).resolve()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o700)
        env = environment(scratch, args.bin_dir)

        for case in STDIN_CASES:
            lines, ended = lines_of((golden / "vexdb" / f"{case}.in").read_bytes())
            expected = (golden / "vexdb" / f"{case}.out").read_bytes()
            for row, ends, keep_last in ROWS:
                data = rejoin(lines, ended and keep_last, ends)
                compare(f"standard input {case}, {row}", expected, run(program, data, scratch, env),
                        failures)

        for case, file_name in FILE_CASES.items():
            folder = golden / "vexdb_files"
            subprocess.run(["bash", str(folder / f"{case}.setup")], cwd=scratch, env=env, check=True)
            command_file = pathlib.Path(scratch, file_name)
            lines, ended = lines_of(command_file.read_bytes())
            stdin = (folder / f"{case}.in").read_bytes()
            expected = (folder / f"{case}.out").read_bytes()
            for row, ends, keep_last in ROWS:
                if ended and not keep_last:
                    continue  # this anchor's transcript has the empty line of a final line end
                command_file.write_bytes(rejoin(lines, ended, ends))
                compare(f"command file {case}, {row}", expected, run(program, stdin, scratch, env),
                        failures)
            command_file.unlink()

    for f in failures:
        print("FAIL", f)
    print(f"line ends: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
