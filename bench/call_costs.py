"""What a call costs beyond its pixels, as ratios of median times measured in this one process
(lower is faster), written into the README's table of them:

    pip install ".[bench]"
    python bench/call_costs.py [--repeats N] [--doc README.md | --no-doc]

- one pixel a call from Python: _dotmix.dotmix_add (a surface and three pointer objects of the
  companion) and a 1x1 _rectmix.rectmix_add against pygame-ce's Surface.set_at and numpy's
  a[y, x] = v, each timed as the statement a Python loop runs, the empty loop's time taken off;
- explicit threads= against threads=1: blit at 32x32 to 3840x2160 and blits of many sprites onto
  1920x1080, for every thread count of the threads tables (1, 2, 4, 8, 12 and every CPU); the
  largest ratio over the counts, and threads=8's, of each case;
- threads="auto" in place at 1920x1080 and 3840x2160, cache-warm, against the all-core stream
  limit of bench/stream_limit.cpp on the same memory;
- points (100,000, every pixel hit twice) given numpy's default integers: int64 positions, and
  int64 positions and colours, against int32 positions and uint32 colours.
The machine is shared and noisy: the calls take turns in every round; compare ratios, not times.
"""
import argparse
import os
import pathlib
import platform
import statistics
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no idle BLAS threads spinning beside us

import numpy as np  # noqa: E402
import pygame  # noqa: E402

import _dotmix  # noqa: E402
import _rectmix  # noqa: E402
import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from blendmix_bench import (bench_large_threads, loadavg, per_call,  # noqa: E402
                            thread_counts)
from blit_bench import cpu_name  # noqa: E402
from doc_tables import rewrite  # noqa: E402

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
BEGIN, END = "<!-- call_costs: begin -->", "<!-- call_costs: end -->"
W, H = 1920, 1080

PIXEL_SETUP = """
pg = pygame.Surface((64, 64), pygame.SRCALPHA, 32)
colour = (10, 20, 30, 40)
arr = np.zeros((64, 64), dtype=np.uint32)
value = np.uint32(0x28141E0A)
s = sdlsurface.Surface(64, 64)
c, x, y = sdlsurface.Uint32(0x28141E0A), sdlsurface.Sint16(5), sdlsurface.Sint16(7)
add = _dotmix.dotmix_add
one, at = sdlsurface.Surface(1, 1), sdlsurface.Rect(5, 7)
blit = _rectmix.rectmix_add
"""
STATEMENTS = {"empty loop": "pass", "pygame set_at": "pg.set_at((5, 7), colour)",
              "numpy item": "arr[7, 5] = value", "dotmix_add": "add(s, c, x, y)",
              "rectmix_add 1x1": "blit(one, None, s, at)"}


