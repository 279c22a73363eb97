#!/usr/bin/env python3
"""What a run of lane_split and of lane_join costs, against plain programs that do the same
work or none, and against srec_cat. Run by bench/run.sh, which builds everything it times.

    bench.py BUILD_DIR WORK_DIR [--quick]     (--quick: few rounds, to try the script itself)

Each comparison times its commands side by side: one run of each in turn, again and again, so
that the machine's drift hits every side alike. Wall time is taken around each run and CPU time
(user and system) from the kernel's account of the finished child; peak memory with GNU time. A ratio is
the median over the rounds of the ratio within each round; its spread is the 95 % interval of
that median over resamples of the rounds (bootstrap). Rounds are added until the interval lies on one side of the target, up to a
limit; a row whose interval still holds its target says so.
"""

import os
import platform
import random
import re
import statistics
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
QUICK = "--quick" in sys.argv[3:]
TOOL = os.path.join(BUILD, "lane_split")
JOIN = os.path.join(BUILD, "lane_join")
BASELINE = os.path.join(BUILD, "bench_baseline")
NOTHING = os.path.join(BUILD, "bench_nothing")
FLOOR = os.path.join(BUILD, "bench_floor")
PROTOCOL = os.path.join(BUILD, "bench_protocol")
WORDS = 1021


NULL = os.open(os.devnull, os.O_RDWR)
SPAWN_IO = [(os.POSIX_SPAWN_DUP2, NULL, fd) for fd in (0, 1, 2)]


def run_once(command, cwd):
    """Runs `command` in `cwd` with its output discarded: (wall s, CPU s)."""
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ, file_actions=SPAWN_IO)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(here)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(command)} in {cwd} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kib(command, cwd):
    """The median peak resident memory of five runs, in KiB, as GNU time tells it: a child's
    peak counts its parent's memory up to the exec, so it is measured from a small parent. Most of
    a static program's peak is its code, which the kernel maps 64 KiB at a time, so a run may take
    128 KiB more or less than the next: the median of five settles it."""
    peaks = []
    for _ in range(5):
        err = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
        peaks.append(int(err.split()[-1]))
    return statistics.median(peaks)


def interval(ratios, reps=2000):
    """The 95 % bootstrap interval of the median of `ratios`."""
    rng = random.Random(1021)
    medians = sorted(statistics.median(rng.choices(ratios, k=len(ratios))) for _ in range(reps))
    return medians[int(0.025 * reps)], medians[int(0.975 * reps)]


class Sides:
    """The runs of some commands, timed side by side."""

    def __init__(self, commands):
        self.commands = commands  # name: (argv, cwd)
        self.wall = {name: [] for name in commands}
        self.cpu = {name: [] for name in commands}

    def rounds(self, count):
        for _ in range(count):
            for name, (argv, cwd) in self.commands.items():
                wall, cpu = run_once(argv, cwd)
                self.wall[name].append(wall)
                self.cpu[name].append(cpu)

    def ratio(self, what, a, b):
        """The median over the rounds of a's time over b's in the same round, and its interval:
        pairs taken side by side cancel the drift that both sides of a round share."""
        times = getattr(self, what)
        ratios = [x / y for x, y in zip(times[a], times[b])]
        return statistics.median(ratios), interval(ratios)


ROWS = []


def row(what, value, spread, target, met):
    ROWS.append((what, value, spread, target, met))


def ratio_row(sides, what, a, b, limit, at_most, label, batch, max_rounds):
    """Adds rounds until the ratio's interval lies on one side of `limit`, then a row for it."""
    while True:
        value, (low, high) = sides.ratio(what, a, b)
        settled = high <= limit or low > limit if at_most else low >= limit or high < limit
        if settled or len(sides.wall[a]) >= max_rounds:
            break
        sides.rounds(batch)
    met = value <= limit if at_most else value >= limit
    if not settled:
        met = None
    row(label, f"{value:.2f}", f"{low:.2f}-{high:.2f}, {len(sides.wall[a])} rounds",
        ("<= " if at_most else ">= ") + f"{limit:g}", met)


