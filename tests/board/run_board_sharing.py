#!/usr/bin/env python3
"""Several processes on one virtual board, and other programs damaging its state file:

  - the file truncated, overwritten, removed or replaced under VEXDB's G loop (and truncated under
    BOARDCHK and the panel): the program says so once on standard error, goes on, and the board
    it uses is the file at the path, at full size, with the registers kept where the file was
    damaged in place;
  - switch changes from several processes at once are none of them lost;
  - two panels of LPT2 keep it plugged until the last one ends, a killed panel holds it no more;
  - every program with the port open is listed, a second one says it shares the port;
  - a board file of the first layout (64 bytes) is taken up with its registers;
  - the board folder without XDG_RUNTIME_DIR (when run as root).

  run_board_sharing.py --bin-dir DIR
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import terminal  # noqa: E402
import vboard  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
TRUNCATED = "was truncated by another program; its state is rebuilt"


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=5.0):
    try:
        return terminal.wait(what, predicate, timeout=timeout, interval=0.01)
    except terminal.TimedOut as timed_out:
        raise Failure(str(timed_out)) from None


class Program:
    """A program with its standard error kept apart and read as it comes: on pipes, or at a
    terminal of its own (the shared harness's PtySession)."""

    def __init__(self, argv, env, cwd=None, terminal_session=False):
        self.output = bytearray()
        self.lock = threading.Lock()
        self.errors = tempfile.TemporaryFile()
        self.session = None
        self.session_closed = False
        if terminal_session:
            self.session = terminal.PtySession(argv, stderr=self.errors, env=env, cwd=cwd)
            self.proc = self.session.proc
            return
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.errors, env=env, cwd=cwd,
                                     start_new_session=True)

        def read():
            while chunk := self.proc.stdout.read1(65536):
                with self.lock:
                    self.output.extend(chunk)
        threading.Thread(target=read, daemon=True).start()

    def type(self, text):
        if self.session:
            self.session.send(text)
        else:
            try:
                self.proc.stdin.write(text)
                self.proc.stdin.flush()
            except BrokenPipeError:
                raise Failure(f"the program ended with status {self.proc.wait()}") from None

    def seen(self, text):
        if self.session:
            self.session.read_for(0.01)
            return text in self.session.seen
        with self.lock:
            return text in self.output

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def end(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        if self.session and not self.session_closed:
            self.session.close()
            self.session_closed = True
        return status


class Lab:
    def __init__(self, bin_dir, runtime):
        self.bin = bin_dir
        self.runtime = pathlib.Path(runtime)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="xterm")
        self.programs = []

    def path(self, port=1):
        return self.runtime / "vexalab" / f"lpt{port}"

    def image(self, port=1):
        return self.path(port).read_bytes()

    def labboard(self, *args, check=True):
        r = subprocess.run([str(self.bin / "labboard"), *args], env=self.env, capture_output=True,
                           text=True, timeout=30)
        if check and r.returncode != 0:
            raise Failure(f"labboard {' '.join(args)}: status {r.returncode}, {r.stderr!r}")
        return r

    def start(self, name, *args, terminal=False):
        program = Program([str(self.bin / name), *args], self.env, cwd=str(self.runtime),
                          terminal_session=terminal)
        self.programs.append(program)
        return program

    def vexdb_g_loop(self):
        """VEXDB running examples/switches.cmd: the LEDs follow the switches."""
        shutil.copy(ROOT / "examples" / "switches.cmd", self.runtime)
        vexdb = self.start("vexdb")
        vexdb.type(b"i switches.cmd\r\n")
        wait_for("VEXDB in G", lambda: vexdb.seen(b"Cmd>G 100"))
        return vexdb

    def leds_follow(self, letters, leds, what):
        self.labboard("--switches", letters)
        wait_for(f"LEDs {leds:02X} {what}",
                 lambda: self.path().exists() and len(self.image()) >= 13
                 and self.image()[vboard.DATA] == leds)

    def end_all(self):
        for program in self.programs:
            program.end()


def sound_board(image, what):
    if len(image) != vboard.SIZE or image[:8] != vboard.MAGIC or \
            vboard.field(image, "version") != vboard.VERSION:
        raise Failure(f"{what}: the state file is not a whole board ({len(image)} bytes)")


