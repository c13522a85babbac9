"""When to release the GIL: Python threads, each blending into its own arrays, against one thread
doing all their calls in turn, with the GIL always kept, always released and by the default
threshold; as throughput ratios measured in this one process, written into its table
in docs/performance.md.

    python bench/gil_bench.py [--rounds N] [--budget S] [--only blit|points]
                              [--doc docs/performance.md | --no-doc]

- blit: N pairs of w x h arrays (32x32 ... 2048x2048), `blendmix.blit(dst_i, src_i)` looped by
  thread i, against one thread looping over the N pairs in turn (the same memory, so the same
  cache misses);
- points: N arrays of 2048x2048, each with its own batch of random points (100 ... 100,000,
  one colour a point) looped by thread i, against one thread doing the N batches in turn.

Every ratio is throughput of N threads / throughput of one thread with the GIL kept (the fastest
one thread can do), so above 1 the threads gain and below 1 they lose. The contenders take turns
in every round; the figure is the median of the rounds. From the table come the crossover (the
smallest size from which releasing is never worse than keeping, for 4 and for 8 threads) and the
threshold it implies, and what a point is worth in bytes of blit.

The machine is shared and noisy: compare ratios, not times; run under `taskset -c 0,1` to see a
machine of two CPUs.
"""
import argparse
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import threading
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no idle BLAS threads beside ours

import numpy as np  # noqa: E402

import blendmix  # noqa: E402
from blendmix import _blendmix  # noqa: E402
from doc_tables import PERFORMANCE, rewrite  # noqa: E402

BEGIN, END = "<!-- gil_bench: begin -->", "<!-- gil_bench: end -->"
SIZES = [32, 64, 128, 256, 384, 512, 768, 1024, 2048]
BATCHES = [100, 300, 1000, 3000, 10_000, 30_000, 100_000]
COUNTS = (4, 8)
POINTS_SIDE = 2048
KEEP, RELEASE = 1 << 62, 0


def default_threshold():
    old = _blendmix._set_unlocked_bytes(0)
    _blendmix._set_unlocked_bytes(old)
    return old


def throughput(fn, shares, calls):
    """Calls per second of one thread per share, each making `calls` calls of fn on each of its
    share's argument tuples in turn, all starting together."""
    start = threading.Barrier(len(shares) + 1)

    def work(share):
        for args in share:  # untimed: the thread's CPU awake and its memory in place
            fn(*args)
        start.wait()
        for _ in range(calls):
            for args in share:
                fn(*args)

    workers = [threading.Thread(target=work, args=(share,)) for share in shares]
    for t in workers:
        t.start()
    start.wait()
    t0 = time.perf_counter()
    for t in workers:
        t.join()
    return calls * sum(map(len, shares)) / (time.perf_counter() - t0)


def measure(fn, items, rounds, budget, thresholds):
    """{(count, name): median ratio} for each count in COUNTS and each threshold (name ->
    bytes), and one thread's seconds per call with the GIL kept."""
    _blendmix._set_unlocked_bytes(KEEP)
    fn(*items[0])
    t0 = time.perf_counter()
    fn(*items[0])
    per_call = time.perf_counter() - t0
    ratios = {}
    singles = []
    old = _blendmix._set_unlocked_bytes(KEEP)
    try:
        for _ in range(rounds):
            for count in COUNTS:
                mine = items[:count]
                calls = max(3, int(budget / max(per_call * count, 1e-9)))
                _blendmix._set_unlocked_bytes(KEEP)
                one = throughput(fn, [mine], calls)
                singles.append(1 / one)
                for name, bytes_ in thresholds.items():
                    _blendmix._set_unlocked_bytes(bytes_)
                    many = throughput(fn, [[pair] for pair in mine], calls)
                    ratios.setdefault((count, name), []).append(many / one)
            per_call = statistics.median(singles)
    finally:
        _blendmix._set_unlocked_bytes(old)
    return {k: statistics.median(v) for k, v in ratios.items()}, statistics.median(singles)


def bench_blit(rng, rounds, budget, thresholds):
    rows = {}
    for side in SIZES:
        items = [(rng.integers(0, 256, (side, side, 4), np.uint8),
                  rng.integers(0, 256, (side, side, 4), np.uint8)) for _ in range(max(COUNTS))]
        rows[side] = measure(blendmix.blit, items, rounds, budget, thresholds)
        print("blit %dx%d: %s" % (side, side, line(rows[side])), flush=True)
    return rows


def bench_points(rng, rounds, budget, thresholds):
    dsts = [rng.integers(0, 256, (POINTS_SIDE, POINTS_SIDE, 4), np.uint8)
            for _ in range(max(COUNTS))]
    rows = {}
    for n in BATCHES:
        items = [(d, rng.integers(0, POINTS_SIDE, (n, 2), np.int32),
                  rng.integers(0, 2**32, n, np.uint32)) for d in dsts]
        rows[n] = measure(blendmix.points, items, rounds, budget, thresholds)
        print("points %d: %s" % (n, line(rows[n])), flush=True)
    return rows


