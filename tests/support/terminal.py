"""The terminal harness of the end-to-end tests: a tmux pane to drive a full-screen program and
read its screen back cell by cell, and a pseudo-terminal session for byte-exact checks of what a
program writes to its controlling terminal and of the terminal's modes.

A driver puts this folder on its path and imports the module:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import terminal

  Pane(command)          a tmux server of its own running command in one 80 x 25 pane; keys(),
                         type(), capture(), cells(), wait_for(), close()
  parse_pane(text)       rows of (character, style) cells from capture-pane -p -e output
  PtySession(argv)       argv with a fresh pseudo-terminal as its controlling terminal; send(),
                         expect(), read_until(), read_for(), modes(), wait_raw(), finish(),
                         close()
  wait(what, check)      polls check until it returns something true
  Checks(name)           collects failed comparisons so that one run reports all of them
A driver that needs tmux returns SKIPPED (the tests' SKIP_RETURN_CODE) when tmux_missing() says so.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

SKIPPED = 77  # SKIP_RETURN_CODE of the tests that need tmux


class TimedOut(AssertionError):
    pass


def wait(what, check, timeout=10, interval=0.05):
    """Calls check until it returns a true value, which is returned; raises TimedOut after
    timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimedOut(f"timed out waiting for {what}")
        time.sleep(interval)


class Checks:
    """Failed comparisons of one case, each named, so that a run reports every one of them."""

    def __init__(self, name=""):
        self.name = name
        self.failures = []

    def fail(self, message):
        self.failures.append(f"{self.name}: {message}" if self.name else message)

    def equal(self, what, observed, expected):
        if observed != expected:
            self.fail(f"{what}: expected {expected!r}, observed {observed!r}")

    def true(self, what, condition):
        if not condition:
            self.fail(what)


# ---- the screen: tmux's SGR sequences as styles ----

SGR = re.compile(r"\x1b\[([0-9;]*)m")
_FLAGS = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse",
          8: "hidden", 9: "strikethrough"}
_CLEARS = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",),
           27: ("reverse",), 28: ("hidden",), 29: ("strikethrough",)}


def parse_sgr(params, style):
    """Applies one SGR parameter list to a style dict: flags such as bold or reverse are True when
    set, fg and bg are ("ansi", n) for the 16 colours and the 256-colour palette, ("rgb", r, g, b)
    for direct colour, and absent for the terminal's default."""
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            style.clear()
        elif code in _FLAGS:
            style[_FLAGS[code]] = True
        elif code in _CLEARS:
            for flag in _CLEARS[code]:
                style.pop(flag, None)
        elif 30 <= code <= 37 or 90 <= code <= 97:
            style["fg"] = ("ansi", code - 30 if code < 90 else code - 90 + 8)
        elif 40 <= code <= 47 or 100 <= code <= 107:
            style["bg"] = ("ansi", code - 40 if code < 100 else code - 100 + 8)
        elif code == 39:
            style.pop("fg", None)
        elif code == 49:
            style.pop("bg", None)
        elif code in (38, 48) and i + 1 < len(codes):
            key = "fg" if code == 38 else "bg"
            if codes[i + 1] == 2:
                style[key] = ("rgb",) + tuple(codes[i + 2:i + 5])
                i += 4
            else:
                style[key] = ("ansi", codes[i + 2] if i + 2 < len(codes) else 0)
                i += 2
        i += 1


def parse_pane(text):
    """Rows of (character, style) cells from capture-pane -p -e output. tmux sends only style
    changes, and a line starts in the style the line before ended in. The newline that ends the
    last line starts no row of its own."""
    rows = []
    style = {}
    for line in (text[:-1] if text.endswith("\n") else text).split("\n"):
        cells = []
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                parse_sgr(match.group(1), style)
                at = match.end()
                continue
            cells.append((line[at], dict(style)))
            at += 1
        rows.append(cells)
    return rows


def text_of(cells, start=0, length=None):
    """The characters of a row of cells, from start for length cells (to the end without one)."""
    end = len(cells) if length is None else start + length
    return "".join(c for c, _ in cells[start:end])


# ---- tmux ----

def note_skip(reason):
    """Says why the test is skipped, on standard output and for the summary of make test."""
    print(reason)
    if os.environ.get("VEXA_SKIP_NOTE"):
        with open(os.environ["VEXA_SKIP_NOTE"], "w") as note:
            note.write(reason + "\n")


def tmux_missing(what):
    """True, after saying that `what` is skipped, when tmux is not installed."""
    if shutil.which("tmux") is None:
        note_skip(f"{what}: skipped, tmux is not installed")
        return True
    return False


