#!/usr/bin/env python3
"""Golden transcript runner.

Every <case>.in in a folder is fed to the program as its standard input; the program's standard
output must equal <case>.out byte for byte (CR LF and all). Optional companions of a case:

  <case>.args    command-line arguments, one per line
  <case>.setup   bash script run before the program (cwd: the case's scratch folder)
  <case>.check   bash script run after the program; must exit 0
  <case>.err     expected standard error, byte for byte
  <case>.status  expected exit status (default 0)

Each case runs in a fresh scratch folder that is also its XDG_RUNTIME_DIR, HOME and TMPDIR, in a
new session without a controlling terminal, so no keyboard is there. Scripts see BIN (the build's
bin folder) and CASE_DIR (the folder of the case files).

  run_golden.py --program PATH --bin-dir DIR --dir CASES [--case NAME] [--keep] [--update]

With --update a case whose standard output differs gets its <case>.out written anew from what the
program printed (and its <case>.err, where the case has one), and the change is shown as a diff
with control characters made visible; a case that still fails otherwise (its status, its check)
is reported as usual. `make golden-update` does this for every folder.
"""
import argparse
import difflib
import os
import pathlib
import subprocess
import sys
import tempfile


def show(data, start, end):
    return repr(data[start:end])[2:-1] if isinstance(data, bytes) else repr(data)


def first_difference(expected, observed):
    limit = min(len(expected), len(observed))
    for i in range(limit):
        if expected[i] != observed[i]:
            return i
    return limit if len(expected) != len(observed) else -1


def report(name, what, expected, observed):
    at = first_difference(expected, observed)
    line = expected[:at].count(b"\n") + 1
    start = max(0, at - 60)
    print(f"FAIL {name}: {what} differs at byte {at} (line {line}); "
          f"expected {len(expected)} bytes, observed {len(observed)}")
    print(f"  expected: ...{show(expected, start, at + 60)}")
    print(f"  observed: ...{show(observed, start, at + 60)}")


NAMED = {"\r": "\\r", "\t": "\\t", "\a": "\\a", "\b": "\\b", "\x1b": "\\e"}


def visible(data):
    """The lines of a transcript in the PC character set, CR and other control bytes spelt out."""
    def spell(c):
        if c >= " " and c != "\x7f":
            return c
        return NAMED.get(c, f"\\x{ord(c):02x}")
    return ["".join(spell(c) for c in line) for line in data.decode("cp437").split("\n")]


def update(name, what, path, expected, observed):
    path.write_bytes(observed)
    print(f"UPDATED {name}: {what} ({path.name})")
    for line in difflib.unified_diff(visible(expected), visible(observed), f"{path.name} (was)",
                                     f"{path.name} (now)", lineterm=""):
        print(f"  {line}")


def run_script(script, scratch, env):
    return subprocess.run(["bash", str(script)], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60, start_new_session=True)


def run_case(program, bin_dir, case_in, keep, updating=False):
    name = case_in.stem
    folder = case_in.parent
    companion = lambda ext: folder / (name + ext)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix=f"golden-{name}-"))
    os.chmod(scratch, 0o700)
    env = dict(os.environ)
    env.update(XDG_RUNTIME_DIR=str(scratch), HOME=str(scratch), TMPDIR=str(scratch),
               BIN=str(bin_dir), CASE_DIR=str(folder))
    env.pop("COLORTERM", None)
    env["TERM"] = "dumb"
    ok = True
    try:
        if companion(".setup").exists():
            r = run_script(companion(".setup"), scratch, env)
            if r.returncode != 0:
                print(f"FAIL {name}: setup exited {r.returncode}\n{r.stdout.decode(errors='replace')}"
                      f"{r.stderr.decode(errors='replace')}")
                return False
        args = []
        if companion(".args").exists():
            args = companion(".args").read_text().splitlines()
        with open(case_in, "rb") as stdin:
            try:
                r = subprocess.run([str(program)] + args, stdin=stdin, capture_output=True,
                                   cwd=scratch, env=env, timeout=120, start_new_session=True)
            except subprocess.TimeoutExpired:
                print(f"FAIL {name}: timed out")
                return False
        expected = companion(".out").read_bytes()
        if r.stdout != expected:
            if updating:
                update(name, "standard output", companion(".out"), expected, r.stdout)
            else:
                report(name, "standard output", expected, r.stdout)
                ok = False
        if companion(".err").exists():
            expected_err = companion(".err").read_bytes()
            if r.stderr != expected_err:
                if updating:
                    update(name, "standard error", companion(".err"), expected_err, r.stderr)
                else:
                    report(name, "standard error", expected_err, r.stderr)
                    ok = False
        status = int(companion(".status").read_text().strip()) if companion(".status").exists() else 0
        if r.returncode != status:
            print(f"FAIL {name}: exit status {r.returncode}, expected {status}; stderr: "
                  f"{r.stderr.decode(errors='replace')[:500]}")
            ok = False
        if ok and companion(".check").exists():
            c = run_script(companion(".check"), scratch, env)
            if c.returncode != 0:
                print(f"FAIL {name}: check exited {c.returncode}\n{c.stdout.decode(errors='replace')}"
                      f"{c.stderr.decode(errors='replace')}")
                ok = False
        return ok
    finally:
        if keep:
            print(f"  scratch folder of {name}: {scratch}")
        else:
            subprocess.run(["rm", "-rf", str(scratch)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--case", help="run only this case")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--update", action="store_true",
                        help="write differing outputs anew and show the differences")
    args = parser.parse_args()
    # Absolute, as the setup and check scripts run in the case's scratch folder.
    cases = sorted(pathlib.Path(args.dir).resolve().glob("*.in"))
    if args.case:
        cases = [c for c in cases if c.stem == args.case]
    if not cases:
        print("no cases found")
        return 1
    passed = failed = 0
    for case in cases:
        if run_case(pathlib.Path(args.program).resolve(), pathlib.Path(args.bin_dir).resolve(),
                    case, args.keep, args.update):
            passed += 1
        else:
            failed += 1
    print(f"golden: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
