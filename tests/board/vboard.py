#!/usr/bin/env python3
"""Sets up and reads virtual lab boards for tests, straight from the state file layout.

  vboard.py create PORT [--unplugged]   make a new board (switches open, LEDs dark)
  vboard.py switches PORT NIBBLE        close the switches whose bits are set (hex, bit 0 = A)
  vboard.py plug PORT 0|1               set the plugged flag
  vboard.py show PORT                   print "data=XX status=XX control=XX plugged=N"
  vboard.py users PORT                  print the users, one "pid kind name" a line

The folder is $XDG_RUNTIME_DIR/vexalab, else /run/user/<uid>/vexalab when that folder is the
user's own, else /tmp/vexalab-<uid>.

The file (256 bytes, little endian): magic "VEXALPT1", version 2 (32-bit at 8), the registers
data, status, control and plugged at 12-15, a change counter (32-bit at 16), the file's size
(32-bit at 20), a rebuild counter (32-bit at 24), plugged by option at 28, and from 64 eight user
entries of 24 bytes: pid (32-bit, 0 = free), kind (1 program, 2 panel), name at +8 (16 bytes).
"""
import os
import struct
import sys

SIZE = 256
VERSION = 2
MAGIC = b"VEXALPT1"
FIXED = 0x87
LINES = 0x78
DATA, STATUS, CONTROL, PLUGGED, CHANGES, LENGTH, REBUILDS, PLUGGED_BY_OPTION = (
    12, 13, 14, 15, 16, 20, 24, 28)
USERS, USER_SIZE, USER_SLOTS = 64, 24, 8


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
    struct.pack_into("<I", out, 8, VERSION)
    out[DATA] = data
    out[STATUS] = status
    out[PLUGGED] = plugged
    struct.pack_into("<I", out, LENGTH, SIZE)
    out[PLUGGED_BY_OPTION] = plugged
    return out


def users(data):
    """The live entries of a board image as (pid, kind, name)."""
    found = []
    for i in range(USER_SLOTS):
        at = USERS + i * USER_SIZE
        pid, kind = struct.unpack_from("<iB", data, at)
        if pid > 0:
            found.append((pid, kind, data[at + 8:at + 24].split(b"\0")[0].decode()))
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
        store_byte(port, STATUS, FIXED | ((~nibble & 0x0F) << 3))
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