def said_once(program, message, what):
    def said():
        if program.proc.poll() is not None:
            raise Failure(f"{what}: the program ended with status {program.proc.returncode}: "
                          f"{program.stderr()!r}")
        return re.search(message, program.stderr())
    text = wait_for(f"'{message}' {what}", said)
    time.sleep(0.6)  # two more looks of the watcher
    count = len(re.findall(message, program.stderr()))
    if count != 1:
        raise Failure(f"{what}: said {count} times: {program.stderr()!r}")
    return text


# ---- a damaged state file under VEXDB's G loop ----

def write_over(data):
    def damage(path):
        path.write_bytes(data)  # opened with truncation, as cp does
    return damage


def move_copy_over(path):
    copy = path.with_name("copy")
    image = vboard.image(status=vboard.FIXED | (0x5 << 3))  # B and D closed
    copy.write_bytes(bytes(image))
    os.chmod(copy, 0o600)
    os.rename(copy, path)


# name, damage, message, registers kept (LEDs and switches as before), LEDs afterwards
DAMAGES = [
    ("truncate -s 0", lambda p: os.truncate(p, 0), TRUNCATED, True, 0x05),
    ("truncated to 20 bytes", lambda p: os.truncate(p, 20), TRUNCATED, True, 0x05),
    ("a short file copied over it", write_over(b"hello\n"), TRUNCATED, True, 0x05),
    ("a long file copied over it", write_over(b"#" * 1000),
     "was (truncated|overwritten) by another program; its state is rebuilt", True, 0x05),
    ("rm", os.unlink, "was removed by another program; a new board is made", False, 0x00),
    ("rm -r of the folder", lambda p: shutil.rmtree(p.parent),
     "was removed by another program; a new board is made", False, 0x00),
    ("mv of another board over it", move_copy_over,
     "was replaced by another program; the board in its place is used", False, 0x0A),
]


def check_damage(lab, row):
    name, damage, message, kept, leds = row
    vexdb = lab.vexdb_g_loop()
    try:
        lab.leds_follow("AC", 0x05, "before")
        time.sleep(0.3)  # a look of the watcher sees them
        damage(lab.path())
        said_once(vexdb, message, name)
        if vexdb.proc.poll() is not None:
            raise Failure(f"{name}: VEXDB ended with status {vexdb.proc.returncode}")
        image = wait_for("the rebuilt file", lambda: len(lab.image()) == vboard.SIZE
                         and lab.image())
        sound_board(image, name)
        if kept and (image[vboard.DATA], image[vboard.STATUS]) != (0x05, 0xD7):
            raise Failure(f"{name}: rebuilt with data={image[vboard.DATA]:02X} "
                          f"status={image[vboard.STATUS]:02X}, expected 05 and D7")
        wait_for(f"{name}: LEDs {leds:02X}", lambda: lab.image()[vboard.DATA] == leds)
        # The program goes on with the file at the path: switch changes reach its G loop.
        lab.leds_follow("B", 0x02, f"after {name}")
        owners = lab.labboard("-t").stdout
        if f"owner=vexdb/{vexdb.proc.pid}" not in owners:
            raise Failure(f"{name}: VEXDB is not listed as the port's user: {owners!r}")
    finally:
        status = vexdb.end()
    if status != 128 + signal.SIGTERM or "Bus error" in vexdb.stderr():
        raise Failure(f"{name}: VEXDB ended with status {status}: {vexdb.stderr()!r}")


def check_truncation_under(lab, name, ready):
    """BOARDCHK waiting for a key and the panel drawing the board: the same repair."""
    lab.labboard("--switches", "D", "--leds", "81")
    program = lab.start(name, terminal=name == "labboard")
    try:
        wait_for(f"{name} started", lambda: program.seen(ready))
        time.sleep(0.3)
        os.truncate(lab.path(), 0)
        said_once(program, rf"^{name}: the virtual board of LPT1 {TRUNCATED}\n$", name)
        image = lab.image()
        sound_board(image, name)
        if name == "labboard" and image[vboard.STATUS] != 0xBF:
            raise Failure(f"{name}: rebuilt with status {image[vboard.STATUS]:02X}")
        if program.proc.poll() is not None:
            raise Failure(f"{name} ended with status {program.proc.returncode}")
    finally:
        program.end()


