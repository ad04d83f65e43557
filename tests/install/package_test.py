#!/usr/bin/env python3
"""The Debian package as a user installs it: CPack builds vexa-lab_<version>_<arch>.deb from the
build, its control fields are checked, dpkg installs it into a scratch root whose package database
holds this machine's packages that it depends on, every installed program answers --version from
there, every installed manual page renders at 80 columns with groff's and man's warnings counted as
failures and has a whatis entry, and removing the package leaves none of its files behind. The
package is built under umask 077 and still lets every user run the programs (folders 0755, files
0644 or 0755, owned by root); its compressed files carry no name or time (gzip -n); lintian, where
it is installed, finds no error and no warning.

  package_test.py --build-dir DIR --version VERSION
Skipped (status 77) when the Debian tools it needs are missing.
"""
import argparse
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
from programs import load_programs  # noqa: E402

PROGRAMS = []  # the build's programs (main sets them)

TOOLS = ["cpack", "dpkg", "dpkg-deb", "dpkg-query", "dpkg-shlibdeps", "file", "groff", "lexgrog",
         "man"]
SKIPPED = 77


def control_problems(deb, version):
    fields = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True,
                            check=True).stdout
    problems = []
    want = {"Package": "vexa-lab", "Version": version, "Section": "education",
            "Architecture": subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                           text=True, check=True).stdout.strip()}
    for key, value in want.items():
        if not re.search(rf"^{key}: {re.escape(value)}$", fields, re.M):
            problems.append(f"control field {key} is not {value!r}")
    # dpkg-shlibdeps found the C and C++ runtime libraries the programs link.
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    for library in ("libc6", "libstdc++6"):
        if not depends or library not in depends.group(1):
            problems.append(f"Depends lacks {library}: {depends.group(1) if depends else None!r}")
    description = re.search(r"^Description: (.+)\n((?: .*\n)+)", fields, re.M)
    named = description and all(re.search(rf"^ +{name} ", description.group(2), re.M)
                                for name in PROGRAMS)
    if not named:
        problems.append("Description has no summary and long text naming every program")
    if not re.search(r"^Maintainer: .+<.+@.+>$", fields, re.M):
        problems.append("Maintainer has no address")
    return problems


def listing_problems(deb):
    """The package's files as dpkg-deb lists them: modes and owners whatever the umask."""
    problems = []
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if mode.startswith("d"):
            wanted = {"drwxr-xr-x"}
        elif path.startswith("./usr/bin/"):
            wanted = {"-rwxr-xr-x"}
        else:
            wanted = {"-rw-r--r--"}
        if mode not in wanted or owner != "root/root":
            problems.append(f"the package holds {path} as {mode} {owner}")
    return problems


def gzip_problems(path):
    """A gzip file as gzip -n makes it: no file name, no time."""
    head = path.read_bytes()[:10]
    if head[:2] != b"\x1f\x8b" or head[3] & 0x08 or head[4:8] != b"\0\0\0\0":
        return [f"{path.name} has a name or a time in its gzip header: {head.hex()}"]
    return []


def lintian_problems(deb):
    if shutil.which("lintian") is None:
        return []
    r = subprocess.run(["lintian", "--fail-on", "error,warning", str(deb)], capture_output=True,
                       text=True, timeout=600)
    tags = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
    if r.returncode != 0 or tags:
        return [f"lintian: status {r.returncode}, {tags or r.stderr.strip()[-1000:]}"]
    return []


