"""Speed of the blend blits and pixel blends against the memory-stream limit, a memory copy and
the libraries users would pick instead, as ratios of median times (lower is faster).

    pip install ".[bench]"
    python bench/blit_bench.py [--repeats N] [--chart bench/blit_bench.png] [--baseline DIR]

The reference every ratio is read against is the stream limit of one thread: bench/
stream_limit.cpp, built here with the system's c++ for this CPU, reads a source, reads a
destination and writes the destination, as an in-place blit must. It and the peers are
measured in this one process, taking turns. --baseline DIR loads the _rectmix module of another build from
DIR beside this one and adds the ratios of each blitter to its twin there (e.g. the build
before a change). The machine is shared and noisy: compare ratios, not times.
"""
import argparse
import ctypes
import importlib.machinery
import importlib.util
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import cv2
import numpy as np
import pygame

import _dotmix
import _rectmix
import sdlsurface

# The functions' list, shared with the tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from call_tables import BLITTERS  # noqa: E402

SIZES = [(1920, 1080), (500, 500), (256, 256), (32, 32)]
# pygame-ce's flag for the same rule as ours, where it has one.
PYGAME_PEERS = [("rectmix_add", "BLEND_RGBA_ADD"), ("rectmix_min", "BLEND_RGBA_MIN"),
                ("rectmix_multiply", "BLEND_RGBA_MULT")]


def loop_count(fn, budget):
    """Calls of fn() that take about `budget` seconds."""
    fn()
    number = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        elapsed = time.perf_counter() - t0
        if elapsed >= budget / 4 or number >= 1 << 20:
            return max(1, int(number * budget / max(elapsed, 1e-9)))
        number *= 4


def per_call(fns, repeats, budget=0.003):
    """Median seconds per call of each function of `fns` (name -> fn). The functions take turns
    in every round, so that a slow spell of the shared machine falls on all of them alike, in
    the reverse order every other round, so that none always follows the same neighbour (whose
    memory it may find in the cache, or have to fetch again)."""
    numbers = {name: loop_count(fn, budget) for name, fn in fns.items()}
    times = {name: [] for name in fns}
    order = list(fns.items())
    for round_ in range(repeats):
        for name, fn in (order if round_ % 2 == 0 else order[::-1]):
            number = numbers[name]
            fn()  # untimed: its memory back in cache after the others ran
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            times[name].append((time.perf_counter() - t0) / number)
    return {name: statistics.median(ts) for name, ts in times.items()}


def random_bytes(rng, n):
    return rng.integers(0, 256, n, dtype=np.uint8)


def stream_cdll():
    """bench/stream_limit.cpp built for this CPU and loaded (once per process)."""
    global _stream_cdll
    if _stream_cdll is None:
        here = os.path.dirname(os.path.abspath(__file__))
        with tempfile.TemporaryDirectory() as tmp:
            lib = os.path.join(tmp, "stream_limit.so")
            subprocess.run([os.environ.get("CXX", "c++"), "-O3", "-march=native", "-std=c++17",
                            "-pthread", "-shared", "-fPIC", os.path.join(here, "stream_limit.cpp"),
                            "-o", lib], check=True)
            _stream_cdll = ctypes.CDLL(lib)  # stays mapped once loaded
    return _stream_cdll


_stream_cdll = None


def stream_library():
    """The one-thread stream loop: stream_passes(d, s, n, passes)."""
    stream = stream_cdll()
    stream.stream_passes.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                     ctypes.c_int64]
    stream.stream_passes.restype = None
    return stream.stream_passes


def stream_all_library():
    """The all-core stream loop: stream_all(d pointers, s pointers, pairs, n, passes, threads)
    -> seconds of the passes."""
    stream = stream_cdll()
    stream.stream_all.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                  ctypes.c_size_t, ctypes.c_int64, ctypes.c_uint]
    stream.stream_all.restype = ctypes.c_double
    return stream.stream_all