def statement_times(repeats, loops=20000):
    """Seconds per statement of STATEMENTS, each run `loops` times by a Python loop in a
    function of its own (its names global, as in a module), the empty loop's time taken off;
    the median of `repeats` rounds, the statements taking turns."""
    names = dict(np=np, pygame=pygame, sdlsurface=sdlsurface, _dotmix=_dotmix, _rectmix=_rectmix)
    exec(PIXEL_SETUP, names)
    loops_of = {}
    for label, statement in STATEMENTS.items():
        exec("def run(n):\n    for _ in range(n):\n        %s\n" % statement, names)
        loops_of[label] = names.pop("run")
    times = {label: [] for label in STATEMENTS}
    order = list(loops_of.items())
    for round_ in range(repeats):
        for label, run in order if round_ % 2 == 0 else order[::-1]:
            run(loops // 10)
            t0 = time.perf_counter()
            run(loops)
            times[label].append((time.perf_counter() - t0) / loops)
    empty = statistics.median(times.pop("empty loop"))
    return {label: statistics.median(ts) - empty for label, ts in times.items()}


def explicit_threads(rng, repeats, counts):
    """For each case, the ratio of every threads=N (and "auto") to threads=1."""
    cases = {}
    for w, h in [(32, 32), (256, 256), (500, 500), (1024, 1024), (W, H), (3840, 2160)]:
        a = rng.integers(0, 256, (h, w, 4), np.uint8)
        b = rng.integers(0, 256, (h, w, 4), np.uint8)
        cases["blit %dx%d" % (w, h)] = (lambda a, b: lambda t: blendmix.blit(a, b, threads=t))(a, b)
    for n, size in [(1000, 16), (3000, 64), (300, 256)]:
        screen = rng.integers(0, 256, (H, W, 4), np.uint8)
        sprite = rng.integers(0, 64, (size, size, 4), np.uint8)
        pos = np.stack([rng.integers(-size, W, n), rng.integers(-size, H, n)], 1).astype(np.int32)
        cases["blits of %d sprites %dx%d" % (n, size, size)] = (
            lambda screen, sprite, pos: lambda t: blendmix.blits(screen, sprite, pos, threads=t))(
                screen, sprite, pos)
    out = {}
    for label, call in cases.items():
        # threads=1 given as a keyword too: a keyword costs the call a few nanoseconds.
        fns = {t: (lambda t: lambda: call(t))(t) for t in counts + ["auto"]}
        t = per_call(fns, repeats, budget=0.03, warmup=0.01)
        out[label] = {k: v / t[1] for k, v in t.items() if k != 1}
        print(label, {k: round(v, 3) for k, v in out[label].items()}, flush=True)
    return out


def int64_points(rng, repeats):
    image = rng.integers(0, 256, (H, W, 4), np.uint8)
    half = np.stack([rng.integers(0, W, 50_000), rng.integers(0, H, 50_000)], 1)
    points = np.concatenate([half, half[::-1]]).astype(np.int32)
    colours = rng.integers(0, 2**32, len(points), dtype=np.uint32)
    p64, c64 = points.astype(np.int64), colours.astype(np.int64)
    expect, got = image.copy(), image.copy()
    blendmix.points(expect, points, colours)
    blendmix.points(got, p64, c64)
    assert (got == expect).all()
    return per_call({"int32": lambda: blendmix.points(image, points, colours),
                     "int64 positions": lambda: blendmix.points(image, p64, colours),
                     "int64 positions and colours": lambda: blendmix.points(image, p64, c64)},
                    repeats, budget=0.05)


def fmt(x):
    return "%.2f" % x


def report(rng, repeats):
    load = [loadavg()]
    pixel = statement_times(repeats)
    load.append(loadavg())
    counts = thread_counts()
    explicit = explicit_threads(rng, repeats, counts)
    load.append(loadavg())
    auto = {}
    for w, h in [(W, H), (3840, 2160)]:
        t = bench_large_threads(repeats, w, h, False, [counts[-1]])
        auto["%dx%d" % (w, h)] = t
        load.append(loadavg())
    points = int64_points(rng, repeats)
    load.append(loadavg())

    rows = [("`dotmix_add` / pygame `Surface.set_at`", pixel["dotmix_add"] / pixel["pygame set_at"],
             "0.5"),
            ("`dotmix_add` / numpy `a[y, x] = v`", pixel["dotmix_add"] / pixel["numpy item"], "1.0"),
            ("1x1 `rectmix_add` / pygame `Surface.set_at`",
             pixel["rectmix_add 1x1"] / pixel["pygame set_at"], ""),
            ("1x1 `rectmix_add` / numpy `a[y, x] = v`",
             pixel["rectmix_add 1x1"] / pixel["numpy item"], "")]
    for label, ratios in explicit.items():
        worst = max(ratios, key=lambda k: -1 if k == "auto" else ratios[k])
        rows.append(("%s: slowest explicit `threads=` (%s) / `threads=1`" % (label, worst),
                     ratios[worst], "1.05"))
    rows.append(("blits of 1000 sprites 16x16: `threads=8` / `threads=1`",
                 explicit["blits of 1000 sprites 16x16"][8], "1.05"))
    for where, t in auto.items():
        rows.append(('%s in place, warm: `threads="auto"` / all-core stream' % where,
                     t['threads="auto"'] / t["all-core stream"], "1.15" if where == "1920x1080" else ""))
    rows.append(("`points`, int64 positions / int32", points["int64 positions"] / points["int32"], ""))
    rows.append(("`points`, int64 positions and colours / int32 and uint32",
                 points["int64 positions and colours"] / points["int32"], "1.1"))
    width = max(len(r[0]) for r in rows)
    lines = ["| %s | ratio | bar |" % "per call".ljust(width), "|%s|------:|----:|" % ("-" * (width + 2))]
    lines += ["| %s | %5s | %3s |" % (label.ljust(width), fmt(v), bar) for label, v, bar in rows]
    times = ["%s %.0f ns" % (k, v * 1e9) for k, v in pixel.items()]
    times += ["%s: stream %.0f us, auto %.0f us" % (k, t["all-core stream"] * 1e6,
                                                   t['threads="auto"'] * 1e6) for k, t in auto.items()]
    times += ["points %s %.0f us" % (k, v * 1e6) for k, v in points.items()]
    caption = ("Measured on %s (CPUs this process may use: %d), Python %s, pygame-ce %s, numpy %s; "
               "load average (1, 5, 15 min) %s over the run; times: %s." % (
                   cpu_name(), len(os.sched_getaffinity(0)), platform.python_version(), pygame.version.ver,
                   np.__version__, " / ".join(load), "; ".join(times)))
    return "\n".join(lines) + "\n\n" + caption


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--doc", default=str(README), help="file whose table to rewrite")
    parser.add_argument("--no-doc", action="store_true", help="print only")
    args = parser.parse_args()
    text = report(np.random.default_rng(1), args.repeats)
    print(text)
    if not args.no_doc:
        rewrite(pathlib.Path(args.doc), BEGIN, END, text)


if __name__ == "__main__":
    main()