class ScratchRoot:
    """A root folder with a package database of its own, for dpkg --root. It holds the packages
    of this machine that the package depends on, as installed here, so dpkg checks the Depends
    field against real versions; they own no files in the scratch root."""

    def __init__(self, folder, deb):
        self.root = folder / "root"
        self.admin = self.root / "var/lib/dpkg"
        for sub in ("info", "updates", "triggers"):
            (self.admin / sub).mkdir(parents=True)
        (self.admin / "available").touch()
        # dpkg reads ~/.dpkg.cfg and writes its log; both stay in the scratch folder.
        self.env = dict(os.environ, HOME=str(folder))
        self.log = folder / "dpkg.log"
        fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True,
                                text=True, check=True).stdout
        stanzas, self.missing = [], []
        for item in filter(None, (i.strip() for i in fields.split(","))):
            for alternative in item.split("|"):
                name = re.match(r"\s*([a-z0-9][a-z0-9.+-]*)", alternative).group(1)
                found = subprocess.run(["dpkg-query", "-s", name], capture_output=True,
                                       text=True)
                # One stanza for each architecture the package is installed for.
                installed = [stanza.strip() + "\n" for stanza in found.stdout.split("\n\n")
                             if "Status: install ok installed" in stanza]
                if found.returncode == 0 and installed:
                    stanzas += installed
                    for stanza in installed:
                        package = re.search(r"^Package: (.+)$", stanza, re.M).group(1)
                        arch = re.search(r"^Architecture: (.+)$", stanza, re.M).group(1)
                        for list_name in (package, f"{package}:{arch}"):
                            (self.admin / "info" / f"{list_name}.list").touch()
                    break
            else:
                self.missing.append(item)
        (self.admin / "status").write_text("\n".join(stanzas))

    def dpkg(self, *args):
        return subprocess.run(["dpkg", f"--root={self.root}", f"--log={self.log}",
                               "--force-not-root", *args], capture_output=True, text=True,
                              env=self.env, timeout=120)

    def files(self):
        """Everything in the root but the package database."""
        return sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*")
                      if p != self.root / "var" and self.root / "var" not in p.parents)


def dpkg_problems(what, r):
    problems = []
    warnings = [line for line in r.stderr.splitlines() if line.strip()]
    if r.returncode != 0 or warnings:
        problems.append(f"dpkg {what}: status {r.returncode}, says {r.stderr.strip()[-1000:]!r}")
    return problems


