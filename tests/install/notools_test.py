#!/usr/bin/env python3
"""A machine without the test tools: with GoogleTest and Python 3 hidden from CMake and no C
compiler, `make programs` (what `make run` builds) configures and builds the eight programs,
`make install` installs them, the tests are off by default, `make test` says in one line why it
cannot run, and asking for the tests anyway stops the configure with a message. With GoogleTest
alone missing the configure works too.

  notools_test.py --source-dir DIR [--cmake-flags "FLAGS"]
"""
import argparse
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from programs import load_programs  # noqa: E402

HIDDEN = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"


# The user who built the folder that root installs from, when the test runs as root.
BUILDER = 65534


def make(source, build, target, flags, *variables):
    # A clean environment for make: this test may itself run under make's job server.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    # Only a C++ compiler: a C compiler that CMake would look for is not there.
    env["CC"] = "/nonexistent/cc"
    return subprocess.run(["make", target, f"BUILD={build}", "JOBS=4", f"CMAKE_FLAGS={flags}",
                           *variables], cwd=source, env=env, capture_output=True, text=True,
                          timeout=600)


def install_problems(source, build, flags, scratch):
    """`make install` from the build; run as root, it is `sudo make install` in a folder that
    another user built, and that user can install from it again afterwards."""
    as_root = os.geteuid() == 0
    if as_root:
        os.chmod(scratch, 0o755)
        for path in [build, *build.rglob("*")]:
            os.chown(path, BUILDER, BUILDER, follow_symlinks=False)
    prefix = scratch / "prefix"
    r = make(source, build, "install", flags, f"PREFIX={prefix}")
    if r.returncode != 0:
        return [f"make install: status {r.returncode}, {r.stderr[-1000:]!r}"]
    problems = []
    v = subprocess.run([str(prefix / "bin/vexdb"), "--version"], capture_output=True, text=True,
                       timeout=30)
    if v.returncode != 0 or not v.stdout.startswith("vexdb (vexa-lab) "):
        problems.append(f"installed vexdb --version: {v.returncode} {v.stdout!r}")
    if not (prefix / "share/man/man1/vexdb.1.gz").exists():
        problems.append("make install put no manual page in share/man/man1")
    if as_root:
        again = scratch / "again"
        again.mkdir()
        os.chown(again, BUILDER, BUILDER)
        r = subprocess.run(["cmake", "--install", str(build), "--prefix", str(again)],
                           user=BUILDER, group=BUILDER, extra_groups=[], capture_output=True,
                           text=True, timeout=120)
        if r.returncode != 0:
            problems.append(f"after sudo make install, the builder's own install: status "
                            f"{r.returncode}, {r.stderr[-500:]!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--cmake-flags", default="")
    parser.add_argument("--bin-dir")  # given to every driver; unused here
    options = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        build = pathlib.Path(scratch) / "build"
        if os.geteuid() == 0:
            # The builder of install_problems works in a tree of its own: a copy, since this
            # one may be closed to other users (a clone in a private temporary folder).
            source = pathlib.Path(scratch) / "source"
            top = str(options.source_dir)

            def leave_out(folder, names):
                return [n for n in names if n in (".git", "node_modules") or
                        (folder == top and n.startswith("build"))]
            shutil.copytree(top, source, symlinks=True, ignore=leave_out)
            options.source_dir = source
        # An unoptimised build is quickest to compile; the flags of the surrounding build
        # (warnings as errors) still apply.
        flags = f"{HIDDEN} -DCMAKE_BUILD_TYPE=Debug {options.cmake_flags}".strip()
        r = make(options.source_dir, build, "programs", flags)
        if r.returncode != 0:
            print(f"make programs failed ({r.returncode}):\n{r.stdout[-3000:]}{r.stderr[-3000:]}")
            return 1
        cache = (build / "CMakeCache.txt").read_text()
        if "VEXA_TESTS:BOOL=OFF" not in cache:
            failures.append("VEXA_TESTS is not OFF by default without GoogleTest")
        for name in load_programs(build).names:
            program = build / "bin" / name
            v = subprocess.run([str(program), "--version"], capture_output=True, text=True,
                               timeout=30) if program.exists() else None
            if v is None or v.returncode != 0 or not v.stdout.startswith(f"{name} (vexa-lab) "):
                failures.append(f"{name} was not built or does not answer --version")
        if (build / "tests").exists():
            failures.append("test programs were built")
        failures += install_problems(options.source_dir, build, flags, pathlib.Path(scratch))

        r = make(options.source_dir, build, "test", flags)
        lines = r.stderr.strip().splitlines()
        if r.returncode == 0 or len(lines) != 1 or "GoogleTest" not in lines[0]:
            failures.append(f"make test: status {r.returncode}, standard error {r.stderr!r}")

        forced = subprocess.run(["cmake", "-S", str(options.source_dir), "-B",
                                 str(pathlib.Path(scratch) / "forced"), "-DVEXA_TESTS=ON"]
                                + shlex.split(HIDDEN), capture_output=True, text=True,
                                timeout=120)
        if forced.returncode == 0 or "VEXA_TESTS needs GoogleTest" not in forced.stderr:
            failures.append(f"VEXA_TESTS=ON without GoogleTest configured: status "
                            f"{forced.returncode}, {forced.stderr[-500:]!r}")

        # GoogleTest alone missing, Python 3 there: the configure that lists the benchmarks
        # and the other Python drivers still works, and says why the tests are left out.
        without_gtest = pathlib.Path(scratch) / "without-gtest"
        r = subprocess.run(["cmake", "-S", str(options.source_dir), "-B", str(without_gtest),
                            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], capture_output=True,
                           text=True, timeout=120)
        note = without_gtest / "tests-disabled.txt"
        if r.returncode != 0 or not note.exists() or "GoogleTest" not in note.read_text():
            failures.append(f"configure without GoogleTest alone: status {r.returncode}, "
                            f"{r.stderr[-1000:]!r}")

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures" if failures else "the programs build without test tools")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