class Pane:
    """A tmux server of its own (a unique socket) with one session running `command` through the
    shell in a width x height pane. env is the environment of the server and so of the command
    (the caller's by default); TMUX is dropped so that the tests also run inside tmux. With
    remain_on_exit the pane stays, dead, after the command ends (see dead())."""

    def __init__(self, command, width=80, height=25, env=None, remain_on_exit=False):
        self.socket = f"vexa-test-{os.getpid()}-{time.monotonic_ns()}"
        self.env = {k: v for k, v in (os.environ if env is None else env).items()
                    if k not in ("TMUX", "TMUX_PANE")}
        options = [";", "set-option", "-s", "escape-time", "0"]
        if remain_on_exit:
            options += [";", "set-option", "-g", "remain-on-exit", "on"]
        started = self.run("-f", "/dev/null", "new-session", "-d", "-s", "t",
                           "-x", str(width), "-y", str(height), command, *options)
        if started.returncode != 0:
            raise AssertionError(f"tmux did not start: {started.stderr.strip()}")
        self.socket_path = self.show("#{socket_path}")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              timeout=30, env=self.env)

    def tmux(self, *args):
        """Runs a tmux command on this server; its standard output."""
        return self.run(*args).stdout

    def show(self, form):
        """A format of the pane, such as #{alternate_on} or #{cursor_flag}."""
        return self.tmux("display-message", "-p", "-t", "t", form).strip()

    def keys(self, *keys):
        """Keys by tmux's names (Enter, Escape, C-c, Space) or as text."""
        self.tmux("send-keys", "-t", "t", *keys)

    def type(self, text):
        """Text typed as it is, with no key names looked up."""
        self.tmux("send-keys", "-t", "t", "-l", text)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def capture(self, escapes=False, blanks=False):
        """The visible screen as text; with escapes, with tmux's SGR sequences for the styles;
        with blanks, each line with its trailing blanks (a full block is drawn as a blank in its
        colour)."""
        return self.tmux("capture-pane", "-p", "-t", "t", *(["-e"] if escapes else []),
                         *(["-N"] if blanks else []))

    def lines(self):
        """The visible screen's lines of text."""
        text = self.capture()
        return (text[:-1] if text.endswith("\n") else text).split("\n")

    def cells(self):
        """The visible screen as rows of (character, style) cells, trailing blanks included."""
        return parse_pane(self.capture(escapes=True, blanks=True))

    def wait_for(self, what, description=None, timeout=10):
        """Waits until the screen's text contains `what`, or until `what(text)` is true when it is
        a function; returns the text. On a timeout the error names `description` (or `what`) and
        shows the screen with its styles."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.capture()
            if what(text) if callable(what) else what in text:
                return text
            if time.monotonic() > deadline:
                raise TimedOut(f"timed out waiting for {description or repr(what)}; "
                               f"pane shows:\n{self.capture(escapes=True)}")
            time.sleep(0.05)

    def wait_until(self, form, value, timeout=10):
        """True once the format `form` shows `value`, False if it does not within timeout."""
        deadline = time.monotonic() + timeout
        while self.show(form) != value:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def dead(self):
        """Whether the command has ended (with remain_on_exit)."""
        return self.tmux("list-panes", "-t", "t", "-F", "#{pane_dead}").strip() == "1"

    def program_pid(self):
        """The first child of the pane's shell: the program a shell command line started."""
        shell = self.show("#{pane_pid}")
        with open(f"/proc/{shell}/task/{shell}/children") as children:
            return int(children.read().split()[0])

    def close(self):
        self.run("kill-server")
        if self.socket_path and os.path.exists(self.socket_path):
            os.unlink(self.socket_path)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


# ---- pseudo-terminals ----

# Job control for a suspend: a session leader that runs argv as the foreground job of its
# terminal (a stop signal is ignored in a process group without such a parent), writes the job's
# pid to the descriptor it is given, and ends with the job's status.
_JOB_SHELL = r"""
import os, signal, sys
report, argv = int(sys.argv[1]), sys.argv[2:]
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(argv[0], argv)
os.write(report, b"%d\n" % pid)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
"""