# ---- several processes ----

def check_atomic_switches(lab):
    lost = 0
    for round_ in range(40):
        lab.labboard("--switches", "-")
        procs = [subprocess.Popen([str(lab.bin / "labboard"), "--close", s], env=lab.env)
                 for s in "ABCD"]
        for p in procs:
            p.wait()
        if lab.image()[vboard.STATUS] & vboard.LINES:
            lost += 1
        procs = [subprocess.Popen([str(lab.bin / "labboard"), "--open", s], env=lab.env)
                 for s in "ABCD"]
        for p in procs:
            p.wait()
        if lab.image()[vboard.STATUS] & vboard.LINES != vboard.LINES:
            lost += 1
    if lost:
        raise Failure(f"switch changes made at once were lost in {lost} of 80 rounds")


def adapter_on_lpt2(lab):
    r = subprocess.run([str(lab.bin / "vexdb"), "lpt2"], input=b"Q\r\n", capture_output=True,
                       env=lab.env, timeout=30)
    return not r.stdout.startswith(b"There does not seem to be a parallel port adapter")


def check_two_panels(lab):
    first = lab.start("labboard", "lpt2", terminal=True)
    second = lab.start("labboard", "lpt2", terminal=True)
    try:
        for panel in (first, second):
            wait_for("a panel of LPT2", lambda: panel.seen(b"Virtual lab board on LPT2"))
        first.type(b"q")
        if first.proc.wait(timeout=10) != 0:
            raise Failure(f"the first panel ended with status {first.proc.returncode}")
        if lab.image(2)[vboard.PLUGGED] != 1 or not adapter_on_lpt2(lab):
            raise Failure("LPT2 unplugged when the first of two panels ended")
        second.type(b"q")
        second.proc.wait(timeout=10)
        if lab.image(2)[vboard.PLUGGED] != 0 or adapter_on_lpt2(lab):
            raise Failure("LPT2 still plugged after both panels ended")
        # A killed panel cannot leave; the next program to look drops it.
        killed = lab.start("labboard", "lpt2", terminal=True)
        wait_for("the panel again", lambda: killed.seen(b"Virtual lab board on LPT2"))
        killed.proc.kill()
        killed.proc.wait()
        if adapter_on_lpt2(lab) or lab.image(2)[vboard.PLUGGED] != 0:
            raise Failure("a killed panel still holds LPT2 plugged in")
        # --plug holds it as well, past the panel's end.
        lab.labboard("lpt2", "--plug")
        panel = lab.start("labboard", "lpt2", terminal=True)
        wait_for("the panel once more", lambda: panel.seen(b"Virtual lab board on LPT2"))
        panel.type(b"q")
        panel.proc.wait(timeout=10)
        if not adapter_on_lpt2(lab):
            raise Failure("LPT2 unplugged by a panel although --plug had plugged it in")
        lab.labboard("lpt2", "--unplug")
    finally:
        lab.end_all()


def check_many_users(lab, count, killed=False):
    """A panel of LPT2 and `count` programs that opened the port while it was plugged in: more
    than the user table holds. The panel quits, then the programs end (or are killed, so that
    none of them leaves the board itself), those in the table first: the board stays plugged in
    as long as any of them runs, and not after."""
    panel = lab.start("labboard", "lpt2", terminal=True)
    wait_for("the panel of LPT2", lambda: panel.seen(b"Virtual lab board on LPT2"))
    programs = []
    for _ in range(count):
        program = lab.start("vexdb", "lpt2")
        wait_for("VEXDB on LPT2", lambda: program.seen(b"Cmd>"))
        programs.append(program)
    listed = {pid for pid, kind, _ in vboard.users(lab.image(2)) if kind == 1}
    in_table = [p for p in programs if p.proc.pid in listed]
    beyond = [p for p in programs if p.proc.pid not in listed]
    if not beyond:
        raise Failure(f"all {count} programs are in the table")
    panel.type(b"q")
    panel.proc.wait(timeout=10)
    for program in in_table + beyond:
        line = lab.labboard("lpt2", "-t").stdout
        if " plugged=yes " not in line:
            raise Failure(f"{count} users: unplugged while {len(programs)} programs still run "
                          f"({len(beyond)} of them not in the table): {line!r}")
        if killed:
            program.proc.kill()
            program.proc.wait()
        else:
            program.end()
        programs.remove(program)
    line = lab.labboard("lpt2", "-t").stdout
    if " plugged=no " not in line or adapter_on_lpt2(lab):
        raise Failure(f"{count} users: still plugged in after all ended: {line!r}")


