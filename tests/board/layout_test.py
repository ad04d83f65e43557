#!/usr/bin/env python3
"""The state file's layout as the struct defines it (printed by the layout program) against
every copy of it: the README's table, the table of labboard(1) and vboard.py's, which the test
drivers read and write the files through. Each copy must name every field with its offset and
size, in order, and vboard.py's constants must be the struct's.

  layout_test.py --layout PROGRAM --source-dir DIR
"""
import argparse
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import vboard  # noqa: E402


def struct_layout(program):
    """(fields, user fields, constants) as the layout program prints them."""
    fields, user, constants = [], [], {}
    for line in subprocess.run([program], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        kind, name, *rest = line.split()
        if kind == "constant":
            constants[name] = rest[0]
        else:
            (fields if kind == "field" else user).append((name, int(rest[0]), int(rest[1])))
    return fields, user, constants


def split_rows(rows):
    """Rows of (offset text, size, name): those at "+n" are the user entry's."""
    fields = [(name, int(at), size) for at, size, name in rows if not at.startswith("+")]
    user = [(name, int(at[1:]), size) for at, size, name in rows if at.startswith("+")]
    return fields, user


def readme_rows(text):
    return split_rows([(at, int(size), name) for at, size, name in re.findall(
        r"^\| (\+?\d+) \| (\d+) \| `(\w+)` \|", text, re.MULTILINE)])


def manual_rows(text):
    block = text.split("A state file is 256 bytes", 1)[-1].split(".EE", 1)[0]
    return split_rows([(at, int(size), name) for at, size, name in re.findall(
        r"^ *(\+?\d+) +(\d+) +(\w+) ", block, re.MULTILINE)])


def vboard_copy():
    fields = [(name, at, size) for name, (at, size) in vboard.FIELDS.items()]
    user = [(name, at, size) for name, (at, size) in vboard.USER_FIELDS.items()]
    constants = {
        "magic": vboard.MAGIC.decode(), "version": vboard.VERSION,
        "oldVersion": vboard.OLD_VERSION, "size": vboard.SIZE, "oldSize": vboard.OLD_SIZE,
        "userSize": vboard.USER_SIZE, "userSlots": vboard.USER_SLOTS,
        "statusFixed": vboard.FIXED, "switchLines": vboard.LINES,
        "program": vboard.PROGRAM, "panel": vboard.PANEL,
    }
    return fields, user, {name: str(value) for name, value in constants.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--layout", required=True)
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    parser.add_argument("--bin-dir")
    options = parser.parse_args()
    fields, user, constants = struct_layout(options.layout)
    failures = []
    # The struct itself: its fields follow each other with no gap, up to the file's size.
    end = 0
    for name, at, size in fields:
        if at != end:
            failures.append(f"the struct: {name} at {at}, after a field that ends at {end}")
        end = at + size
    if end != int(constants["size"]):
        failures.append(f"the struct ends at {end}, not at the file's size {constants['size']}")
    copies = [
        ("README.md", readme_rows((options.source_dir / "README.md").read_text())),
        ("labboard(1)", manual_rows((options.source_dir / "man" / "labboard.1.in").read_text())),
        ("vboard.py", vboard_copy()[:2]),
    ]
    for where, (copy_fields, copy_user) in copies:
        for what, expected, found in (("fields", fields, copy_fields),
                                      ("user entry", user, copy_user)):
            if found != expected:
                failures.append(f"{where}, the {what}:\n  struct {expected}\n  copy   {found}")
    copied_constants = vboard_copy()[2]
    if copied_constants != constants:
        failures.append(f"vboard.py's constants {copied_constants}, the struct's {constants}")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print(f"{len(fields)} fields and {len(user)} user entry fields agree in every copy")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