def page_problems(name, page):
    """Renders one installed page as groff and man do for an 80-column terminal."""
    problems = []
    text = gzip.decompress(page.read_bytes()).decode()
    if not re.search(rf"^\.TH {name.upper()} 1 ", text, re.M):
        problems.append(f"{page.name}: no .TH line for {name.upper()}(1)")
    if re.search(r"@[A-Za-z_]+@", text):
        problems.append(f"{page.name}: a placeholder was left in the page")
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                    "SEE ALSO"):
        if not re.search(rf'^\.SH "?{section}"?$', text, re.M):
            problems.append(f"{page.name}: no {section} section")
    for reference in re.findall(r"^\.BR (\w+) \(1\)", text, re.M):
        if reference not in PROGRAMS:
            problems.append(f"{page.name}: refers to {reference}(1), which is not in the package")
    # mandb indexes the page for whatis and apropos from its NAME line.
    whatis = subprocess.run(["lexgrog", str(page)], capture_output=True, text=True)
    if whatis.returncode != 0 or f': "{name} - ' not in whatis.stdout:
        problems.append(f"{page.name}: no whatis entry for {name}: {whatis.stdout.strip()!r}")
    groff = subprocess.run(["groff", "-ww", "-z", "-b", "-man", "-Tutf8", "-rLL=80n"],
                           input=text, capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        problems.append(f"{page.name}: groff says {groff.stderr.strip()!r}")
    for lang in ("C.UTF-8", "C"):
        env = dict(os.environ, MANWIDTH="80", LANG=lang, LC_ALL=lang, MAN_KEEP_FORMATTING="")
        man = subprocess.run(["man", "-l", "--warnings", str(page)], capture_output=True,
                             text=True, env=env)
        if man.returncode != 0 or man.stderr:
            problems.append(f"{page.name} ({lang}): man says {man.stderr.strip()!r}")
        long = [line for line in man.stdout.splitlines() if len(line) > 80]
        if long:
            problems.append(f"{page.name} ({lang}): {len(long)} lines wider than 80: {long[0]!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--bin-dir")  # given to every driver; the installed copies are used
    options = parser.parse_args()
    global PROGRAMS
    PROGRAMS = load_programs(options.build_dir).names

    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        reason = f"package_test: skipped, {' '.join(missing)} not installed"
        print(reason)
        if os.environ.get("VEXA_SKIP_NOTE"):
            pathlib.Path(os.environ["VEXA_SKIP_NOTE"]).write_text(reason + "\n")
        return SKIPPED

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch) / "out"
        # A strict umask: the package's folders and files keep the modes a package needs.
        umask = os.umask(0o077)
        r = subprocess.run(["cpack", "--config", str(options.build_dir / "CPackConfig.cmake"),
                            "-G", "DEB", "-B", str(out)], capture_output=True, text=True,
                           timeout=300)
        os.umask(umask)
        debs = sorted(out.glob("*.deb"))
        if r.returncode != 0 or len(debs) != 1:
            print(f"cpack failed ({r.returncode}):\n{r.stdout[-3000:]}{r.stderr[-3000:]}")
            return 1
        deb = debs[0]
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        if deb.name != f"vexa-lab_{options.version}_{arch}.deb":
            failures.append(f"package file is named {deb.name}")
        failures += control_problems(deb, options.version)
        failures += listing_problems(deb)
        failures += lintian_problems(deb)

        scratch_root = ScratchRoot(pathlib.Path(scratch), deb)
        failures += [f"Depends names {item}, which this machine lacks"
                     for item in scratch_root.missing]
        installing = scratch_root.dpkg("--install", str(deb))
        failures += dpkg_problems("--install", installing)
        if installing.returncode != 0:
            for failure in failures:
                print(failure)
            return 1
        usr = scratch_root.root / "usr"
        copyright_file = usr / "share/doc/vexa-lab/copyright"
        if not copyright_file.exists() or not copyright_file.read_text().startswith("Format: "):
            failures.append("no machine-readable copyright file in /usr/share/doc/vexa-lab")
        changelog = usr / "share/doc/vexa-lab/changelog.gz"
        if not changelog.exists():
            failures.append("no changelog.gz in /usr/share/doc/vexa-lab")
        else:
            failures += gzip_problems(changelog)
            first = gzip.decompress(changelog.read_bytes()).decode().split("\n", 1)[0]
            if not first.startswith(f"vexa-lab ({options.version}) "):
                failures.append(f"the changelog's first entry is not of {options.version}: "
                                f"{first!r}")

        runtime = pathlib.Path(scratch) / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime))
        installed = sorted(p.name for p in (usr / "bin").iterdir())
        if installed != sorted(PROGRAMS):
            failures.append(f"/usr/bin holds {installed}")
        for name in PROGRAMS:
            program = usr / "bin" / name
            if not program.exists():
                continue
            v = subprocess.run([str(program), "--version"], capture_output=True, text=True,
                               env=env, timeout=30)
            if (v.returncode, v.stdout) != (0, f"{name} (vexa-lab) {options.version}\n"):
                failures.append(f"installed {name} --version: {v.returncode} {v.stdout!r}")

        man1 = usr / "share/man/man1"
        pages = sorted(p.name for p in man1.iterdir()) if man1.exists() else []
        if pages != sorted(f"{name}.1.gz" for name in PROGRAMS):
            failures.append(f"/usr/share/man/man1 holds {pages}")
        for name in PROGRAMS:
            page = man1 / f"{name}.1.gz"
            if page.exists():
                failures += page_problems(name, page) + gzip_problems(page)

        # Nothing the package installed stays after its removal.
        failures += dpkg_problems("--remove", scratch_root.dpkg("--remove", "vexa-lab"))
        left = scratch_root.files()
        if left:
            failures.append(f"left after dpkg --remove: {left[:10]}")

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures" if failures else "the package installs and documents "
                                                       "every program")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