def check_users(lab):
    lab.labboard("--switches", "-")
    vexdb = lab.start("vexdb")
    wait_for("VEXDB's prompt", lambda: vexdb.seen(b"Cmd>"))
    if vexdb.stderr():
        raise Failure(f"VEXDB alone on LPT1 said {vexdb.stderr()!r}")
    boardchk = lab.start("boardchk")
    wait_for("BOARDCHK's first step", lambda: boardchk.seen(b"LED"))
    expected = (f"boardchk: LPT1 is in use by vexdb (pid {vexdb.proc.pid}) as well; the "
                "programs share its board\n")
    wait_for("BOARDCHK saying it shares the port", lambda: boardchk.stderr() == expected)
    line = lab.labboard("-t").stdout
    both = {f"owner=vexdb/{vexdb.proc.pid},boardchk/{boardchk.proc.pid}",
            f"owner=boardchk/{boardchk.proc.pid},vexdb/{vexdb.proc.pid}"}
    if not any(b in line for b in both):
        raise Failure(f"both users not listed: {line!r}")
    boardchk.end()
    line = lab.labboard("-t").stdout
    if not line.endswith(f" owner=vexdb/{vexdb.proc.pid}\n"):
        raise Failure(f"after BOARDCHK ended: {line!r}")
    vexdb.proc.kill()
    vexdb.proc.wait()
    line = lab.labboard("-t").stdout
    if not line.endswith(" owner=-\n"):
        raise Failure(f"a killed VEXDB is still listed: {line!r}")


# Names another program can put into the user table (its file name), and how they are shown:
# with ESC, a CSI, a C1 control as one byte and in UTF-8; a name of other UTF-8 stays (on the
# lines of text: the panel's screen has the PC's character set, not UTF-8).
NAMES = [
    (b"\x1b(0\x1b[?1049h", r"\x1b(0\x1b[?1049h"),
    (b"\x9b?1049h", r"\x9b?1049h"),
    (b"\xc2\x9b2J\x07", r"\xc2\x9b2J\x07"),
    ("tést".encode(), "tést"),
]


def check_escaped_names(lab):
    """A program started under a name with control bytes: labboard -t, another program's
    message and the panel show the name escaped and send none of its control bytes."""
    for raw, shown in NAMES:
        link = os.path.join(os.fsencode(lab.runtime), raw)
        os.symlink(os.fsencode(lab.bin / "vexdb"), link)
        holder = Program([link], lab.env, cwd=str(lab.runtime))
        lab.programs.append(holder)
        wait_for("the program's prompt", lambda: holder.seen(b"Cmd>"))
        owner = f"owner={shown}/{holder.proc.pid}"
        line = lab.labboard("-t").stdout
        if not line.endswith(owner + "\n"):
            raise Failure(f"labboard -t for {raw!r}: {line!r}")
        boardchk = lab.start("boardchk")
        expected = (f"boardchk: LPT1 is in use by {shown} (pid {holder.proc.pid}) as well; the "
                    "programs share its board\n")
        wait_for(f"BOARDCHK naming {raw!r}", lambda: boardchk.stderr() == expected)
        boardchk.end()
        if not shown.isascii():
            holder.end()
            os.unlink(link)
            continue
        panel = lab.start("labboard", terminal=True)
        wait_for(f"the panel naming {raw!r}",
                 lambda: panel.seen(f"Port in use by {shown} (pid".encode()))
        if raw in panel.session.seen:
            raise Failure(f"the panel sent the name {raw!r} as it is")
        panel.end()
        holder.end()
        os.unlink(link)


def check_old_layout(lab):
    old = vboard.old_image(data=0x3C, status=0xD7, owner=4711)
    lab.path().parent.mkdir(mode=0o700)
    lab.path().write_bytes(bytes(old))
    line = lab.labboard("-t").stdout
    if line != ("LPT1 leds=3C switches=5 closed=AC data=3C status=D7 control=00 plugged=yes "
                "owner=-\n"):
        raise Failure(f"a board of the first layout shows as {line!r}")
    sound_board(lab.image(), "the first layout taken up")


