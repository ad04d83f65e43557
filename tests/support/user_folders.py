#!/usr/bin/env python3
"""The user's own folders of the package, before and after a test run: the first test of a run
records them, the last compares (a CTest fixture that every test requires), so that a run that
wrote into the user's VEXDB history or boards fails and names what changed.

  user_folders.py record FILE    writes what the folders hold now into FILE
  user_folders.py compare FILE   fails when they hold something else now

The folders are those the programs would use with the user's own environment (isolated.py hands
it on as VEXA_USER_XDG_STATE_HOME and VEXA_USER_XDG_RUNTIME_DIR): the state folder vexa-lab and
every folder of virtual boards the user may have ($XDG_RUNTIME_DIR/vexalab,
/run/user/<uid>/vexalab, /tmp/vexalab-<uid>). A board of the user's that is in use during the
run (a panel, a VEXDB in another terminal) shows as changed too.
"""
import hashlib
import json
import os
import stat
import sys


def folders():
    uid = os.geteuid()
    state = os.environ.get("VEXA_USER_XDG_STATE_HOME", os.environ.get("XDG_STATE_HOME", ""))
    runtime = os.environ.get("VEXA_USER_XDG_RUNTIME_DIR", os.environ.get("XDG_RUNTIME_DIR", ""))
    home = os.environ.get("HOME", "")
    found = []
    if state.startswith("/"):
        found.append(os.path.join(state, "vexa-lab"))
    elif home.startswith("/"):
        found.append(os.path.join(home, ".local", "state", "vexa-lab"))
    if runtime:
        found.append(os.path.join(runtime, "vexalab"))
    found += [f"/run/user/{uid}/vexalab", f"/tmp/vexalab-{uid}"]
    return found


def describe(path):
    """What stands at path: its kind and mode, and a file's bytes as a digest."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    if stat.S_ISREG(info.st_mode):
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            while block := f.read(1 << 20):
                digest.update(block)
        return f"file {stat.S_IMODE(info.st_mode):o} {info.st_size} {digest.hexdigest()}"
    if stat.S_ISLNK(info.st_mode):
        return f"link {os.readlink(path)}"
    return f"{stat.filemode(info.st_mode)}"


def snapshot():
    seen = {}
    for folder in folders():
        seen[folder] = describe(folder)
        if seen[folder] is None or not os.path.isdir(folder) or os.path.islink(folder):
            continue
        for top, dirs, files in os.walk(folder):
            for name in sorted(dirs + files):
                path = os.path.join(top, name)
                seen[path] = describe(path)
    return seen


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("record", "compare"):
        sys.exit(__doc__)
    command, record = sys.argv[1:]
    if command == "record":
        with open(record, "w") as f:
            json.dump(snapshot(), f, indent=1)
        print("recorded:", ", ".join(folders()))
        return 0
    with open(record) as f:
        before = json.load(f)
    after = snapshot()
    changed = [f"{path}: {before.get(path)} -> {after.get(path)}"
               for path in sorted(set(before) | set(after)) if before.get(path) != after.get(path)]
    for line in changed:
        print("changed by the test run:", line)
    if not changed:
        print("untouched:", ", ".join(folders()))
    return 1 if changed else 0


if __name__ == "__main__":
    sys.exit(main())
