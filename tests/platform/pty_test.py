#!/usr/bin/env python3
"""The console end to end: platform_probe on a pseudo-terminal that is its controlling terminal.

Checks raw mode and its restoration on every way out (normal end, Ctrl-C, SIGTERM, SIGHUP, a
crash, a suspend), the key words of typed keys, the glyphs of PC bytes, and that redirected
output and input pass bytes unchanged.

  pty_test.py --bin-dir DIR --probe PATH [-k NAME]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import terminal  # noqa: E402

PROBE = None
NAME = "platform_probe"


def Session(args, **options):
    """The probe on a fresh pseudo-terminal that is its controlling terminal."""
    return terminal.PtySession([PROBE] + args, **options)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def restored(s):
    check(s.restored(), f"terminal modes not restored: {s.modes()} != {s.cooked}")


# ---- cases ----

def test_keys_arrive_as_key_words():
    with Session(["keys"]) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        cases = [(b"a", b"1E61"), (b"\x1b", b"011B"), (b"\x1b[A", b"4800"),
                 (b"\x1b[1;5C", b"7400"), (b"\x1bOP", b"3B00"), (b"\r", b"1C0D"),
                 (b"\x7f", b"0E08"), (b"\x03", b"2E03"), ("é".encode(), b"0082")]
        for sent, word in cases:
            s.send(sent)
            s.expect(word + b"\r\n")
        check(b"\x1b" not in s.seen, "typed bytes were echoed")
        s.send(b"q")
        check(s.finish() == 0, "status after q")
        restored(s)


def test_console_input_extended_keys_and_break():
    with Session(["console"]) as s:
        s.expect(b"ready\r\n")
        s.send(b"x")
        s.expect(b"78\r\n")
        s.send(b"\x1b[B")
        s.expect(b"78\r\n00\r\n50\r\n")
        s.send(b"\x03")
        s.expect(b"^C\r\n")
        check(s.finish() == 130, f"status after Ctrl-C: {s.proc.returncode}")
        check(s.seen.endswith(b"50\r\n^C\r\n"), f"output {s.seen!r}")
        restored(s)


def test_glyphs_on_the_terminal():
    with Session(["glyphs"]) as s:
        check(s.finish() == 0, "status")
        want = "☺☻♥│─┌█░←[31m \u00a0⌂A\r\n".encode()
        check(s.seen == want, f"terminal showed {s.seen!r}, wanted {want!r}")
        restored(s)


def test_redirected_output_is_unchanged():
    raw = bytes([0x01, 0x02, 0x03, 0xB3, 0xC4, 0xDA, 0xDB, 0xB0, 0x1B]) + b"[31m" + \
        bytes([0x00, 0xFF, 0x7F]) + b"A\r\n"
    # A terminal exists, output goes elsewhere.
    with Session(["glyphs"], stdout=subprocess.PIPE) as s:
        out = s.proc.stdout.read()
        check(s.finish() == 0, "status")
        check(out == raw, f"redirected output {out!r}")
        restored(s)
    done = subprocess.run([PROBE, "glyphs"], stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=30)
    check(done.returncode == 0 and done.stdout == raw, f"without a terminal {done.stdout!r}")
    # Output that cannot be written is no success.
    with open("/dev/full", "wb") as full:
        done = subprocess.run([PROBE, "glyphs"], stdin=subprocess.DEVNULL, stdout=full,
                              stderr=subprocess.PIPE, start_new_session=True, timeout=30)
    check(done.returncode == 1 and b"cannot write standard output" in done.stderr,
          f"to a full disk: status {done.returncode}, {done.stderr!r}")


def test_bios_output_reaches_the_terminal_whatever_the_redirection():
    with Session(["bios"], stdout=subprocess.PIPE) as s:
        out = s.proc.stdout.read()
        check(s.finish() == 0, "status")
        check(out == b"D", f"standard output {out!r}")
        check(s.seen == "B─\r\n".encode(), f"terminal showed {s.seen!r}")
    done = subprocess.run([PROBE, "bios"], stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=30)
    check(done.returncode == 0 and done.stdout == b"D", f"without a terminal {done.stdout!r}")


def test_terminate_and_hangup_restore_the_terminal():
    for signo, status in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        for mode in ("keys", "poll", "tick"):
            with Session([mode]) as s:
                s.expect(b"ready\r\n")
                s.wait_raw()
                s.proc.send_signal(signo)
                check(s.finish() == status, f"{mode} {signo!r}: status {s.proc.returncode}")
                restored(s)


def test_hangup_ends_a_wait_for_a_key_even_with_sighup_ignored():
    for mode in ("keys", "console"):
        with Session([mode], ignore_hup=True) as s:
            s.expect(b"ready\r\n")
            s.wait_raw()
            s.hang_up()
            status = s.proc.wait(timeout=10)
            check(status == 129, f"{mode}: status {status}")


def test_repeated_signals_end_a_program_that_reaches_no_safe_point():
    # A second SIGTERM kills the program with SIGTERM; a third SIGINT ends it as the break.
    for signo, count, status in ((signal.SIGTERM, 2, -signal.SIGTERM), (signal.SIGINT, 3, 130)):
        with Session(["spin"]) as s:
            s.expect(b"ready\r\n")
            s.wait_raw()
            for _ in range(count):
                time.sleep(0.05)
                check(s.proc.poll() is None, f"{signo!r}: ended before the last signal")
                s.signal(signo)
            check(s.finish() == status, f"{signo!r}: status {s.proc.returncode}")
            restored(s)


# Signals whose default action ends a process, other than those the program answers itself
# (SIGINT, SIGTERM, SIGHUP) and the crashes a sanitizer takes over (SIGSEGV, SIGBUS, SIGFPE).
FATAL_SIGNALS = [signal.SIGQUIT, signal.SIGABRT, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS,
                 signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                 signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGXCPU, signal.SIGXFSZ,
                 getattr(signal, "SIGSTKFLT", 16), signal.SIGRTMIN, signal.SIGRTMIN + 7,
                 signal.SIGRTMAX]


def test_every_fatal_signal_restores_the_terminal_and_kills_the_program():
    # Waiting for a key (a safe point) and spinning (none): the terminal is put back and the
    # program dies of the signal itself, as its parent expects.
    for mode in ("keys", "spin"):
        for signo in FATAL_SIGNALS:
            with Session([mode]) as s:
                s.expect(b"ready\r\n")
                s.wait_raw()
                s.signal(signo)
                status = s.finish()
                check(status == -signo, f"{mode} signal {int(signo)}: status {status}")
                restored(s)


def test_crash_restores_the_terminal():
    with Session(["keys"]) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        s.send(b"k")
        status = s.finish()
        # Killed by the signal, or ended by a sanitizer's report of it (an exit status, or an
        # abort when the sanitizer is told to abort on errors).
        check(status in (-signal.SIGSEGV, -signal.SIGABRT) or status > 0,
              f"status after the crash: {status}")
        restored(s)


def test_polling_keys_and_interrupts():
    # A polling program finds typed keys (a lone ESC after its wait), sees SIGINT as the
    # Ctrl-C key and goes on.
    with Session(["poll"]) as s:
        s.expect(b"ready\r\n")
        for sent, word in ((b"\x1b[A", b"4800"), (b"\x1b", b"011B"), (b"z", b"2C7A")):
            s.send(sent)
            s.expect(word + b"\r\n")
        s.proc.send_signal(signal.SIGINT)
        s.expect(b"2E03\r\n")
        s.send(b"q")
        check(s.finish() == 0, "status after q")
        restored(s)
    # A program that only watches the clock: a typed Ctrl-C is the break at the next tick.
    with Session(["tick"]) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        s.send(b"\x03")
        check(s.finish() == 130, f"status {s.proc.returncode}")
        check(s.seen.endswith(b"^C\r\n"), f"output {s.seen!r}")
        restored(s)
    # ... and so is a SIGINT.
    with Session(["tick"]) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        s.proc.send_signal(signal.SIGINT)
        check(s.finish() == 130, f"status {s.proc.returncode}")
        check(s.seen.endswith(b"^C\r\n"), f"output {s.seen!r}")
        restored(s)


def test_break_during_long_output():
    # Display output takes the break on a waiting Ctrl-C, typed or sent as SIGINT, although the
    # program reads nothing; a program that polls the keyboard meanwhile reads the Ctrl-C itself.
    for mode, status in (("flood", 130), ("runflood", 0)):
        with Session([mode], stdout=subprocess.DEVNULL) as s:
            s.wait_raw()
            time.sleep(0.1)
            s.send(b"ab\x03")
            check(s.finish() == status, f"{mode}: status after a typed Ctrl-C: {s.proc.returncode}")
            restored(s)
    for mode, status, ending in (("flood", 130, b"^C\r\n"), ("runflood", 0, b"stopped\r\n")):
        got_status, tail = run_flood_until_sigint(mode)
        check(got_status == status and tail.endswith(ending),
              f"{mode} after SIGINT: status {got_status}, output ends {tail!r}")


def run_flood_until_sigint(mode):
    p = subprocess.Popen([PROBE, mode], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        check(p.stdout.read(7) == b"ready\r\n", f"{mode} did not start")
        p.send_signal(signal.SIGINT)
        tail = b""
        end = time.monotonic() + 10
        while time.monotonic() < end:  # drain, so the program is never stuck in a write
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                break
            tail = (tail + chunk)[-64:]
        check(p.poll() is not None or time.monotonic() < end, f"{mode}: SIGINT did not end it")
        # A break comes in the middle of the output, as it would at a DOS prompt.
        return p.wait(timeout=30), tail
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        p.stdout.close()


def test_interrupt_during_redirected_input():
    p = subprocess.Popen([PROBE, "stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True)
    p.stdin.write(b"A")
    p.stdin.flush()
    line = p.stdout.read(4)
    check(line == b"41\r\n", f"first byte {line!r}")
    p.send_signal(signal.SIGINT)
    out = p.stdout.read()  # standard input stays open: the program waits in its read
    p.wait(timeout=30)
    p.stdin.close()
    p.stdout.close()
    p.stderr.close()
    check(p.returncode == 130 and out == b"^C\r\n", f"status {p.returncode}, output {out!r}")


def test_ctrl_c_at_the_terminal_while_a_pipe_keeps_input_waiting():
    with Session(["stdin"], stdin=subprocess.PIPE) as s:
        s.wait_raw()
        s.proc.stdin.write(b"A")
        s.proc.stdin.flush()
        s.expect(b"41\r\n")
        s.send(b"x\x03")  # the pipe stays open: only the terminal can stop the program
        check(s.finish() == 130, f"status {s.proc.returncode}")
        check(s.seen.endswith(b"41\r\n^C\r\n"), f"terminal showed {s.seen!r}")
        restored(s)


def test_ctrl_c_at_the_terminal_while_bytes_read_ahead_from_a_pipe_last():
    # Input read ahead in a block keeps a slow reader busy for half a minute without waiting
    # on the pipe: a Ctrl-C typed at the terminal still ends it at once.
    with Session(["slowstdin"], stdin=subprocess.PIPE) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        s.proc.stdin.write(b"z" * 30_000)
        s.proc.stdin.flush()
        time.sleep(0.3)
        s.send(b"\x03")
        check(s.finish(timeout=5) == 130, f"status {s.proc.returncode}")
        check(s.seen.endswith(b"^C\r\n"), f"terminal showed {s.seen!r}")
        restored(s)


def test_redirected_input_bytes_and_end():
    done = subprocess.run([PROBE, "stdin"], input=b"a\r\n\x00\xff", capture_output=True,
                          start_new_session=True, timeout=30)
    check(done.stdout == b"61\r\n0D\r\n0A\r\n00\r\nFF\r\nend\r\n", f"output {done.stdout!r}")


def test_redirected_input_in_blocks_from_a_pipe():
    # Far more than one block, written in odd pieces: every byte arrives once, in order.
    data = bytes((i * 7 + i // 251) & 0xFF for i in range(150_000))
    p = subprocess.Popen([PROBE, "stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, start_new_session=True)

    def feed():
        for start in range(0, len(data), 9_999):
            p.stdin.write(data[start:start + 9_999])
            p.stdin.flush()
        p.stdin.close()

    writer = threading.Thread(target=feed)
    writer.start()
    out = p.stdout.read()
    writer.join()
    p.wait(timeout=30)
    p.stdout.close()
    want = b"".join(b"%02X\r\n" % b for b in data) + b"end\r\n"
    check(out == want, f"{len(out)} bytes of output, wanted {len(want)}")


def test_redirected_input_file_is_left_where_the_program_stopped_reading():
    # The program reads ahead in blocks; at its end (normal, or killed by a signal) the file's
    # offset is put back, so whoever reads the file next gets the rest.
    rest = b"second line\r" + b"x" * 100_000
    for args, status in ((["line"], 0), (["line", "usr1"], -signal.SIGUSR1)):
        with tempfile.TemporaryFile() as f:
            f.write(b"first\r" + rest)
            f.seek(0)
            script = '"$0" "$@"; echo "status $?" >&2; cat'
            done = subprocess.run(["sh", "-c", script, PROBE] + args, stdin=f,
                                  capture_output=True, start_new_session=True, timeout=30)
        ended = {0: b"status 0", -signal.SIGUSR1: b"status %d" % (128 + signal.SIGUSR1)}[status]
        check(done.stderr.strip().endswith(ended), f"{args}: {done.stderr!r}")
        check(done.stdout == b"first\r\n" + rest,
              f"{args}: output {done.stdout[:40]!r}... ({len(done.stdout)} bytes)")


def test_no_keyboard_without_a_terminal():
    done = subprocess.run([PROBE, "keys"], stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, timeout=30)
    check(done.returncode == 1, f"status {done.returncode}")
    check(done.stdout == b"ready\r\n", f"output {done.stdout!r}")
    check(done.stderr == f"{NAME}: no keyboard: not running in a terminal\n".encode(),
          f"message {done.stderr!r}")


def test_command_tail_and_exit_hooks():
    done = subprocess.run([PROBE, "tail", "a b", "", "c"], capture_output=True,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
    check(done.stdout == b'[tail "a b" "" c\r]\r\n', f"tail {done.stdout!r}")
    done = subprocess.run([PROBE, "hooks"], capture_output=True, stdin=subprocess.DEVNULL,
                          start_new_session=True, timeout=30)
    check(done.returncode == 5, f"status {done.returncode}")
    check(done.stdout == b"two\r\none\r\nrestored\r\n", f"hooks {done.stdout!r}")


def test_screen_hooks_take_output_present_and_redraw():
    with Session(["screen"]) as s:
        s.expect(b"<ready\r\n>")  # presented before the wait for a key
        s.signal(signal.SIGWINCH)
        s.expect(b"{redraw}")
        s.send(b"a")
        s.expect(b"<1E61\r\n>")
        s.send(b"q")
        check(s.finish() == 0, "status after q")
        restored(s)


def test_suspend_and_continue():
    with Session(["keys"], job_control=True) as s:
        s.expect(b"ready\r\n")
        s.wait_raw()
        s.signal(signal.SIGTSTP)
        end = time.monotonic() + 10
        while not s.stopped():
            check(time.monotonic() < end, "SIGTSTP did not stop the program")
            time.sleep(0.01)
        restored(s)
        s.signal(signal.SIGCONT)
        s.wait_raw()
        s.send(b"a")
        s.expect(b"1E61\r\n")
        s.send(b"q")
        check(s.finish() == 0, "status after q")
        restored(s)


def main():
    global PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir")
    parser.add_argument("--probe", required=True)
    parser.add_argument("-k", dest="only")
    args = parser.parse_args()
    PROBE = args.probe
    tests = [(n, f) for n, f in sorted(globals().items()) if n.startswith("test_")]
    failed = 0
    for name, test in tests:
        if args.only and args.only not in name:
            continue
        try:
            test()
            print(f"ok   {name}")
        except Exception as e:  # report every case, then fail
            failed += 1
            print(f"FAIL {name}: {e}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