# ---- the board folder without XDG_RUNTIME_DIR ----

def check_folder_lookup(bin_dir):
    """As a user of its own (root turns into an unused uid): /run/user/<uid> when it is the
    user's, else /tmp/vexalab-<uid>, and a /tmp folder taken by someone else named with its
    owner."""
    if os.geteuid() != 0:
        print("board folder lookup: skipped, needs root to act as other users")
        return
    uid, other = 64231, 64232
    run_dir = pathlib.Path(f"/run/user/{uid}")
    tmp_dir = pathlib.Path(f"/tmp/vexalab-{uid}")
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}

    # The build folder may be closed to other users (a clone in a private temporary folder):
    # they run a copy of the panel from a folder open to all.
    user_bin = pathlib.Path(tempfile.mkdtemp(prefix="labboard-users-"))
    os.chmod(user_bin, 0o755)
    shutil.copy2(bin_dir / "labboard", user_bin / "labboard")

    def as_user(*args):
        return subprocess.run([str(user_bin / "labboard"), *args], env=env, capture_output=True,
                              text=True, timeout=30, user=uid, group=uid)

    def clean():
        shutil.rmtree(run_dir, ignore_errors=True)
        shutil.rmtree(tmp_dir, ignore_errors=True)

    clean()
    made_run_user = not run_dir.parent.exists()
    try:
        # /run/user/<uid> of another user is passed over for /tmp.
        run_dir.mkdir(parents=True, mode=0o700)
        os.chown(run_dir, other, other)
        r = as_user("-t")
        if r.returncode != 0 or not (tmp_dir / "lpt1").exists():
            raise Failure(f"/run/user of another user: status {r.returncode}, {r.stderr!r}")
        os.chown(run_dir, uid, uid)
        r = as_user("-t")
        if r.returncode != 0 or not (run_dir / "vexalab" / "lpt1").exists():
            raise Failure(f"/run/user of the user not used: status {r.returncode}, {r.stderr!r}")
        shutil.rmtree(run_dir)
        shutil.rmtree(tmp_dir)
        tmp_dir.mkdir(mode=0o700)
        os.chown(tmp_dir, other, other)
        r = as_user("-t")
        expected = (f"labboard: {tmp_dir} belongs to another user, uid {other}; set "
                    "XDG_RUNTIME_DIR to a folder of your own\n")
        if r.returncode != 1 or r.stderr != expected:
            raise Failure(f"/tmp folder of another user: status {r.returncode}, {r.stderr!r}")
    finally:
        clean()
        shutil.rmtree(user_bin, ignore_errors=True)
        if made_run_user:
            shutil.rmtree(run_dir.parent, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    checks = [(f"damage: {row[0]}", lambda lab, row=row: check_damage(lab, row))
              for row in DAMAGES]
    checks += [
        ("truncated under boardchk",
         lambda lab: check_truncation_under(lab, "boardchk", b"LED")),
        ("truncated under the panel",
         lambda lab: check_truncation_under(lab, "labboard", b"Virtual lab board on LPT1")),
        ("switch changes at once", check_atomic_switches),
        ("two panels of LPT2", check_two_panels),
        ("every user listed", check_users),
        ("nine users of LPT2", lambda lab: check_many_users(lab, 9)),
        ("twelve users of LPT2", lambda lab: check_many_users(lab, 12)),
        ("twelve users of LPT2, killed", lambda lab: check_many_users(lab, 12, killed=True)),
        ("names shown escaped", check_escaped_names),
        ("the first layout", check_old_layout),
    ]
    failed = 0
    for name, check in checks:
        runtime = tempfile.mkdtemp(prefix="board-sharing-")
        os.chmod(runtime, 0o700)
        lab = Lab(bin_dir, runtime)
        try:
            check(lab)
        except Failure as failure:
            print(f"FAIL {name}: {failure}")
            failed += 1
        finally:
            lab.end_all()
            shutil.rmtree(runtime, ignore_errors=True)
    try:
        check_folder_lookup(bin_dir)
    except Failure as failure:
        print(f"FAIL board folder lookup: {failure}")
        failed += 1
    print(f"board sharing: {len(checks) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
