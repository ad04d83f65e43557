"""The package's programs as the build lists them: programs.json, which the configure writes
into the build folder from the rows of cmake/VexaPrograms.cmake.

    programs = load_programs(build_dir)   # a driver given --bin-dir passes bin_dir.parent
    programs.names       every program, in the order of the rows
    programs.port        those that drive the lab board on the port their argument names
    programs.plain       those that take no arguments
    programs.screen      those that show the 80 x 25 screen
    programs.standalone  those that link nothing of the package's own
    programs.rows        the rows themselves, as programs.json has them
"""
import json
import pathlib


class Programs:
    def __init__(self, rows):
        self.rows = rows
        self.names = [row["name"] for row in rows]
        self.port = [row["name"] for row in rows if row["port"]]
        self.plain = [row["name"] for row in rows if not row["port"] and not row["options"]]
        self.screen = [row["name"] for row in rows if row["screen"]]
        self.standalone = [row["name"] for row in rows if row["standalone"]]


def load_programs(build_dir):
    path = pathlib.Path(build_dir) / "programs.json"
    return Programs(json.loads(path.read_text()))
