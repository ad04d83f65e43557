#!/usr/bin/env python3
"""Benchmark of VEXDB's G command against a bare interpreter of the same instructions, and of T.

For each program shape VEXDB runs, from redirected input, a Vexa program of nested count-down
loops; the whole process is timed by its CPU time (start-up, entering the program, the run,
about a millisecond in all). The bare interpreter (bench/bare_interpreter.cpp: a switch over
the opcode, no board, no key poll, no cycle accounting, no trace) runs the same bytes and times
its run. The runs are interleaved, shape by shape, and the best of --repeat counts, so that a
load from other programs on the machine spoils as few of them as it can. VEXDB uses a fresh
virtual board on LPT1.

The cycles column is G's CPU time times the clock rate over the instructions run; the clock
rate is measured by the bare interpreter's --clock (a chain of dependent additions).
With --against DIR, the vexdb of another build (an earlier one) runs each shape too,
interleaved with the others, and G/before compares the two.

With --extended, VEXDB's extended mode (vexdb -x) runs the shapes too: with the history off, with
64 breakpoints set (none on the program's path) and the history off, and with the history on,
each against plain G.

T: VEXDB traces one instruction per command line (an empty line repeats T) with its output to
/dev/null; the figure is the CPU time per traced instruction, worked out from two runs of
different lengths so that the start-up drops out.

  vexdb_bench.py --bin-dir DIR [--against DIR] [--extended] [--repeat N] [--shape NAME ...]
                [--check-only]
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile


def words(text):
    return text.split()


# Each shape: the bytes at 0100 (and further E blocks), and what it is. Every program ends at a
# HALT; the outer loop count sits in the word at 4000, CX counts the inner loop down, DX is 0.
OUTER = "07 {outer} 26 00 40"  # 0100 load ax, outer; store ax, [4000]
SHAPES = {
    "loop": ("countdown loop (the benchmark program)", {
        # load bx, 03E8; load ax, 0; sub ax, 1; ifeq ax, dx, 010F; goto 0106; sub bx, 1;
        # ifeq bx, dx, 0118; goto 0103; halt
        0x0100: "0F E8 03 07 00 00 67 01 00 83 0F 01 EF 06 01 6F 01 00 8B 18 01 EF 03 01 E0",
    }),
    "memory": ("memory operands in every addressing mode", {
        # load bx, 2000; outer 1800; 0109 load cx, 0400; load ax, [bx]; add ax, 0002[bx];
        # store ax, [3000]; sub ax, [3000]; store ax, 0004[bx]; sub cx, 1; ifeq cx, dx, 0122;
        # goto 010C; 0122 outer: load ax, [4000]; sub ax, 1; store ax, [4000];
        # ifeq ax, dx, 0131; goto 0109; halt
        0x0100: "0F 00 20 " + OUTER.format(outer="00 18") +
                " 17 00 04 04 45 02 00 26 00 30 66 00 30 25 04 00 77 01 00 93 22 01 EF 0C 01"
                " 06 00 40 67 01 00 26 00 40 83 31 01 EF 09 01 E0",
    }),
    "branch": ("compare-and-branch heavy", {
        # load bx, 0200; outer 2000; 0109 load cx, 0400; iflt cx, bx, 0112;
        # ifgt cx, bx, 0112; 0112 ifeq cx, bx, 0118; goto 0118; 0118 sub cx, 1;
        # ifeq cx, dx, 0121; goto 010C; 0121 outer ...; halt
        0x0100: "0F 00 02 " + OUTER.format(outer="00 20") +
                " 17 00 04 B1 12 01 D1 12 01 91 18 01 EF 18 01 77 01 00 93 21 01 EF 0C 01"
                " 06 00 40 67 01 00 26 00 40 83 30 01 EF 09 01 E0",
    }),
    "switches": ("reading the four switch words in a loop", {
        # outer 3000; 0106 load cx, 0400; load ax, [FFF8]; add ax, [FFFA]; add ax, [FFFC];
        # add ax, [FFFE]; sub cx, 1; ifeq cx, dx, 011E; goto 0109; 011E outer ...; halt
        0x0100: OUTER.format(outer="00 30") +
                " 17 00 04 06 F8 FF 46 FA FF 46 FC FF 46 FE FF 77 01 00 93 1E 01 EF 09 01"
                " 06 00 40 67 01 00 26 00 40 83 2D 01 EF 06 01 E0",
    }),
    "leds": ("storing to the eight LED words in a loop", {
        # outer 0800; 0106 load cx, 0400; store cx, [FFE0] ... store cx, [FFEE] (bit 0 of CX
        # turns every LED on and off at each pass); sub cx, 1; ifeq cx, dx, 012A; goto 0109;
        # 012A outer ...; halt
        0x0100: OUTER.format(outer="00 08") +
                " 17 00 04 36 E0 FF 36 E2 FF 36 E4 FF 36 E6 FF 36 E8 FF 36 EA FF 36 EC FF"
                " 36 EE FF 77 01 00 93 2A 01 EF 09 01"
                " 06 00 40 67 01 00 26 00 40 83 39 01 EF 06 01 E0",
    }),
    "put": ("PUT in a loop, output to /dev/null", {
        # outer 0800; 0106 load cx, 0400; put cx; sub cx, 1; ifeq cx, dx, 0113; goto 0109;
        # 0113 outer ...; halt
        0x0100: OUTER.format(outer="00 08") +
                " 17 00 04 FA 77 01 00 93 13 01 EF 09 01"
                " 06 00 40 67 01 00 26 00 40 83 22 01 EF 06 01 E0",
    }),
    "selfmod": ("a store that rewrites the loop's own constant every iteration", {
        # outer 1000; 0106 load cx, 0400; 0109 load ax, 0000; add ax, 1; store ax, [010A];
        # sub cx, 1; ifeq cx, dx, 011B; goto 0109; 011B outer ...; halt
        0x0100: OUTER.format(outer="00 10") +
                " 17 00 04 07 00 00 47 01 00 26 0A 01 77 01 00 93 1B 01 EF 09 01"
                " 06 00 40 67 01 00 26 00 40 83 2A 01 EF 06 01 E0",
    }),
    "wrap": ("a loop through the switch words and FFFF into 0000", {
        # outer 0080; 0106 goto FFF0; FFF0 sub cx, 1; ifeq cx, dx, 0109; two loads; the
        # switch words (eight loads with the switches open); 0000 goto FFF0;
        # 0109 outer ...; halt
        0x0100: OUTER.format(outer="80 00") + " EF F0 FF"
                " 06 00 40 67 01 00 26 00 40 83 18 01 EF 06 01 E0",
        0xFFF0: "77 01 00 93 09 01 00 00 00 00 00 00 00 00 00 00",
        0x0000: "EF F0 FF",
    }),
}


def command_lines(pieces, tail):
    lines = []
    for at, text in pieces.items():
        lines.append(f"e{at:x}")
        lines += words(text)
        lines.append("")
    return "".join(line + "\r\n" for line in lines + tail).encode()


def cpu_seconds(argv, stdin_path, stdout, env=None):
    """Runs a program; returns (its CPU time, its exit status)."""
    with open(stdin_path, "rb") as stdin:
        child = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL,
                                 env=env)
        _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime, child.returncode


def executed(path):
    """The instruction count VEXDB printed (16 bits, shown signed)."""
    found = re.findall(rb"Number of instructions executed: (-?\d+)", path.read_bytes())
    return int(found[-1]) if found else None


def bench_shapes(args, bin_dir, scratch, env):
    names = args.shape or list(SHAPES)
    files = {}
    counts = {}
    for name in names:
        _, pieces = SHAPES[name]
        files[name] = scratch / f"{name}.in"
        files[name].write_bytes(command_lines(pieces, ["g100", "q"]))
        # One checking run each, its output kept: VEXDB must halt after as many instructions
        # as the bare interpreter executes.
        out = scratch / f"{name}.out"
        with open(out, "wb") as o:
            _, status = cpu_seconds([str(bin_dir / "vexdb")], files[name], o, env)
        r = subprocess.run([str(bin_dir / "bench_bare_interpreter"), str(files[name])],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        counts[name] = int(r.stderr.split()[-2])
        got = executed(out)
        if status != 0 or got is None or (got - counts[name]) % 65536 != 0:
            print(f"{name}: VEXDB did not run the program as the bare interpreter did",
                  file=sys.stderr)
            return 1
    if args.check_only:
        print("G ran every shape as the bare interpreter did")
        return 0

    programs = {"G": bin_dir / "vexdb"}
    if args.against:
        programs["before"] = pathlib.Path(args.against) / "vexdb"
    best = {label: {} for label in programs}
    bare_best = {}
    for _ in range(args.repeat):
        for name in names:
            for label, program in programs.items():
                with open(os.devnull, "wb") as null:
                    seconds, _ = cpu_seconds([str(program)], files[name], null, env)
                best[label][name] = min(seconds, best[label].get(name, seconds))
            # The bare interpreter times its own run; its PUT lines go to /dev/null too.
            r = subprocess.run([str(bin_dir / "bench_bare_interpreter"), str(files[name])],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
            seconds = float(r.stderr.split()[-1])
            bare_best[name] = min(seconds, bare_best.get(name, seconds))
    clock = clock_rate(bin_dir)

    print("G, million instructions per second (best CPU time of %d interleaved runs; "
          "clock %.2f GHz, load %.1f):" % (args.repeat, clock / 1e9, os.getloadavg()[0]))
    header = f"  {'shape':9} {'instructions':>12} {'VEXDB G':>8} {'cycles':>6} {'bare':>8} {'G/bare':>7}"
    if args.against:
        header += f" {'before':>8} {'G/before':>8}"
    print(header)
    for name in names:
        what, _ = SHAPES[name]
        g = counts[name] / best["G"][name] / 1e6
        bare = counts[name] / bare_best[name] / 1e6
        cycles = best["G"][name] * clock / counts[name]
        line = f"  {name:9} {counts[name]:12d} {g:8.1f} {cycles:6.2f} {bare:8.1f} {g / bare:7.2f}"
        if args.against:
            before = counts[name] / best["before"][name] / 1e6
            line += f" {before:8.1f} {g / before:8.2f}"
        print(line + f"   {what}")
    return 0


# The extended mode's variants: VEXDB's arguments and the command lines before the program.
BREAKPOINTS = [f"b {0x8000 + 2 * i:x}" for i in range(64)]
EXTENDED = {
    "-x": (["-x"], ["h 0"]),
    "-x, 64 breakpoints": (["-x"], ["h 0"] + BREAKPOINTS),
    "-x, history on": (["-x"], []),
}


def bench_extended(args, bin_dir, scratch, env):
    names = args.shape or ["loop", "memory", "leds", "selfmod"]
    vexdb = str(bin_dir / "vexdb")
    runs = {}  # (shape, variant) -> (argv, input file)
    for name in names:
        _, pieces = SHAPES[name]
        plain = scratch / f"{name}.in"
        plain.write_bytes(command_lines(pieces, ["g100", "q"]))
        runs[(name, "G")] = ([vexdb], plain)
        for variant, (arguments, before) in EXTENDED.items():
            path = scratch / f"{name}-{len(runs)}.in"
            path.write_bytes(command_lines(pieces, ["g100", "q"]).replace(
                b"g100\r\n", "".join(line + "\r\n" for line in before + ["g100"]).encode()))
            runs[(name, variant)] = ([vexdb] + arguments, path)
    counts = {}
    for key, (argv, path) in runs.items():
        out = scratch / "check.out"
        with open(out, "wb") as o:
            _, status = cpu_seconds(argv, path, o, env)
        counts[key] = executed(out)
        if status != 0 or counts[key] != counts[(key[0], "G")]:
            print(f"{key[0]} under {key[1]}: VEXDB did not run the program as plain G did",
                  file=sys.stderr)
            return 1
    if args.check_only:
        print("the extended mode ran every shape as plain G did")
        return 0
    best = {}
    for _ in range(args.repeat):
        for key, (argv, path) in runs.items():
            with open(os.devnull, "wb") as null:
                seconds, _ = cpu_seconds(argv, path, null, env)
            best[key] = min(seconds, best.get(key, seconds))
    print("G in the extended mode, best CPU time of %d interleaved runs, against plain G "
          "(load %.1f):" % (args.repeat, os.getloadavg()[0]))
    variants = ["G"] + list(EXTENDED)
    print("  " + f"{'shape':9}" + "".join(f"{v:>22}" for v in variants))
    for name in names:
        plain = best[(name, "G")]
        cells = [f"{plain:21.3f}s"] + [f"{plain / best[(name, v)]:22.2f}" for v in EXTENDED]
        print(f"  {name:9}" + "".join(cells))
    print("  (plain G in seconds; the others as its speed over theirs: 1.00 is as fast)")
    return 0


def clock_rate(bin_dir):
    r = subprocess.run([str(bin_dir / "bench_bare_interpreter"), "--clock"],
                       stdout=subprocess.PIPE, check=True)
    return float(r.stdout)


def bench_trace(args, bin_dir, scratch, env):
    # 0100 add ax, 1; goto 0100, traced over and over: "t100" and then empty lines.
    pieces = {0x0100: "47 01 00 EF 00 01"}
    programs = {"T": bin_dir / "vexdb"}
    if args.against:
        programs["before"] = pathlib.Path(args.against) / "vexdb"
    best = {label: {} for label in programs}
    lengths = (2000, 22000)
    for n in lengths:
        path = scratch / f"trace{n}.in"
        path.write_bytes(command_lines(pieces, ["t100"] + [""] * (n - 1) + ["q"]))
    for _ in range(args.repeat):
        for n in lengths:
            for label, program in programs.items():
                with open(os.devnull, "wb") as null:
                    seconds, status = cpu_seconds([str(program)], scratch / f"trace{n}.in",
                                                  null, env)
                if status != 0:
                    print("VEXDB did not finish the trace", file=sys.stderr)
                    return 1
                best[label][n] = min(seconds, best[label].get(n, seconds))
    per = {label: (b[lengths[1]] - b[lengths[0]]) / (lengths[1] - lengths[0])
           for label, b in best.items()}
    line = (f"T: {per['T'] * 1e6:.2f} us of CPU time per traced instruction (a T command line, "
            f"the trace and both register displays; best of {args.repeat})")
    if args.against:
        line += f"; before {per['before'] * 1e6:.2f} us"
    print(line)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--against", metavar="DIR",
                        help="the bin folder of another build to run side by side")
    parser.add_argument("--extended", action="store_true",
                        help="also the extended mode: history off, breakpoints, history on")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--shape", action="append", choices=list(SHAPES) + ["trace"])
    parser.add_argument("--check-only", action="store_true",
                        help="run each shape once, check it against the bare interpreter and "
                             "time nothing but T, once")
    args = parser.parse_args()
    if args.check_only:
        args.repeat = 1
    bin_dir = pathlib.Path(args.bin_dir)
    trace = args.shape is None or "trace" in args.shape
    if args.shape:
        args.shape = [s for s in args.shape if s != "trace"]
        if not args.shape and trace:
            args.shape = []
    with tempfile.TemporaryDirectory(prefix="vexdb-bench-") as folder:
        os.chmod(folder, 0o700)
        scratch = pathlib.Path(folder)
        env = dict(os.environ, XDG_RUNTIME_DIR=folder)
        status = 0
        if args.shape is None or args.shape:
            status = bench_shapes(args, bin_dir, scratch, env)
        if status == 0 and args.extended:
            status = bench_extended(args, bin_dir, scratch, env)
        if status == 0 and trace:
            status = bench_trace(args, bin_dir, scratch, env)
    return status


if __name__ == "__main__":
    sys.exit(main())