def stream_fns(passes_fn, n):
    """Calls of the stream loop over n bytes: many passes, and none (the call's own cost, taken
    off); their difference over PASSES is one pass."""
    d, s = apart(n, 2048 + 64)
    d[:] = 1
    passes = max(1, (1 << 20) // n)
    # The lambdas hold the arrays, and with them the memory the addresses point into.
    return passes, {"stream": lambda: passes_fn(d.ctypes.data, s.ctypes.data, n, passes),
                    "stream call": lambda: passes_fn(d.ctypes.data, s.ctypes.data, n, 0)}


def apart(n, gap):
    """Two byte arrays of n bytes in one block, the second starting `gap` bytes after the first
    modulo 4 KiB."""
    step = (n + 4095) // 4096 * 4096 + gap
    block = np.zeros(step + n + 64, dtype=np.uint8)
    start = -block.ctypes.data % 64  # both 64-byte aligned when gap is
    return block[start:start + n], block[start + step:start + step + n]


def load_baseline(directory):
    """The _rectmix module of the build in `directory`, loaded beside this one's."""
    for name in os.listdir(directory):
        if name.startswith("_rectmix") and name.endswith(".so"):
            path = os.path.join(directory, name)
            loader = importlib.machinery.ExtensionFileLoader("_rectmix", path)
            spec = importlib.util.spec_from_file_location("_rectmix", path, loader=loader)
            module = importlib.util.module_from_spec(spec)
            loader.exec_module(module)
            assert module.__file__ != _rectmix.__file__
            return module
    sys.exit("no _rectmix*.so in " + directory)


def surface(w, h, data):
    """A surface holding `data`, and a numpy view (h, w, 4) of its very pixel memory."""
    s = sdlsurface.Surface(w, h)
    s.frombytes(data.tobytes())
    return s, np.asarray(s.view())


def bench_size(w, h, repeats, rng, baseline, passes_fn):
    n = 4 * w * h
    a, b = random_bytes(rng, n), random_bytes(rng, n)
    (src, np_src), (dst, np_dst) = surface(w, h, a), surface(w, h, b)
    src.alpha = 200
    # The copy between buffers 2 KiB + 64 bytes apart (modulo 4 KiB): buffers a multiple of
    # 4 KiB apart, as large surfaces are, make glibc's copy 10-20x slower at 256x256.
    copy_from, copy_to = apart(n, 2048 + 64)
    fns = {"copy": lambda: np.copyto(copy_to, copy_from)}
    passes, stream = stream_fns(passes_fn, n)
    fns.update(stream)
    for name in BLITTERS:
        fns[name] = (lambda fn: lambda: fn(src, None, dst, None))(getattr(_rectmix, name))
    # OpenCV runs on the very memory of the two surfaces.
    fns["cv2.add"] = lambda: cv2.add(np_dst, np_src, dst=np_dst)
    pg_src = pygame.Surface((w, h), pygame.SRCALPHA, 32)
    pg_src.get_buffer().write(a.tobytes())
    pg_dst = pygame.Surface((w, h), pygame.SRCALPHA, 32)
    pg_dst.get_buffer().write(b.tobytes())
    for _, flag in PYGAME_PEERS:
        fns["pygame " + flag] = (lambda f: lambda: pg_dst.blit(pg_src, (0, 0), special_flags=f))(
            getattr(pygame, flag))
    t = per_call(fns, repeats)
    t["stream limit"] = (t["stream"] - t["stream call"]) / passes
    # Each blitter against its twin of the other build, the two alone taking turns.
    for name in BLITTERS if baseline else []:
        twins = {module: (lambda fn: lambda: fn(src, None, dst, None))(getattr(module, name))
                 for module in (_rectmix, baseline)}
        pair = per_call(twins, repeats)
        t[name + " / before"] = pair[_rectmix] / pair[baseline]
    # OpenCV spreads a large add over threads; the blitters run on the caller's thread alone.
    threads = cv2.getNumThreads()
    cv2.setNumThreads(1)
    t["cv2.add 1 thread"] = per_call({"cv2.add 1 thread": fns["cv2.add"], "copy": fns["copy"]},
                                     repeats)["cv2.add 1 thread"]
    cv2.setNumThreads(threads)
    return t


def bench_pixel(repeats):
    """One pixel per call from Python: the cost of a call and its arguments."""
    pg = pygame.Surface((64, 64), pygame.SRCALPHA, 32)
    colour = (10, 20, 30, 40)
    arr = np.zeros((64, 64), dtype=np.uint32)
    value = np.uint32(0x28141E0A)
    def numpy_item():
        arr[7, 5] = value

    fns = {"pygame set_at": lambda: pg.set_at((5, 7), colour), "numpy item": numpy_item}
    s = sdlsurface.Surface(64, 64)
    c, x, y = sdlsurface.Uint32(0x28141E0A), sdlsurface.Sint16(5), sdlsurface.Sint16(7)
    add = _dotmix.dotmix_add
    fns["dotmix_add"] = lambda: add(s, c, x, y)
    one, at = sdlsurface.Surface(1, 1), sdlsurface.Rect(5, 7)
    blit = _rectmix.rectmix_add
    fns["rectmix_add 1x1"] = lambda: blit(one, None, s, at)
    return per_call(fns, repeats)


def cpu_name():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def fmt(x):
    return "%.2f" % x


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--chart", default=os.path.join(os.path.dirname(__file__), "blit_bench.png"))
    parser.add_argument("--baseline", metavar="DIR",
                        help="a directory holding another build's _rectmix module to compare with")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    baseline = load_baseline(args.baseline) if args.baseline else None

    passes_fn = stream_library()
    results = {size: bench_size(*size, args.repeats, rng, baseline, passes_fn) for size in SIZES}
    pixel = bench_pixel(args.repeats)

    cols = ["%dx%d" % s for s in SIZES]
    rows = []
    for name in BLITTERS:
        rows.append((name + " / stream limit",
                     [results[s][name] / results[s]["stream limit"] for s in SIZES]))
    rows.append(("copy / stream limit", [results[s]["copy"] / results[s]["stream limit"] for s in SIZES]))
    rows.append(("rectmix_add / copy", [results[s]["rectmix_add"] / results[s]["copy"] for s in SIZES]))
    rows.append(("rectmix_add / cv2.add in place",
                 [results[s]["rectmix_add"] / results[s]["cv2.add"] for s in SIZES]))
    rows.append(("rectmix_add / cv2.add, 1 thread",
                 [results[s]["rectmix_add"] / results[s]["cv2.add 1 thread"] for s in SIZES]))
    for ours, flag in PYGAME_PEERS:
        rows.append(("%s / pygame %s" % (ours, flag),
                     [results[s][ours] / results[s]["pygame " + flag] for s in SIZES]))
    rows.append(("stream limit, microseconds", [results[s]["stream limit"] * 1e6 for s in SIZES]))
    charted = rows[:-1]
    if baseline:
        for name in BLITTERS:
            rows.append((name + " / before", [results[s][name + " / before"] for s in SIZES]))

    print("machine: %s; ratios of median times, lower is faster" % cpu_name())
    table(["in place, whole surface"] + cols, [(label, [fmt(v) for v in values]) for label, values in rows])
    print()
    per_pixel = []
    for ours in ("dotmix_add", "rectmix_add 1x1"):
        for peer, peer_label in (("pygame set_at", "pygame `Surface.set_at`"),
                                 ("numpy item", "numpy `a[y, x] = v`")):
            per_pixel.append(("%s / %s" % (ours, peer_label), [fmt(pixel[ours] / pixel[peer])]))
    table(["one pixel, per call from Python", "ratio"], per_pixel)
    print("per call, ns: " + ", ".join("%s %.0f" % (k, v * 1e9) for k, v in pixel.items()))

    chart(charted, cols, args.chart, cpu_name())
    print("chart:", args.chart)


def table(header, rows):
    """A Markdown table: a label column, then right-aligned columns."""
    width = max(len(header[0]), *(len(r[0]) for r in rows))
    cells = max(9, *(len(h) for h in header[1:]))
    print("| %s | %s |" % (header[0].ljust(width), " | ".join(h.rjust(cells) for h in header[1:])))
    print("|%s|%s|" % ("-" * (width + 2), "|".join(["-" * (cells + 1) + ":"] * (len(header) - 1))))
    for label, values in rows:
        print("| %s | %s |" % (label.ljust(width), " | ".join(v.rjust(cells) for v in values)))


def chart(rows, cols, path, machine):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(9, 7))
    group = len(cols)
    bar = 0.8 / group
    for i, col in enumerate(cols):
        ys = [j + (i - (group - 1) / 2) * bar for j in range(len(rows))]
        ax.barh(ys, [r[1][i] for r in rows], bar, label=col)
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([r[0] for r in rows], fontsize=8)
    ax.invert_yaxis()
    ax.set_xlabel("time ratio (lower is faster; 1 = as fast as the stream limit or the peer)")
    ax.set_title("blendmix blits against their peers\n%s" % machine, fontsize=10)
    ax.legend(title="size", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
