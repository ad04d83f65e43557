#!/usr/bin/env python3
"""LABBOARD's script options against the shared state files: each step runs labboard and checks
its exit status, its output and the board bytes read straight from the file. The steps share
one folder, so each starts from the state the one before left.

  run_labboard_options.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
from terminal import PtySession  # noqa: E402
import vboard  # noqa: E402
from vboard import DATA, STATUS, CONTROL, PLUGGED  # noqa: E402

LPT1_FRESH = "LPT1 leds=00 switches=0 closed=- data=00 status=FF control=00 plugged=yes owner=-\n"

# args, exit status, standard output (exact, or a compiled pattern), standard error pattern,
# port whose file is checked and its expected (data, status, plugged) afterwards; None: no file.
STEPS = [
    (["--status"], 0, LPT1_FRESH, "", 1, (0x00, 0xFF, 1)),
    (["lpt1", "--switches", "AC"], 0, "", "", 1, (0x00, 0xD7, 1)),
    (["--close", "b", "--open=a", "-t"], 0,
     "LPT1 leds=00 switches=6 closed=BC data=00 status=CF control=00 plugged=yes owner=-\n", "",
     1, (0x00, 0xCF, 1)),
    (["-l", "a5", "-t", "-s", "-", "-t"], 0,
     "LPT1 leds=A5 switches=6 closed=BC data=A5 status=CF control=00 plugged=yes owner=-\n"
     "LPT1 leds=A5 switches=0 closed=- data=A5 status=FF control=00 plugged=yes owner=-\n", "",
     1, (0xA5, 0xFF, 1)),
    # A mistake anywhere on the line changes nothing.
    (["-s", "B", "-l", "zz"], 2, "", r"^labboard: the LED byte of -l must be 00 to FF", 1,
     (0xA5, 0xFF, 1)),
    (["--switches", "E"], 2, "", r"^labboard: the switches of --switches are letters", 1,
     (0xA5, 0xFF, 1)),
    (["lpt1", "--unplug"], 2, "", r"cannot be unplugged", 1, (0xA5, 0xFF, 1)),
    (["lpt1", "lpt2"], 2, "", r"only one port", 1, (0xA5, 0xFF, 1)),
    # LPT2 has no board until it is plugged in.
    (["lpt2", "--status"], 1, "", r"^labboard: LPT2 has no virtual board", 2, None),
    (["LPT2:", "--plug", "--switches", "D", "-t"], 0,
     "LPT2 leds=00 switches=8 closed=D data=00 status=BF control=00 plugged=yes owner=-\n", "",
     2, (0x00, 0xBF, 1)),
    (["lpt2", "--unplug", "-t"], 0,
     "LPT2 leds=00 switches=8 closed=D data=00 status=BF control=00 plugged=no owner=-\n", "",
     2, (0x00, 0xBF, 0)),
    (["--help"], 0, re.compile(r"^Usage: labboard \[PORT\] \[OPTION\]\.\.\.\n(.*\n)+"), "", 3,
     None),
    (["--bogus"], 2, "", r"^labboard: unknown option '--bogus'\nTry 'labboard --help'", 3,
     None),
]


def board_file(runtime, port):
    return pathlib.Path(runtime) / "vexalab" / f"lpt{port}"


def check_step(bin_dir, env, runtime, step):
    args, status, out, err, port, state = step
    r = subprocess.run([str(bin_dir / "labboard")] + args, capture_output=True, env=env,
                       stdin=subprocess.DEVNULL, timeout=30)
    name = " ".join(args)
    problems = []
    if r.returncode != status:
        problems.append(f"exit status {r.returncode}, expected {status}")
    stdout = r.stdout.decode()
    if isinstance(out, str) and stdout != out:
        problems.append(f"standard output {stdout!r}, expected {out!r}")
    if isinstance(out, re.Pattern) and not out.fullmatch(stdout):
        problems.append(f"standard output {stdout[:200]!r}")
    stderr = r.stderr.decode()
    if (err == "" and stderr) or (err and not re.search(err, stderr)):
        problems.append(f"standard error {stderr!r}")
    path = board_file(runtime, port)
    if state is None:
        if path.exists():
            problems.append(f"{path.name} exists")
    else:
        image = path.read_bytes()
        seen = (image[DATA], image[STATUS], image[PLUGGED])
        if seen != state:
            problems.append(f"{path.name} holds data, status, plugged = "
                            f"{', '.join(f'{b:02X}' for b in seen)}")
    for p in problems:
        print(f"FAIL labboard {name}: {p}")
    return not problems


def check_raw_bytes(bin_dir, env, runtime):
    """Status bits outside the switch lines, the control byte and the owners come from the file;
    an owner whose process has ended is dropped."""
    path = board_file(runtime, 1)
    image = bytearray(path.read_bytes())
    image[STATUS] = 0x50  # A and C closed, bits 0-2 and 7 clear
    image[CONTROL] = 0x0C
    ended = subprocess.Popen(["true"])
    ended.wait()
    for entry, (pid, name) in enumerate([(os.getpid(), b"vexdb"), (ended.pid, b"gatelab"),
                                         (os.getppid(), b"boardchk")]):
        vboard.set_user(image, entry, pid, name)
    path.write_bytes(bytes(image))
    r = subprocess.run([str(bin_dir / "labboard"), "-t"], capture_output=True, env=env,
                       timeout=30)
    expected = ("LPT1 leds=A5 switches=5 closed=AC data=A5 status=50 control=0C plugged=yes "
                f"owner=vexdb/{os.getpid()},boardchk/{os.getppid()}\n")
    if r.stdout.decode() != expected or r.returncode != 0:
        print(f"FAIL raw bytes: {r.stdout!r} (status {r.returncode}), expected {expected!r}")
        return False
    return True


# A board folder or state file that is not safe to use: status 1 and a message that names what
# to repair. setup(folder) prepares $XDG_RUNTIME_DIR/vexalab; args, standard error pattern.
UNUSABLE = [
    ("folder open to others", lambda d: d.mkdir(mode=0o755), ["-t"],
     r"^labboard: \S+/vexalab must be a folder of this user closed to others \(mode 0700\)\n$"),
    ("folder is a symbolic link", lambda d: d.symlink_to(d.parent), ["lpt1", "-s", "A"],
     r"^labboard: \S+/vexalab must be a folder of this user closed to others"),
    ("state file is not a board",
     lambda d: (d.mkdir(mode=0o700), (d / "lpt1").write_bytes(b"x" * 64)), ["-t"],
     r"^labboard: \S+/vexalab/lpt1 is not a lab board state file of this user\n$"),
]


def check_unusable(bin_dir, case, panel):
    """The panel, started in a terminal of its own, reports the same, once."""
    name, setup, args, err = case
    runtime = pathlib.Path(tempfile.mkdtemp(prefix="labboard-bad-"))
    try:
        setup(runtime / "vexalab")
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), TERM="xterm")
        if panel:
            with PtySession([str(bin_dir / "labboard")], env=env) as s:
                status, stdout, stderr = s.finish(timeout=30), b"", s.err
        else:
            r = subprocess.run([str(bin_dir / "labboard")] + args, capture_output=True, env=env,
                               stdin=subprocess.DEVNULL, timeout=30)
            status, stdout, stderr = r.returncode, r.stdout, r.stderr
    finally:
        subprocess.run(["rm", "-rf", str(runtime)])
    stderr = stderr.decode()
    if status != 1 or not re.search(err, stderr) or stderr.count("\n") != 1 or stdout:
        print(f"FAIL labboard {'panel' if panel else ' '.join(args)} ({name}): status "
              f"{status}, standard error {stderr!r}")
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir)
    runtime = tempfile.mkdtemp(prefix="labboard-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    try:
        ok = True
        for step in STEPS:
            ok = check_step(bin_dir, env, runtime, step) and ok
        ok = check_raw_bytes(bin_dir, env, runtime) and ok
        for case in UNUSABLE:
            ok = check_unusable(bin_dir, case, panel=False) and ok
            ok = check_unusable(bin_dir, case, panel=True) and ok
    finally:
        subprocess.run(["rm", "-rf", runtime])
    print("labboard options passed" if ok else "labboard options failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
