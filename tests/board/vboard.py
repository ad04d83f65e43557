#!/usr/bin/env python3
"""Sets up and reads virtual lab boards for tests, straight from the state file layout.

  vboard.py create PORT [--unplugged]   make a new board (switches open, LEDs dark)
  vboard.py switches PORT NIBBLE        close the switches whose bits are set (hex, bit 0 = A)
  vboard.py plug PORT 0|1               set the plugged flag
  vboard.py show PORT                   print "data=XX status=XX control=XX plugged=N"

The folder is $XDG_RUNTIME_DIR/vexalab, or /tmp/vexalab-<uid>.
"""
import os
import struct
import sys

SIZE = 64
MAGIC = b"VEXALPT1"
FIXED = 0x87
LINES = 0x78


def folder():
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    path = os.path.join(runtime, "vexalab") if runtime else f"/tmp/vexalab-{os.geteuid()}"
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def path_of(port):
    return os.path.join(folder(), f"lpt{port}")


def read(port):
    with open(path_of(port), "rb") as f:
        return bytearray(f.read(SIZE))


def store_byte(port, offset, value):
    """Writes one register byte, then counts the change, leaving the other bytes alone."""
    fd = os.open(path_of(port), os.O_RDWR | os.O_NOFOLLOW)
    try:
        os.pwrite(fd, bytes([value]), offset)
        changes = struct.unpack("<I", os.pread(fd, 4, 16))[0]
        os.pwrite(fd, struct.pack("<I", (changes + 1) & 0xFFFFFFFF), 16)
    finally:
        os.close(fd)


def main(argv):
    command, port = argv[1], int(argv[2])
    if command == "create":
        image = bytearray(SIZE)
        image[0:8] = MAGIC
        struct.pack_into("<I", image, 8, 1)
        image[13] = FIXED | LINES
        image[15] = 0 if "--unplugged" in argv else 1
        fd = os.open(path_of(port), os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
        os.write(fd, bytes(image))
        os.close(fd)
    elif command == "switches":
        nibble = int(argv[3], 16)
        store_byte(port, 13, FIXED | ((~nibble & 0x0F) << 3))
    elif command == "plug":
        store_byte(port, 15, int(argv[3]))
    elif command == "show":
        image = read(port)
        print(f"data={image[12]:02X} status={image[13]:02X} control={image[14]:02X} "
              f"plugged={image[15]}")
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