def reference_row(sides, a, b, label):
    """A row for the wall time ratio of a to b, with no target."""
    value, (low, high) = sides.ratio("wall", a, b)
    row(label, f"{value:.2f}", f"{low:.2f}-{high:.2f}, {len(sides.wall[a])} rounds", "for reference", True)


def make_word_images():
    rng = random.Random(WORDS)
    words = ["%08x" % rng.getrandbits(32) for _ in range(WORDS)]
    for name in ("split", "baseline", "floor", "protocol", "large"):
        os.makedirs(os.path.join(WORK, name), exist_ok=True)
    image = "v2.0 raw\n" + "".join(w + "\n" for w in words)
    for name in ("split", "baseline", "floor", "protocol"):
        with open(os.path.join(WORK, name, "data.hex"), "w") as f:
            f.write(image)
    # 1 GiB: the same words, a word more, comment lines past the start that lane_split reads to
    # tell a word image's form (16 KiB), and then a hole in a sparse file, a line of NULs that no
    # run reads (a NUL in the start would make the file binary data).
    large = os.path.join(WORK, "large", "data.hex")
    with open(large, "w") as f:
        f.write(image + "ffffffff\n" + ("#" * 63 + "\n") * 500)
    os.truncate(large, 1 << 30)
    with open(os.path.join(WORK, "split", "words.vmem"), "w") as f:
        f.write("".join(w + "\n" for w in words))


def addressed(cells, width):
    """Cells in the layout of Logisim-evolution's "v3.0 hex words addressed" writer."""
    lines = ["v3.0 hex words addressed\n"]
    digits = cells.hex()
    for start in range(0, len(cells), 16):
        values = " ".join(digits[2 * n : 2 * n + 2] for n in range(start, min(start + 16, len(cells))))
        lines.append(f"{start:0{width}x}: {values}\n")
    return "".join(lines).encode()


def raw(cells):
    """Cells one a line after "v2.0 raw", as lane_split writes them."""
    digits = cells.hex().encode()
    body = bytearray(len(cells) * 3)
    body[0::3], body[1::3], body[2::3] = digits[0::2], digits[1::2], b"\n" * len(cells)
    return b"v2.0 raw\n" + bytes(body)


def make_lane_images():
    rng = random.Random(1 << 24)
    for name in ("join24", "join24v3", "join1021", "unsplit"):
        os.makedirs(os.path.join(WORK, name), exist_ok=True)
    for k in range(1, 5):
        cells = rng.randbytes(1 << 24)
        with open(os.path.join(WORK, "join24", f"data{k}.hex"), "wb") as f:
            f.write(raw(cells))
        with open(os.path.join(WORK, "join24v3", f"data{k}.hex"), "wb") as f:
            f.write(addressed(cells, 6))
        with open(os.path.join(WORK, "join1021", f"data{k}.hex"), "wb") as f:
            f.write(raw(cells[:WORDS]))
        with open(os.path.join(WORK, "unsplit", f"lane{k}.bin"), "wb") as f:
            f.write(cells[: 1 << 16])
        subprocess.run(["srec_cat", f"lane{k}.bin", "-binary", "-o", f"data{k}.hex", "-logisim"],
                       cwd=os.path.join(WORK, "unsplit"), check=True)


def instructions(argv, cwd):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(re.search(r"refs:\s+([\d,]+)", out).group(1).replace(",", ""))


def versions():
    def first_line(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0]
        except (OSError, IndexError):
            return "not found"

    cpu = "unknown"
    if os.path.exists("/proc/cpuinfo"):
        cpu = re.search(r"model name\s*:\s*(.*)", open("/proc/cpuinfo").read()).group(1)
    cache = dict(re.findall(r"^(CMAKE_CXX_COMPILER|CMAKE_C_COMPILER|CMAKE_BUILD_TYPE):\w+=(.*)$",
                            open(os.path.join(BUILD, "CMakeCache.txt")).read(), re.M))
    return [
        ("CPU", f"{cpu}, {os.cpu_count()} cores"),
        ("compilers", f"{first_line([cache['CMAKE_CXX_COMPILER'], '--version'])} (C++ and C, "
                      f"{cache['CMAKE_BUILD_TYPE']} flags, static)"),
        ("C library", first_line(["ldd", "--version"])),
        ("srec_cat", first_line(["srec_cat", "-version"])),
        ("timing", f"Python {platform.python_version()}, os.wait4"),
    ]


