#!/usr/bin/env python3
"""Sets up and reads virtual lab boards for tests, straight from the state file layout.

  vboard.py create PORT [--unplugged]   make a new board (switches open, LEDs dark)
  vboard.py switches PORT NIBBLE        close the switches whose bits are set (hex, bit 0 = A)
  vboard.py plug PORT 0|1               set the plugged flag
  vboard.py show PORT                   print "data=XX status=XX control=XX plugged=N"
  vboard.py users PORT                  print the users, one "pid kind name" a line

The folder is $XDG_RUNTIME_DIR/vexalab, else /run/user/<uid>/vexalab when that folder is the
user's own, else /tmp/vexalab-<uid>.

The file's layout is platform/boardstate.h's VirtualBoardState; FIELDS and USER_FIELDS below
restate it for Python, and layout_test.py holds them (and the README's and labboard(1)'s tables)
to the struct.
"""
import os
import struct
import sys

# name: (offset, size) of the file's fields, and of the fields of a user entry.
FIELDS = {
    "magic": (0, 8), "version": (8, 4), "data": (12, 1), "status": (13, 1), "control": (14, 1),
    "plugged": (15, 1), "changes": (16, 4), "size": (20, 4), "rebuilds": (24, 4),
    "pluggedByOption": (28, 1), "reserved": (29, 35), "users": (64, 192),
}
USER_FIELDS = {"pid": (0, 4), "kind": (4, 1), "reserved": (5, 3), "name": (8, 16)}
SIZE, VERSION, MAGIC = 256, 2, b"VEXALPT1"
OLD_SIZE, OLD_VERSION, OLD_OWNER = 64, 1, 20  # the first version: this header to 20, an owner
USER_SIZE, USER_SLOTS = 24, 8
PROGRAM, PANEL = 1, 2  # the kinds of user
FIXED = 0x87  # the status bits beside the switch lines, always 1
LINES = 0x78  # the switch lines: bits 3-6 are A-D, 0 = closed

DATA, STATUS, CONTROL, PLUGGED, CHANGES, LENGTH, REBUILDS, PLUGGED_BY_OPTION, USERS = (
    FIELDS[name][0] for name in ("data", "status", "control", "plugged", "changes", "size",
                                 "rebuilds", "pluggedByOption", "users"))


def field(data, name):
    """A number field of an image (a 32-bit one little endian)."""
    at, size = FIELDS[name]
    return int.from_bytes(data[at:at + size], "little")


def status_for(nibble):
    """The status byte with the switches of the nibble closed (bit 0 = A)."""
    return FIXED | ((~nibble & 0x0F) << 3)


def user_at(slot):
    return USERS + slot * USER_SIZE


def set_user(data, slot, pid, name, kind=PROGRAM):
    """Fills user entry `slot` of an image."""
    at = user_at(slot)
    data[at:at + USER_SIZE] = bytes(USER_SIZE)
    struct.pack_into("<iB", data, at + USER_FIELDS["pid"][0], pid, kind)
    name_at, name_size = USER_FIELDS["name"]
    data[at + name_at:at + name_at + name_size] = name[:name_size - 1].ljust(name_size, b"\0")


def old_image(data=0, status=FIXED | LINES, control=0, plugged=1, owner=0):
    """A board file of the first version with these registers and its owner's pid."""
    out = bytearray(OLD_SIZE)
    out[0:8] = MAGIC
    struct.pack_into("<I", out, FIELDS["version"][0], OLD_VERSION)
    out[DATA:PLUGGED + 1] = bytes([data, status, control, plugged])
    struct.pack_into("<i", out, OLD_OWNER, owner)
    return out


def folder():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    user_run = f"/run/user/{os.geteuid()}"
    if runtime:
        path = os.path.join(runtime, "vexalab")
    elif os.path.isdir(user_run) and not os.path.islink(user_run) and \
            os.lstat(user_run).st_uid == os.geteuid():
        path = os.path.join(user_run, "vexalab")
    else:
        path = f"/tmp/vexalab-{os.geteuid()}"
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def path_of(port):
    return os.path.join(folder(), f"lpt{port}")


def read(port):
    with open(path_of(port), "rb") as f:
        return bytearray(f.read(SIZE))


def image(plugged=1, status=FIXED | LINES, data=0):
    """A whole board file: plugged also counts as plugged in by option."""
    out = bytearray(SIZE)
    out[0:8] = MAGIC
    struct.pack_into("<I", out, FIELDS["version"][0], VERSION)
    out[DATA] = data
    out[STATUS] = status
    out[PLUGGED] = plugged
    struct.pack_into("<I", out, LENGTH, SIZE)
    out[PLUGGED_BY_OPTION] = plugged
    return out


def users(data):
    """The live entries of a board image as (pid, kind, name)."""
    found = []
    name_at, name_size = USER_FIELDS["name"]
    for i in range(USER_SLOTS):
        at = user_at(i)
        pid, kind = struct.unpack_from("<iB", data, at)
        if pid > 0:
            found.append((pid, kind, data[at + name_at:at + name_at + name_size]
                          .split(b"\0")[0].decode()))
    return found


def store_byte(port, offset, value):
    """Writes one register byte, then counts the change, leaving the other bytes alone."""
    fd = os.open(path_of(port), os.O_RDWR | os.O_NOFOLLOW)
    try:
        os.pwrite(fd, bytes([value]), offset)
        changes = struct.unpack("<I", os.pread(fd, 4, CHANGES))[0]
        os.pwrite(fd, struct.pack("<I", (changes + 1) & 0xFFFFFFFF), CHANGES)
    finally:
        os.close(fd)


def main(argv):
    command, port = argv[1], int(argv[2])
    if command == "create":
        fd = os.open(path_of(port), os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
        os.write(fd, bytes(image(0 if "--unplugged" in argv else 1)))
        os.close(fd)
    elif command == "switches":
        nibble = int(argv[3], 16)
        store_byte(port, STATUS, status_for(nibble))
    elif command == "plug":
        store_byte(port, PLUGGED_BY_OPTION, int(argv[3]))
        store_byte(port, PLUGGED, int(argv[3]))
    elif command == "show":
        data = read(port)
        print(f"data={data[DATA]:02X} status={data[STATUS]:02X} control={data[CONTROL]:02X} "
              f"plugged={data[PLUGGED]}")
    elif command == "users":
        for pid, kind, name in users(read(port)):
            print(pid, kind, name)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
