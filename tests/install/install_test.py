#!/usr/bin/env python3
"""`cmake --install` with a prefix and DESTDIR: every file lands under DESTDIR/PREFIX in the
GNU layout, and the installed VEXDB runs an installed example (and VEXCHECK checks an installed
exercise) from another folder, so nothing they need is looked up in the source or build tree.
Installed under umask 077, every folder the install made is 0755 and every file 0644 (0755 for
the programs); a folder that was there before keeps its mode.

  install_test.py --build-dir DIR
"""
import argparse
import os
import pathlib
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from programs import load_programs  # noqa: E402

PROGRAMS = []  # the build's programs (main sets them)

PREFIX = "/opt/vexa"


def expected_files():
    files = {f"bin/{name}" for name in PROGRAMS}
    files |= {f"share/man/man1/{name}.1.gz" for name in PROGRAMS}
    doc = "share/doc/vexa-lab"
    files |= {f"{doc}/README.md", f"{doc}/copyright", f"{doc}/changelog.gz",
              f"{doc}/examples/README.md",
              f"{doc}/examples/countdown.cmd", f"{doc}/examples/getput.cmd",
              f"{doc}/examples/switches.cmd"}
    for exercise in ("sum", "countdown", "switches"):
        files |= {f"{doc}/examples/exercises/{exercise}.toml",
                  f"{doc}/examples/exercises/{exercise}-solution.cmd"}
    files |= {f"{doc}/examples/exercises/fulladder.toml",
              f"{doc}/examples/exercises/fulladder-solution.txt"}
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, type=pathlib.Path)
    parser.add_argument("--bin-dir")  # given to every driver; the installed copies are used
    options = parser.parse_args()
    global PROGRAMS
    PROGRAMS = load_programs(options.build_dir).names

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        destdir = pathlib.Path(scratch) / "stage"
        # A folder of the user's own that stands there already, closed to others.
        (destdir / "opt").mkdir(parents=True, mode=0o700)
        env = dict(os.environ, DESTDIR=str(destdir))
        umask = os.umask(0o077)
        r = subprocess.run(["cmake", "--install", str(options.build_dir), "--prefix", PREFIX],
                           env=env, capture_output=True, text=True, timeout=120)
        os.umask(umask)
        if r.returncode != 0:
            print(f"cmake --install failed ({r.returncode}):\n{r.stdout}{r.stderr}")
            return 1
        root = destdir / PREFIX.lstrip("/")
        found = {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}
        outside = [str(p) for p in destdir.rglob("*")
                   if not p.is_dir() and root not in p.parents]
        failures += [f"written outside the prefix: {p}" for p in outside]
        want = expected_files()
        failures += [f"missing: {f}" for f in sorted(want - found)]
        failures += [f"not expected: {f}" for f in sorted(found - want)]
        for path in [root, *root.rglob("*")]:
            mode = stat.S_IMODE(path.lstat().st_mode)
            relative = path.relative_to(root)
            wanted = 0o755 if path.is_dir() or relative.parts[0] == "bin" else 0o644
            if mode != wanted:
                failures.append(f"{relative} has mode {mode:o}, not {wanted:o}")
        opt_mode = stat.S_IMODE((destdir / "opt").stat().st_mode)
        if opt_mode != 0o700:
            failures.append(f"the folder that was there before has mode {opt_mode:o} now")

        # The installed VEXDB, started elsewhere, replays the installed count-down example.
        example = root / "share/doc/vexa-lab/examples/countdown.cmd"
        work = pathlib.Path(scratch) / "elsewhere"
        work.mkdir()
        runtime = pathlib.Path(scratch) / "runtime"
        runtime.mkdir(mode=0o700)
        if (root / "bin/vexdb").exists():
            r = subprocess.run([str(root / "bin/vexdb")], cwd=work,
                               input=f"I {example}\r\nQ\r\n".encode(), capture_output=True,
                               env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)),
                               timeout=60, start_new_session=True)
            if r.returncode != 0 or b"Output: 0000" not in r.stdout:
                failures.append(f"installed vexdb on the installed example: status "
                                f"{r.returncode}, output ends {r.stdout[-300:]!r}")
        # The installed VEXCHECK checks an installed exercise's reference from there too.
        exercises = root / "share/doc/vexa-lab/examples/exercises"
        if (root / "bin/vexcheck").exists():
            r = subprocess.run([str(root / "bin/vexcheck"), str(exercises / "sum.toml"),
                                str(exercises / "sum-solution.cmd")], cwd=work,
                               capture_output=True, timeout=60, start_new_session=True)
            if r.returncode != 0 or b"23 of 23 cases passed" not in r.stdout:
                failures.append(f"installed vexcheck on the installed exercise: status "
                                f"{r.returncode}, output ends {r.stdout[-300:]!r}")

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures" if failures else "install layout is complete")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