def line(row):
    ratios, per_call = row
    return "%s; one call %.1f us" % (
        ", ".join("%d %s %.2f" % (c, n, r) for (c, n), r in ratios.items()), per_call * 1e6)


def crossover(rows, names=("keep", "release")):
    """The smallest key from which, for every key at or above it and for every count,
    releasing gives no less throughput than keeping (None when the largest does not)."""
    keys = sorted(rows)
    best = None
    for k in reversed(keys):
        ratios = rows[k][0]
        if all(ratios[(c, names[1])] >= ratios[(c, names[0])] for c in COUNTS):
            best = k
        else:
            break
    return best


def fmt(x):
    return "%.2f" % x


def table(rows, label, thresholds):
    names = list(thresholds)
    heads = ["%d threads, %s" % (c, n) for c in COUNTS for n in names]
    width = max(len(label), *map(len, rows))
    lines = ["| %s | one call | %s |" % (label.ljust(width), " | ".join(heads)),
             "|%s|---------:|%s|" % ("-" * (width + 2),
                                     "|".join("-" * (len(h) + 1) + ":" for h in heads))]
    for key, (ratios, per_call) in rows.items():
        cells = [fmt(ratios[(c, n)]).rjust(len(h))
                 for h, (c, n) in zip(heads, [(c, n) for c in COUNTS for n in names])]
        lines.append("| %s | %8s | %s |" % (key.ljust(width), "%.0f us" % (per_call * 1e6)
                                            if per_call >= 1e-4 else "%.1f us" % (per_call * 1e6),
                                            " | ".join(cells)))
    return "\n".join(lines)


def cpu_name():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for text in out.splitlines():
            if text.startswith("Model name:"):
                return text.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--budget", type=float, default=0.05,
                        help="seconds of one thread's work in each timed run")
    parser.add_argument("--only", choices=["blit", "points"])
    parser.add_argument("--doc", default=str(PERFORMANCE), help="file whose table to rewrite")
    parser.add_argument("--no-doc", action="store_true", help="print only")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    default = default_threshold()
    thresholds = {"keep": KEEP, "release": RELEASE, "default": default}
    blocks = []
    notes = []
    blit_rows = point_rows = None
    if args.only in (None, "blit"):
        blit_rows = bench_blit(rng, args.rounds, args.budget, thresholds)
        side = crossover(blit_rows)
        notes.append("blit: releasing is never worse than keeping from %s on, a threshold of %s "
                     "bytes" % (("%dx%d" % (side, side), 4 * side * side) if side else
                                ("no size measured", "more than %d" % (4 * SIZES[-1] ** 2))))
        blocks.append(table({"%dx%d" % (s, s): r for s, r in blit_rows.items()}, "blit",
                            thresholds))
    if args.only in (None, "points"):
        point_rows = bench_points(rng, args.rounds, args.budget, thresholds)
        n = crossover(point_rows)
        notes.append("points: releasing is never worse than keeping from %s points on"
                     % ("{:,}".format(n) if n else "no batch measured"))
        blocks.append(table({"{:,} points".format(n): r for n, r in point_rows.items()},
                            "points into %dx%d" % (POINTS_SIDE, POINTS_SIDE), thresholds))
    if blit_rows and point_rows:
        # A point is worth the bytes of blit that take one thread as long, both taken at the
        # sizes where the threshold falls (a blit's per-call overhead left out by the slope).
        (_, t_small), (_, t_large) = blit_rows[256], blit_rows[512]
        per_byte = (t_large - t_small) / (4 * (512 * 512 - 256 * 256))
        (_, p_small), (_, p_large) = point_rows[1000], point_rows[10_000]
        per_point = (p_large - p_small) / 9000
        notes.append("a random point into %dx%d costs one thread %.1f ns, a byte of blit "
                     "%.3f ns: a point is worth %.0f bytes"
                     % (POINTS_SIDE, POINTS_SIDE, per_point * 1e9, per_byte * 1e9,
                        per_point / per_byte))
    caption = ("Measured on %s, nproc %d (CPUs this process may use: %d), Python %s, switch "
               "interval %g ms, default threshold %d bytes; %s."
               % (cpu_name(), os.cpu_count(), len(os.sched_getaffinity(0)),
                  platform.python_version(), 1000 * sys.getswitchinterval(),
                  default, "; ".join(notes)))
    text = "\n\n".join(blocks + [caption])
    print(text)
    if not args.no_doc:
        rewrite(pathlib.Path(args.doc), BEGIN, END, text)


if __name__ == "__main__":
    main()
