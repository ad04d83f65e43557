"""The simulated parallel port of fake_parport.c, seen from a test driver: its state file (the
data, status and control lines), its call log, and the environment that preloads it into a
program (after a sanitizer runtime the program links, which must come first).

    port = FakePort(folder, library)
    env = port.environment(base_env, program)
    ... port.data(), port.set_status(0x70), port.log() ...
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