class PtySession:
    """argv with a fresh pseudo-terminal as its controlling terminal, in a session of its own,
    with the signal dispositions of a job started at a terminal (a test run in the background
    inherits SIGINT and SIGQUIT ignored). Standard input, output and error are the terminal
    ("tty") or what subprocess.Popen takes (PIPE, DEVNULL, a descriptor); standard error is a
    pipe unless told otherwise, read by finish() into `err`. With job_control the program runs
    as the foreground job under a small job shell, so that SIGTSTP stops it; `pid` is then the
    program's pid, not the shell's. With ignore_hup SIGHUP starts ignored, as under nohup.
    Use it in a with block, or call close().

    What the program writes to the terminal collects in `seen`. expect() waits for a text
    anywhere in it; read_until() and read_for() hand out what came after the last text they
    handed out."""

    def __init__(self, argv, stdin="tty", stdout="tty", stderr=subprocess.PIPE, env=None,
                 cwd=None, job_control=False, ignore_hup=False):
        self.master, self.slave = os.openpty()
        self.cooked = termios.tcgetattr(self.slave)
        slave_name = os.ttyname(self.slave)

        def become_session_leader():
            for signo in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
                signal.signal(signo, signal.SIG_DFL)
            if ignore_hup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))  # the first terminal opened: controlling

        pick = lambda how: self.slave if how == "tty" else how
        command = list(argv)
        report_read = report_write = None
        if job_control:
            report_read, report_write = os.pipe()
            command = [sys.executable, "-c", _JOB_SHELL, str(report_write)] + command
        self.proc = subprocess.Popen(command, stdin=pick(stdin), stdout=pick(stdout),
                                     stderr=pick(stderr), env=env, cwd=cwd,
                                     preexec_fn=become_session_leader,
                                     pass_fds=(report_write,) if job_control else ())
        self.pid = self.proc.pid
        if job_control:
            os.close(report_write)
            with os.fdopen(report_read) as report:
                self.pid = int(report.readline())
        self.seen = b""
        self.handed_out = 0  # the part of `seen` read_until and read_for have returned
        self.err = b""
        self.ended = False  # no process has the terminal open any more

    def signal(self, signo):
        """Sends signo to the program (the job, under job control)."""
        os.kill(self.pid, signo)

    def stopped(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "T"

    def send(self, data):
        """Bytes typed at the terminal."""
        os.write(self.master, data)

    def _read(self, seconds):
        """Adds what the terminal shows within `seconds` (one read) to `seen`: True when
        something came, None when nothing did, False once the terminal has no writer left."""
        if self.ended:
            return False
        ready, _, _ = select.select([self.master], [], [], max(seconds, 0))
        if not ready:
            return None
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # EIO: no process has the terminal open any more
            chunk = b""
        if not chunk:
            self.ended = True
            return False
        self.seen += chunk
        return True

    def _wait_for(self, wanted, start, timeout):
        """The end of the first `wanted` in `seen` from `start`, reading until it is there."""
        end = time.monotonic() + timeout
        while (at := self.seen.find(wanted, start)) < 0:
            left = end - time.monotonic()
            if left <= 0 or self._read(left) is False:
                at = self.seen.find(wanted, start)
                if at < 0:
                    raise AssertionError(f"waited for {wanted!r}, terminal showed "
                                         f"{self.seen[start:][-2000:]!r}")
        return at + len(wanted)

    def expect(self, wanted, timeout=10):
        """Reads the terminal until `wanted` has arrived; returns everything read so far."""
        self._wait_for(wanted, 0, timeout)
        return self.seen

    def read_until(self, wanted, timeout=10):
        """What the terminal showed after the last part handed out, up to and with `wanted`."""
        start = self.handed_out
        self.handed_out = self._wait_for(wanted, start, timeout)
        return self.seen[start:self.handed_out]

    def read_for(self, seconds):
        """Everything the terminal shows within `seconds` after the last part handed out."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0 and self._read(left) is not False:
            pass
        start, self.handed_out = self.handed_out, len(self.seen)
        return self.seen[start:]

    def modes(self):
        return termios.tcgetattr(self.slave)

    def restored(self):
        """Whether the terminal's modes are those it had before the program started."""
        return self.modes() == self.cooked

    def is_raw(self):
        lflag = self.modes()[3]
        return not lflag & (termios.ECHO | termios.ICANON | termios.ISIG)

    def wait_raw(self, timeout=10):
        end = time.monotonic() + timeout
        while not self.is_raw():
            if time.monotonic() > end:
                raise AssertionError("the terminal never went into raw mode")
            time.sleep(0.01)

    def hang_up(self):
        """The terminal goes away: the master side is closed."""
        os.close(self.master)
        self.master = os.open(os.devnull, os.O_RDONLY)  # so that close() has a descriptor

    def finish(self, timeout=10):
        """Waits for the program's end and returns its status (negative: the killing signal);
        what it still wrote to the terminal is added to `seen`, its standard error is `err`."""
        status = self.proc.wait(timeout=timeout)
        while self._read(0.05):
            pass
        if self.proc.stderr is not None:
            self.err = self.proc.stderr.read()
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is not None:
                stream.close()
        os.close(self.master)
        os.close(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
