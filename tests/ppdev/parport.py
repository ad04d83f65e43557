"""The simulated parallel port of fake_parport.c, seen from a test driver: its state file (the
data, status and control lines), its call log, and the environment that preloads it into a
program (after a sanitizer runtime the program links, which must come first).

    port = FakePort(folder, library)
    env = port.environment(base_env, program)
    ... port.byte(DATA), port.set(STATUS, 0x70), port.set_status_seen(0x70), port.log() ...
"""
import mmap
import os
import re
import struct
import subprocess
import time

DATA, STATUS, CONTROL, STATUS_READS, DATA_WRITES = 0, 1, 2, 4, 8


def sanitizer_runtimes(program):
    """The sanitizer libraries the program links, in the order of its dependencies."""
    r = subprocess.run(["ldd", str(program)], capture_output=True, text=True)
    return re.findall(r"=> (\S*lib(?:asan|ubsan)\.so[.\d]*) ", r.stdout)


class FakePort:
    def __init__(self, folder, library):
        self.library = str(library)
        self.state_path = os.path.join(folder, "parport-state")
        self.log_path = os.path.join(folder, "parport-log")
        with open(self.state_path, "wb") as f:
            f.write(bytes(16))
        fd = os.open(self.state_path, os.O_RDWR)
        self.map = mmap.mmap(fd, 16)
        os.close(fd)

    def environment(self, env, program, devices="0", open_error=None, claim_error=None):
        preload = sanitizer_runtimes(program) + [self.library]
        env = dict(env, LD_PRELOAD=":".join(preload), FAKE_PARPORT_DEVICES=devices,
                   FAKE_PARPORT_STATE=self.state_path, FAKE_PARPORT_LOG=self.log_path)
        for name, value in (("FAKE_PARPORT_OPEN_ERROR", open_error),
                            ("FAKE_PARPORT_CLAIM_ERROR", claim_error)):
            if value is not None:
                env[name] = str(value)
        return env

    def byte(self, offset):
        return self.map[offset]

    def set(self, offset, value):
        self.map[offset] = value

    def set_status_seen(self, value, between=None, timeout=10):
        """Sets the status lines and waits until the program has begun a read of them after
        that: a program that reads the lines and then looks for a key takes a key sent next with
        the new lines. (A read begun before the set, which counts first and reads the lines
        next, may still give the old lines.)"""
        self.set(STATUS, value)
        reads = self.count(STATUS_READS)
        deadline = time.monotonic() + timeout
        while self.count(STATUS_READS) == reads:
            if time.monotonic() > deadline:
                raise AssertionError(f"status {value:02X} was never read")
            if between:
                between()
            else:
                time.sleep(0.002)

    def count(self, offset):
        return struct.unpack_from("<I", self.map, offset)[0]

    def log(self):
        try:
            with open(self.log_path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, offset, value, what, timeout=10, between=None):
        deadline = time.monotonic() + timeout
        while self.byte(offset) != value:
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: line byte {offset} is {self.byte(offset):02X}, "
                                     f"expected {value:02X}")
            if between:
                between()
            else:
                time.sleep(0.002)