def main():
    batch, small_max, big_max = (20, 200, 6) if QUICK else (200, 4000, 200)
    # Every ratio is a median over at least 100 paired rounds (a few in a --quick run).
    least = 4 if QUICK else 100
    # The images are made by a process of their own, so that this one stays small and quick to
    # start the commands from.
    subprocess.run([sys.executable, __file__, BUILD, WORK, "--make"], check=True)
    split_dir, base_dir = os.path.join(WORK, "split"), os.path.join(WORK, "baseline")
    ms = lambda s: f"{s * 1000:.3f} ms"

    # lane_split against the plain C split, the least split and the no-op, side by side.
    commands = {"lane_split": ([TOOL], split_dir), "baseline": ([BASELINE], base_dir),
                "floor": ([FLOOR], os.path.join(WORK, "floor")), "start-up": ([TOOL, "--version"], split_dir),
                "nothing": ([NOTHING], base_dir)}
    if os.path.exists(PROTOCOL):  # built on Linux only
        commands["protocol"] = ([PROTOCOL], os.path.join(WORK, "protocol"))
    sides = Sides(commands)
    sides.rounds(batch)
    ratio_row(sides, "wall", "lane_split", "baseline", 1.0, True, "lane_split / plain C split, wall time", batch,
              small_max)
    ratio_row(sides, "cpu", "lane_split", "baseline", 1.0, True, "lane_split / plain C split, CPU time", batch,
              small_max)
    ratio_row(sides, "wall", "lane_split", "floor", 1.15, True, "lane_split / the least split (bench/floor.c), wall",
              batch, small_max)
    reference_row(sides, "lane_split", "nothing", "lane_split / a static program that does nothing, wall")
    # What any program that writes four files pays: the least split's system calls, no checks.
    reference_row(sides, "floor", "nothing",
                  "the least split (bench/floor.c) / a static program that does nothing, wall")
    # What lane_split's way of replacing the lanes pays: its system calls alone, on Linux.
    if "protocol" in sides.commands:
        reference_row(sides, "protocol", "floor",
                      "lane_split's system calls alone (bench/protocol.c) / the least split, wall")
        reference_row(sides, "lane_split", "protocol", "lane_split / its system calls alone, wall")
    # lane_split's own start-up: a larger program than the no-op, that reads its arguments.
    reference_row(sides, "start-up", "nothing",
                  "lane_split --version / a static program that does nothing, wall")
    med = {what: {n: statistics.median(v) for n, v in getattr(sides, what).items()} for what in ("wall", "cpu")}
    row("start-up floor: a static program that does nothing, wall / CPU time",
        f"{ms(med['wall']['nothing'])} / {ms(med['cpu']['nothing'])}", "", "for reference", True)
    row("lane_split above the floor, wall / CPU time",
        f"{ms(med['wall']['lane_split'] - med['wall']['nothing'])} / "
        f"{ms(med['cpu']['lane_split'] - med['cpu']['nothing'])}",
        f"plain C split {ms(med['wall']['baseline'] - med['wall']['nothing'])} / "
        f"{ms(med['cpu']['baseline'] - med['cpu']['nothing'])}", "for reference", True)
    tool_peak, base_peak = peak_kib([TOOL], split_dir), peak_kib([BASELINE], base_dir)
    row("lane_split - plain C split, peak memory", f"{tool_peak - base_peak:+.0f} KiB",
        f"{tool_peak:.0f} against {base_peak:.0f} KiB", "<= 256 KiB", tool_peak - base_peak <= 256)
    tool_ir, base_ir = instructions([TOOL], split_dir), instructions([BASELINE], base_dir)
    row("lane_split / plain C split, instructions", f"{tool_ir / base_ir:.2f}", f"{tool_ir:,} against {base_ir:,}",
        "<= 1", tool_ir <= base_ir)

    # lane_split against four srec_cat runs making the same lanes.
    srec = {"lane_split": ([TOOL], split_dir)}
    for k in range(4):
        srec[f"srec_cat {k}"] = (["srec_cat", "words.vmem", "-vmem", "-split", "4", str(k), "1", "-o",
                                  f"s{k + 1}.hex", "-logisim"], split_dir)
    srec_sides = Sides(srec)
    srec_sides.rounds(least)
    srec_times = [sum(t) for t in zip(*(srec_sides.wall[f"srec_cat {k}"] for k in range(4)))]
    srec_sides.wall["four srec_cat"] = srec_times
    ratio_row(srec_sides, "wall", "four srec_cat", "lane_split", 8, False, "four srec_cat runs / lane_split, wall",
              0, 0)

    # The 1 GiB word image costs no more than the small one.
    size_sides = Sides({"1 GiB": ([TOOL], os.path.join(WORK, "large")), "1021 words": ([TOOL], split_dir)})
    size_sides.rounds(batch)
    ratio_row(size_sides, "wall", "1 GiB", "1021 words", 1.25, True, "lane_split on 1 GiB / on 1021 words, wall",
              batch, small_max)

    # lane_join on four lanes of 2^24 cells, in each form, against reading them once.
    lanes = [f"data{k}.hex" for k in range(1, 5)]
    raw_dir, v3_dir = os.path.join(WORK, "join24"), os.path.join(WORK, "join24v3")
    join_sides = Sides({"raw": ([JOIN], raw_dir), "wc raw": (["wc", "-l"] + lanes, raw_dir),
                        "addressed": ([JOIN], v3_dir), "wc addressed": (["wc", "-l"] + lanes, v3_dir)})
    join_sides.rounds(least)
    ratio_row(join_sides, "wall", "raw", "wc raw", 2, True, "lane_join / wc -l, 4 x 2^24 cells, v2.0 raw", 10,
              big_max)
    ratio_row(join_sides, "wall", "addressed", "wc addressed", 2, True,
              "lane_join / wc -l, 4 x 2^24 cells, v3.0 hex words addressed", 10, big_max)
    ratio_row(join_sides, "wall", "addressed", "raw", 1.25, True, "lane_join, v3.0 hex words addressed / v2.0 raw",
              10, big_max)
    # lane_join keeps the cells, a byte each, until all four lanes are read.
    peak24, peak_small = peak_kib([JOIN], raw_dir), peak_kib([JOIN], os.path.join(WORK, "join1021"))
    row("lane_join peak memory, four lanes of 2^24 cells", f"{peak24:.0f} KiB", "the cells take 65536 KiB",
        "<= 69632 KiB", peak24 <= 69632)
    row("lane_join peak memory, four lanes of 1021 cells", f"{peak_small:.0f} KiB", "", "<= 2048 KiB",
        peak_small <= 2048)

    # lane_join against srec_cat -unsplit on lanes that srec_cat wrote.
    unsplit = []
    for k in range(4):
        unsplit += [f"data{k + 1}.hex", "-logisim", "-unsplit", "4", str(k), "1"]
    where = os.path.join(WORK, "unsplit")
    unsplit_sides = Sides({"srec_cat": (["srec_cat"] + unsplit + ["-o", "-", "-vmem", "32"], where),
                           "lane_join": ([JOIN], where)})
    unsplit_sides.rounds(least)
    ratio_row(unsplit_sides, "wall", "srec_cat", "lane_join", 10, False,
              "srec_cat -unsplit / lane_join, 4 x 65536 cells", least, small_max // 4)

    print("| comparison | result | 95 % interval or detail | target | |")
    print("|---|---|---|---|---|")
    for what, value, spread, target, met in ROWS:
        verdict = "met" if met else "unsettled" if met is None else "MISSED"
        print(f"| {what} | {value} | {spread} | {target} | {verdict if target != 'for reference' else ''} |")
    print()
    print(f"lane_split {ms(med['wall']['lane_split'])}, plain C split {ms(med['wall']['baseline'])}, "
          f"least split {ms(med['wall']['floor'])}, no-op {ms(med['wall']['nothing'])} (median wall); "
          f"{len(sides.wall['lane_split'])} rounds")
    for name, value in versions():
        print(f"{name}: {value}")


if __name__ == "__main__":
    if "--make" in sys.argv[3:]:
        make_word_images()
        make_lane_images()
    else:
        main()
