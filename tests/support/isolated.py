#!/usr/bin/env python3
"""Runs one test's command with folders of its own for the package's per-user state.

    isolated.py FOLDER COMMAND [ARGS...]

FOLDER is emptied and made again (mode 0700) with state/ and runtime/ inside; the command then
replaces this process with XDG_STATE_HOME and XDG_RUNTIME_DIR pointing at them, so that no test
reads or writes the user's VEXDB history or the user's virtual lab boards, and tests running at
the same time (ctest -j, two build folders) never share a board. The folder stays after the test
for a look at what it left. A test that skips writes why into $VEXA_SKIP_NOTE (FOLDER/skipped.txt),
which the summary of make test shows.
"""
import os
import shutil
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: isolated.py FOLDER COMMAND [ARGS...]")
    folder, command = os.path.abspath(sys.argv[1]), sys.argv[2:]
    shutil.rmtree(folder, ignore_errors=True)
    state, runtime = os.path.join(folder, "state"), os.path.join(folder, "runtime")
    for path in (folder, state, runtime):
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chmod(path, 0o700)
    # What the user's own folders are, for the check that no test touched them.
    user = {f"VEXA_USER_{name}": os.environ.get(name, "")
            for name in ("XDG_STATE_HOME", "XDG_RUNTIME_DIR")}
    env = dict(os.environ, **user, XDG_STATE_HOME=state, XDG_RUNTIME_DIR=runtime,
               VEXA_SKIP_NOTE=os.path.join(folder, "skipped.txt"))
    os.execvpe(command[0], command, env)


if __name__ == "__main__":
    main()
