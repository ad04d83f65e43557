#!/usr/bin/env python3
"""The README's table of namespaces against the build: every name that an object file of the
package makes visible to the linker lives in the namespace the table gives the object's folder.

The objects are those the build's targets list (object-files.txt, written by
cmake/VexaObjects.cmake), so that what an earlier configuration left in the build folder counts
for nothing. An object's folder is that of the source it was compiled from (CMake names the
object after it). A folder marked "none" in the table defines no such names but main; the tests
may use any namespace (each sits in the namespace of the folder it tests), but define nothing at
file scope beyond main. A folder of sources that the table does not name fails. The few names that must
stay at file scope for a tool outside C++ (the fuzzer's entry points, the assembly stack switch)
are listed below, with the browser module's exports that web/CMakeLists.txt names. The
browser edition's WebAssembly objects (a build of its own in web-cmake inside the build folder)
are read with llvm-nm where it is installed; C sources and objects not built are left out.

  namespaces_test.py --source-dir DIR --build-dir DIR
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys

# Names at file scope that tools outside C++ look up by name.
FILE_SCOPE = {
    "main",
    "LLVMFuzzerInitialize",  # libFuzzer's entry points (tests/fuzz)
    "LLVMFuzzerTestOneInput",
    "vexaSwitchStacks",  # the stack switch written in assembly (platform/host/linux/coroutine.cpp)
}
# Namespaces of the libraries the package uses, whose templates its objects instantiate.
OUTSIDE = {"std", "__gnu_cxx", "__cxxabiv1", "toml", "nlohmann", "testing"}


def readme_namespaces(readme):
    """{folder: namespace or None} from the rows of the README's table of namespaces."""
    text = readme.read_text(encoding="utf-8")
    section = re.search(r"^### Namespaces\n(.*?)(?=^#)", text, re.S | re.M)
    if not section:
        raise SystemExit("FAIL: the README has no section 'Namespaces'")
    table = {}
    for folders, namespace in re.findall(r"^\| (`[^|]*`) \| ([^|]+?) \|", section.group(1), re.M):
        name = re.match(r"`(\w+)`", namespace)
        for folder in re.findall(r"`([\w/]+)/`", folders):
            table[folder] = name.group(1) if name else None
    if not table:
        raise SystemExit("FAIL: the README's section 'Namespaces' has no table of folders")
    return table


def web_exports(source):
    """The names the browser module exports to the page, as web/CMakeLists.txt lists them."""
    text = (source / "web" / "CMakeLists.txt").read_text(encoding="utf-8")
    return {name for name in re.findall(r"\b_(vexa_\w+)", text)}


def source_of(obj, build, source):
    """The source file an object was compiled from, relative to the source folder, or None."""
    rel = obj.relative_to(build)
    parts = rel.parts
    if "CMakeFiles" not in parts:
        return None
    at = parts.index("CMakeFiles")
    # <subdir>/CMakeFiles/<target>.dir/<source, with ".." written "__">.o
    inner = [".." if p == "__" else p for p in parts[at + 2:]]
    path = pathlib.Path(*parts[:at], *inner)
    path = pathlib.Path(os.path.normpath(source / path.with_suffix("")))
    try:
        return path.relative_to(source)
    except ValueError:
        return None


def outer_scope(symbol):
    """For a mangled C++ name: the outermost namespace or class it is declared in, "" for file
    scope, None for names the compiler makes of the language's own (operators new and delete)."""
    s = symbol[2:]
    while True:  # special names: vtables, typeinfo, guards, thread-local wrappers, local statics
        m = re.match(r"(T[VISHW]|GV|GR|Z|TC\d+_)", s)
        if not m:
            break
        s = s[m.end():]
    if s.startswith("St"):
        return "std"
    if s.startswith("N"):
        s = re.sub(r"^N[rVKRO]*", "", s)
        if s.startswith("St"):
            return "std"
        m = re.match(r"(\d+)", s)
        return s[m.end():m.end() + int(m.group(1))] if m else None
    if re.match(r"\d", s):
        return ""
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--bin-dir")  # given to every Python test; not used here
    args = parser.parse_args()
    source = pathlib.Path(args.source_dir).resolve()
    build = pathlib.Path(args.build_dir).resolve()
    table = readme_namespaces(source / "README.md")
    problems = set()
    sources = {}
    lists = {"nm": [], "llvm-nm": []}  # the native objects, the WebAssembly ones
    listed = build / "object-files.txt"
    if not listed.exists():
        raise SystemExit(f"FAIL: {listed} is missing: the build's configuration writes it")
    for root in (build, build / "web-cmake"):  # the browser edition's own build
        if not (root / "object-files.txt").exists():
            continue
        for line in (root / "object-files.txt").read_text(encoding="utf-8").splitlines():
            obj = pathlib.Path(line)
            if not line or not obj.exists():
                continue  # a target without sources, or one not built (benchmarks)
            src = source_of(obj, root, source)
            if src is None or src.suffix == ".c":
                continue
            with open(obj, "rb") as f:
                magic = f.read(4)
            tool = "nm" if magic == b"\x7fELF" else "llvm-nm" if magic == b"\0asm" else None
            if tool == "nm" or (tool and shutil.which(tool)):
                sources[str(obj)] = src
                lists[tool].append(str(obj))
    if not lists["nm"]:
        raise SystemExit(f"FAIL: no object files of the package in {listed}")
    # One nm for each kind: each line is "object:value type symbol".
    by_object = {}
    for tool, objects in lists.items():
        if not objects:
            continue
        listing = subprocess.run([tool, "--defined-only", "--extern-only", "-A", *objects],
                                 capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            obj, _, rest = line.rpartition(".o:")
            by_object.setdefault(obj + ".o", []).append(rest)
    file_scope = FILE_SCOPE | web_exports(source)
    namespaces = {name for name in table.values() if name}
    for obj, src in sources.items():
        folder = src.parts[0]
        if folder == "tests":
            expected = "any"
        elif folder in table:
            expected = table[folder]
        else:
            problems.add(f"{src}: its folder {folder}/ is not in the README's table")
            continue
        for line in by_object.get(obj, []):
            fields = line.split()
            if len(fields) < 3:
                continue
            symbol = fields[2]
            if symbol in file_scope or symbol.startswith(("__", "DW.ref.")):
                continue
            scope = outer_scope(symbol) if symbol.startswith("_Z") else ""
            if scope is None or scope in OUTSIDE:
                continue
            if fields[1] in "WVu" and scope in namespaces:
                continue  # an inline definition of a header, emitted by each object that uses it
            if scope == "" or (expected != "any" and scope != expected):
                shown = subprocess.run(["c++filt", symbol], capture_output=True,
                                       text=True).stdout.strip()
                where = ("at file scope" if scope == "" else f"in namespace {scope}")
                wanted = ("" if expected == "any" else
                          f", not in {expected}" if expected else
                          ", in a folder without a namespace")
                problems.add(f"{src}: {shown} {where}{wanted}")
    for p in sorted(problems):
        print("FAIL:", p)
    if problems:
        print("Each folder's names belong in the namespace of the README's table (Layout and how "
              "to extend, Namespaces); helpers of one file go in an unnamed namespace.")
        return 1
    print(f"ok: {len(lists['nm'])} native and {len(lists['llvm-nm'])} WebAssembly object files, "
          "every name in its folder's namespace")
    return 0


if __name__ == "__main__":
    sys.exit(main())
