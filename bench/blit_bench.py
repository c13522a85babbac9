"""Speed of the blend blits and pixel blends against a memory copy and the libraries users would
pick instead, as ratios of median times measured in this one process (lower is faster).

    pip install ".[bench]"
    python bench/blit_bench.py [--repeats N] [--chart bench/blit_bench.png]

A ratio of 1.0 means as fast as the peer; blits against numpy's copyto of the same bytes show
how close they come to memory speed. The machine is shared and noisy: compare ratios, not times.
"""
import argparse
import os
import platform
import statistics
import subprocess
import time

os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import cv2
import numpy as np
import pygame

import _dotmix
import _rectmix
import sdlsurface


SIZES = [(1920, 1080), (500, 500), (256, 256), (32, 32)]
BLITTERS = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract", "rectmix_multiply",
            "rectmix_min", "rectmix_max"]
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
    in every round, so that a slow spell of the shared machine falls on all of them alike."""
    numbers = {name: loop_count(fn, budget) for name, fn in fns.items()}
    times = {name: [] for name in fns}
    for _ in range(repeats):
        for name, fn in fns.items():
            number = numbers[name]
            fn()  # untimed: its memory back in cache after the others ran
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            times[name].append((time.perf_counter() - t0) / number)
    return {name: statistics.median(ts) for name, ts in times.items()}


def random_bytes(rng, n):
    return rng.integers(0, 256, n, dtype=np.uint8)


def surface(w, h, data):
    """A surface holding `data`, and a numpy view (h, w, 4) of its very pixel memory."""
    s = sdlsurface.Surface(w, h)
    s.frombytes(data.tobytes())
    return s, np.asarray(s.view())


def bench_size(w, h, repeats, rng):
    n = 4 * w * h
    a, b = random_bytes(rng, n), random_bytes(rng, n)
    (src, np_src), (dst, np_dst) = surface(w, h, a), surface(w, h, b)
    src.alpha = 200
    # The copy and OpenCV run on the very memory of the two surfaces.
    fns = {"copy": lambda: np.copyto(np_dst, np_src)}
    for name in BLITTERS:
        fns[name] = (lambda fn: lambda: fn(src, None, dst, None))(getattr(_rectmix, name))
    fns["cv2.add"] = lambda: cv2.add(np_dst, np_src, dst=np_dst)
    pg_src = pygame.Surface((w, h), pygame.SRCALPHA, 32)
    pg_src.get_buffer().write(a.tobytes())
    pg_dst = pygame.Surface((w, h), pygame.SRCALPHA, 32)
    pg_dst.get_buffer().write(b.tobytes())
    for _, flag in PYGAME_PEERS:
        fns["pygame " + flag] = (lambda f: lambda: pg_dst.blit(pg_src, (0, 0), special_flags=f))(
            getattr(pygame, flag))
    t = per_call(fns, repeats)
    # OpenCV spreads a large add over threads; the blitters run on the caller's thread alone.
    threads = cv2.getNumThreads()
    cv2.setNumThreads(1)
    t["cv2.add 1 thread"] = per_call({"cv2.add 1 thread": fns["cv2.add"], "copy": fns["copy"]},
                                     repeats)["cv2.add 1 thread"]
    cv2.setNumThreads(threads)
    return t


def bench_pixel(repeats):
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
    args = parser.parse_args()
    rng = np.random.default_rng(1)

    results = {size: bench_size(*size, args.repeats, rng) for size in SIZES}
    pixel = bench_pixel(args.repeats)

    cols = ["%dx%d" % s for s in SIZES]
    rows = []
    for name in BLITTERS:
        rows.append((name + " / copy", [results[s][name] / results[s]["copy"] for s in SIZES]))
    rows.append(("rectmix_add / cv2.add in place",
                 [results[s]["rectmix_add"] / results[s]["cv2.add"] for s in SIZES]))
    rows.append(("rectmix_add / cv2.add, 1 thread",
                 [results[s]["rectmix_add"] / results[s]["cv2.add 1 thread"] for s in SIZES]))
    for ours, flag in PYGAME_PEERS:
        rows.append(("%s / pygame %s" % (ours, flag),
                     [results[s][ours] / results[s]["pygame " + flag] for s in SIZES]))
    rows.append(("copy, microseconds", [results[s]["copy"] * 1e6 for s in SIZES]))

    print("machine: %s; ratios of median times, lower is faster" % cpu_name())
    width = max(len(r[0]) for r in rows)
    print("| %s | %s |" % ("".ljust(width), " | ".join(c.rjust(9) for c in cols)))
    print("|%s|%s|" % ("-" * (width + 2), "|".join(["-" * 10 + ":"] * len(cols))))
    for label, values in rows:
        print("| %s | %s |" % (label.ljust(width), " | ".join(fmt(v).rjust(9) for v in values)))
    print()
    print("| dotmix_add / pygame set_at | %s |" % fmt(pixel["dotmix_add"] / pixel["pygame set_at"]))
    print("| dotmix_add / numpy item assignment | %s |" % fmt(pixel["dotmix_add"] / pixel["numpy item"]))
    print("per call, ns: " + ", ".join("%s %.0f" % (k, v * 1e9) for k, v in pixel.items()))

    chart(rows[:-1], cols, args.chart, cpu_name())
    print("chart:", args.chart)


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
    ax.set_xlabel("time ratio (lower is faster; 1 = as fast as the peer)")
    ax.set_title("blendmix blits against their peers\n%s" % machine, fontsize=10)
    ax.legend(title="size", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
