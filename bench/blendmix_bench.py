"""Speed of the blendmix front door against what a user would write instead, as ratios of median
times measured in this one process (lower is faster), written into its tables in
docs/performance.md.

    pip install ".[bench]"
    python bench/blendmix_bench.py [--repeats N] [--only main|threads|light|w3c]
                                   [--peer-venv DIR] [--doc docs/performance.md | --no-doc]

- blits: 1000 sprites of 16x16 onto 1920x1080, against pygame-ce's Surface.fblits with
  BLEND_RGBA_ADD and against a Python loop of _rectmix.rectmix_add;
- points: 100,000 points, every pixel hit twice, against a Python loop of _dotmix.dotmix_add
  and against the fastest of the numpy ways that give the same bytes;
- one 32x32 blit (numpy arrays, pygame-ce and sdlsurface surfaces) against pygame-ce's
  Surface.blit with BLEND_RGBA_ADD, in its usual form (a tuple dest, special_flags= by
  keyword) and its fastest (a Rect dest, the flags by position);
- a game's loop of 2000 single blits of 16-64 px sprites onto the display surface, against
  the same loop of pygame's Surface.blit;
- large blits against rectmix_* on the very same memory;
- threads (tables of their own): blit(..., threads=1, 2, 4, ..., every CPU, "auto") at 1920x1080
  and 3840x2160 in place, cache-warm and cache-cold, against the all-core stream limit of
  bench/stream_limit.cpp (stream_all on the same memory) and against cv2.add(a, b, dst=a) with
  OpenCV's default threads, all taking turns, with the load average of the machine;
  threads="auto" at 500x500 and below against one thread; blits of many sprites shared out by
  bands of rows against one thread; four Python threads each blending its own 1920x1080 pair
  with threads=1, against one thread;
- the W3C modes (screen ... normal): each blit at 1920x1080 on one thread against multiply_255's,
  with the bar each is held to; and screen, overlay and difference at 1920x1080 on opaque pixels
  against their peers (a table of its own): pyblend2d's composition operators on 4 threads (from
  this Python or the separate venv --peer-venv, never a dependency), cv2.absdiff, Pillow's
  ImageChops and the float libraries blend_modes and blendmodes, with how far each one's bytes
  are from blendmix's. A peer that does not import is a row that says so.
The machine is shared and noisy: the peers take turns in every round, compare ratios, not times.
"""
import argparse
import importlib
import os
import pathlib
import platform
import statistics
import threading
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
from blit_bench import cpu_name  # noqa: E402  (the same machine line as the blitters' tables)
from doc_tables import PERFORMANCE, rewrite  # noqa: E402

W, H = 1920, 1080
BEGIN, END = "<!-- blendmix_bench: begin -->", "<!-- blendmix_bench: end -->"
THREADS_BEGIN = "<!-- blendmix_bench threads: begin -->"
LIGHT_BEGIN, LIGHT_END = "<!-- blendmix_bench light: begin -->", "<!-- blendmix_bench light: end -->"
THREADS_END = "<!-- blendmix_bench threads: end -->"
W3C_BEGIN, W3C_END = "<!-- blendmix_bench w3c: begin -->", "<!-- blendmix_bench w3c: end -->"
W3C_OVER_BEGIN = "<!-- blendmix_bench w3c over: begin -->"
W3C_OVER_END = "<!-- blendmix_bench w3c over: end -->"
W3C_PEERS_BEGIN = "<!-- blendmix_bench w3c peers: begin -->"
W3C_PEERS_END = "<!-- blendmix_bench w3c peers: end -->"
COLD_BYTES = 256 << 20  # pairs to cycle through, several times any last-level cache


def per_call(fns, repeats, budget=0.02, settle=0.0, warmup=0.0, timed=None):
    """Median seconds per call of each function (name -> fn); they take turns in every round.
    timed: name -> fn(calls) that makes `calls` calls and returns the seconds they took by its
    own clock (the all-core stream, which leaves out the wake-up of its threads);
    settle: seconds of rest before each turn, for peers whose threads keep spinning after a
    call (OpenCV's spin for about 100 ms and would take the CPUs from the next in turn);
    warmup: seconds of untimed calls then, in which threads that slept get their CPUs back
    (on a virtual machine, idle CPUs take milliseconds to run again)."""
    timed = timed or {}

    def run(name, calls):
        if name in timed:
            return timed[name](calls)
        fn = fns[name]
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        return time.perf_counter() - t0

    names = list(fns) + [name for name in timed if name not in fns]
    numbers = {}
    for name in names:
        run(name, 1)
        numbers[name] = max(1, int(budget / max(run(name, 1), 1e-9)))
    times = {name: [] for name in names}
    for _ in range(repeats):
        for name in names:
            time.sleep(settle)
            run(name, 1)
            until = time.perf_counter() + warmup
            while time.perf_counter() < until:
                run(name, 1)
            times[name].append(run(name, numbers[name]) / numbers[name])
    return {name: statistics.median(ts) for name, ts in times.items()}


def pygame_surface(pixels):
    s = pygame.Surface((pixels.shape[1], pixels.shape[0]), pygame.SRCALPHA, 32)
    s.get_buffer().write(np.ascontiguousarray(pixels).tobytes())
    return s


def pygame_pixels(s):
    return np.frombuffer(s.get_buffer().raw, np.uint8).reshape(s.get_height(), s.get_width(), 4)


def bench_blits(rng, repeats):
    screen = rng.integers(0, 256, (H, W, 4), np.uint8)
    sprite = rng.integers(0, 64, (16, 16, 4), np.uint8)
    positions = np.stack([rng.integers(-8, W, 1000), rng.integers(-8, H, 1000)], 1).astype(np.int32)
    pg_screen, pg_sprite = pygame_surface(screen), pygame_surface(sprite)
    sequence = [(pg_sprite, (int(x), int(y))) for x, y in positions]
    sdl_screen, sdl_sprite = sdlsurface.from_buffer(screen), sdlsurface.from_buffer(sprite)
    rects = [sdlsurface.Rect(int(x), int(y)) for x, y in positions]

    def rectmix_loop():
        add = _rectmix.rectmix_add
        for r in rects:
            add(sdl_sprite, None, sdl_screen, r)

    # The same bytes from all three, before timing.
    expect = screen.copy()
    blendmix.blits(expect, sprite, positions)
    check = pygame_surface(screen)
    check.fblits([(pg_sprite, p) for _, p in sequence], pygame.BLEND_RGBA_ADD)
    assert (pygame_pixels(check) == expect).all()
    check = screen.copy()
    check_sdl = sdlsurface.from_buffer(check)
    for r in rects:
        _rectmix.rectmix_add(sdl_sprite, None, check_sdl, r)
    assert (check == expect).all()
    return per_call({
        "blendmix.blits, numpy": lambda: blendmix.blits(screen, sprite, positions),
        "blendmix.blits, pygame": lambda: blendmix.blits(pg_screen, pg_sprite, positions),
        "pygame fblits": lambda: pg_screen.fblits(sequence, pygame.BLEND_RGBA_ADD),
        "rectmix_add loop": rectmix_loop,
    }, repeats)


def numpy_points_unique(dst, xs, ys, colour_bytes):
    """Saturating adds of each point's colour, summed per pixel first (the sum of non-negative
    adds saturates once, whatever the order), through np.unique."""
    index = ys * dst.shape[1] + xs
    pixels, inverse = np.unique(index, return_inverse=True)
    sums = np.zeros((len(pixels), 4), np.int32)
    np.add.at(sums, inverse.ravel(), colour_bytes)
    flat = dst.reshape(-1, 4)
    flat[pixels] = np.minimum(flat[pixels] + sums, 255)


def numpy_points_bincount(dst, xs, ys, colour_bytes):
    """The same sums through np.bincount over the whole image, one byte of the pixel at a time."""
    index = ys * dst.shape[1] + xs
    flat = dst.reshape(-1, 4)
    for k in range(4):
        sums = np.bincount(index, colour_bytes[:, k], flat.shape[0])
        flat[:, k] = np.minimum(flat[:, k] + sums, 255)


def bench_points(rng, repeats):
    image = rng.integers(0, 256, (H, W, 4), np.uint8)
    half = np.stack([rng.integers(0, W, 50_000), rng.integers(0, H, 50_000)], 1)
    points = np.concatenate([half, half[::-1]]).astype(np.int32)   # every pixel hit twice
    colours = rng.integers(0, 2**32, len(points), dtype=np.uint32)
    colour_bytes = colours.view(np.uint8).reshape(-1, 4).astype(np.int32)
    xs, ys = points[:, 0].astype(np.int64), points[:, 1].astype(np.int64)

    # Each peer gives the bytes of blendmix.points before it is timed.
    expect = image.copy()
    blendmix.points(expect, points, colours)
    for fn in (numpy_points_unique, numpy_points_bincount):
        got = image.copy()
        fn(got, xs, ys, colour_bytes)
        assert (got == expect).all(), fn.__name__
    sdl = sdlsurface.from_buffer(image)
    pairs = [(sdlsurface.Uint32(int(c)), int(x), int(y)) for (x, y), c in zip(points, colours)]
    x16, y16 = sdlsurface.Sint16(), sdlsurface.Sint16()

    def dotmix_loop():
        add = _dotmix.dotmix_add
        for c, x, y in pairs:
            x16.value, y16.value = x, y
            add(sdl, c, x16, y16)

    # numpy's default integers (what np.array([[1, 2]]) and rng.integers give).
    points64, colours64 = points.astype(np.int64), colours.astype(np.int64)
    return per_call({
        "blendmix.points": lambda: blendmix.points(image, points, colours),
        "blendmix.points, int64 points": lambda: blendmix.points(image, points64, colours),
        "blendmix.points, int64 points and colours": lambda: blendmix.points(image, points64,
                                                                             colours64),
        "numpy, np.unique and np.add.at": lambda: numpy_points_unique(image, xs, ys, colour_bytes),
        "numpy, np.bincount": lambda: numpy_points_bincount(image, xs, ys, colour_bytes),
        "dotmix_add loop": dotmix_loop,
    }, repeats, budget=0.05)


def bench_small_blit(rng, repeats):
    a, b = (rng.integers(0, 256, (32, 32, 4), np.uint8) for _ in range(2))
    pg_a, pg_b = pygame_surface(a), pygame_surface(b)
    sdl_a, sdl_b = sdlsurface.from_buffer(a.copy()), sdlsurface.from_buffer(b.copy())
    rect = pygame.Rect(0, 0, 32, 32)
    flag = pygame.BLEND_RGBA_ADD
    return per_call({
        "blendmix.blit, numpy": lambda: blendmix.blit(a, b),
        "blendmix.blit, pygame": lambda: blendmix.blit(pg_a, pg_b, (0, 0)),
        "blendmix.blit, sdlsurface": lambda: blendmix.blit(sdl_a, sdl_b),
        # pygame's usual form, and its fastest: a Rect dest and the flags by position.
        "pygame blit": lambda: pg_a.blit(pg_b, (0, 0), special_flags=flag),
        "pygame blit, Rect": lambda: pg_a.blit(pg_b, rect, None, flag),
    }, repeats, budget=0.005)


def bench_keywords(rng, repeats, calls=100):
    """A 32x32 blit with three keywords given (their defaults: the same work) against the call
    without them, each in a loop of its own, so that no lambda's call dilutes the difference."""
    a, b = (rng.integers(0, 256, (32, 32, 4), np.uint8) for _ in range(2))
    blit, r = blendmix.blit, range(calls)

    def positional():
        for _ in r:
            blit(a, b)

    def keywords():
        for _ in r:
            blit(a, b, mode="add", threads=1, keep_alpha=False)

    got = per_call({"blit(a, b)": positional, "blit(a, b, mode=, threads=, keep_alpha=)": keywords},
                   repeats, budget=0.005)
    return {k: v / calls for k, v in got.items()}


def bench_sprite_loop(rng, repeats, count=2000):
    """A game's loop of single blits onto the display: sprites of 16 to 64 pixels."""
    pygame.display.init()
    screen = pygame.display.set_mode((W, H), 0, 32)
    sizes = [16, 24, 32, 48, 64]
    sprites = []
    for size in sizes:
        s = pygame.Surface((size, size), pygame.SRCALPHA, 32)
        pygame.surfarray.pixels3d(s)[...] = rng.integers(0, 64, (size, size, 3))
        sprites.append(s.convert_alpha())
    todo = [(sprites[int(rng.integers(len(sizes)))],
             (int(rng.integers(-32, W)), int(rng.integers(-32, H)))) for _ in range(count)]
    flag = pygame.BLEND_RGBA_ADD
    blit = blendmix.blit

    def ours():
        for s, p in todo:
            blit(screen, s, p)

    def theirs():
        screen_blit = screen.blit
        for s, p in todo:
            screen_blit(s, p, None, flag)

    # The same bytes from both, before timing.
    screen.fill((0, 0, 0))
    ours()
    mine = pygame.image.tobytes(screen, "RGBA")
    screen.fill((0, 0, 0))
    theirs()
    assert pygame.image.tobytes(screen, "RGBA") == mine
    t = per_call({"blendmix.blit loop, display": ours, "pygame blit loop": theirs}, repeats)
    pygame.display.quit()
    return t


def bench_large(rng, repeats, w, h):
    src, dst = sdlsurface.Surface(w, h), sdlsurface.Surface(w, h)
    src.frombytes(rng.integers(0, 256, src.pitch * h, np.uint8).tobytes())
    dst.frombytes(rng.integers(0, 256, dst.pitch * h, np.uint8).tobytes())
    src.alpha = 200
    np_src, np_dst = np.asarray(src.view()), np.asarray(dst.view())
    fns = {}
    # The rules _rectmix has: blendmix's own others have no rectmix_* to run against.
    swig = [m for m in blendmix.Mode if hasattr(_rectmix, "rectmix_" + m.name)]
    for mode in swig:
        fn = getattr(_rectmix, "rectmix_" + mode.name)
        fns["rectmix_" + mode.name] = (lambda fn: lambda: fn(src, None, dst, None))(fn)
        kw = {"alpha": 200} if mode.name == "add_alpha" else {}
        fns[mode.name] = (lambda m, kw: lambda: blendmix.blit(np_dst, np_src, mode=m, **kw))(mode, kw)
    t = per_call(fns, repeats)
    return {m.name: t[m.name] / t["rectmix_" + m.name] for m in swig}


def pairs(rng, w, h, count):
    return [(rng.integers(0, 256, (h, w, 4), np.uint8), rng.integers(0, 256, (h, w, 4), np.uint8))
            for _ in range(count)]


def cycling(fn, items, state=None):
    """A call of fn on the next of items each time: with items that together overflow the
    cache, each call finds its memory in main memory (cache-cold). Peers given one `state`
    carry on from where the one before left the cycle."""
    state = {"i": 0} if state is None else state

    def call():
        state["i"] = (state["i"] + 1) % len(items)
        return fn(*items[state["i"]])
    return call


def apart_pairs(w, h, count):
    """`count` pairs of h x w x 4 arrays, each source 2 KiB + 64 bytes after its destination
    modulo 4 KiB, as the stream limit wants them (the same memory for every peer)."""
    from blit_bench import apart
    out = []
    for k in range(count):
        d, s = apart(w * h * 4, 2048 + 64)
        d[:] = np.arange(d.size, dtype=np.uint32).view(np.uint8)[:d.size] + k
        s[:] = np.arange(s.size, dtype=np.uint32).view(np.uint8)[:s.size] * 3
        out.append((d.reshape(h, w, 4), s.reshape(h, w, 4)))
    return out


def loadavg():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"


def bench_large_threads(repeats, w, h, cold, counts):
    """threads=N for each of counts, threads="auto", cv2.add(a, b, dst=a) and the all-core stream
    limit, taking turns on the same pairs: one pair (cache-warm), or pairs cycled through that
    overflow any last-level cache (cache-cold). Median seconds per image of each."""
    import ctypes
    import cv2
    from blit_bench import stream_all_library
    stream_all = stream_all_library()
    items = apart_pairs(w, h, max(2, COLD_BYTES // (8 * w * h)) if cold else 1)
    a, b = items[0]
    expect = a.copy()
    cv2.add(expect, b, dst=expect)
    for threads in counts + ["auto"]:
        got = a.copy()
        blendmix.blit(got, b, threads=threads)
        assert (got == expect).all(), threads
    ds = (ctypes.c_void_p * len(items))(*[d.ctypes.data for d, _ in items])
    ss = (ctypes.c_void_p * len(items))(*[s.ctypes.data for _, s in items])
    state = {"i": 0}

    def limit(threads):
        def calls_of(calls):
            # The pairs in the order the blits cycle through them, from the next one on.
            first = state["i"] = (state["i"] + 1) % len(items)
            turn_d = (ctypes.c_void_p * len(items))(*(ds[first:] + ds[:first]))
            turn_s = (ctypes.c_void_p * len(items))(*(ss[first:] + ss[:first]))
            state["i"] = (first + calls - 1) % len(items)
            return stream_all(turn_d, turn_s, len(items), w * h * 4, calls, threads)
        return calls_of

    fns = {"threads=%d" % n: cycling((lambda n: lambda d, s: blendmix.blit(d, s, threads=n))(n),
                                     items, state) for n in counts}
    fns['threads="auto"'] = cycling(lambda d, s: blendmix.blit(d, s, threads="auto"), items, state)
    fns["cv2.add"] = cycling(lambda d, s: cv2.add(d, s, dst=d), items, state)
    return per_call(fns, repeats, budget=0.1, settle=0.2, warmup=0.05,
                    timed={"all-core stream": limit(0)})


def bench_auto_small(rng, repeats, w, h):
    (a, b), = pairs(rng, w, h, 1)
    # threads=1 given as a keyword too: a keyword costs the call about 30 ns of its own.
    t = per_call({"threads=1": lambda: blendmix.blit(a, b, threads=1),
                  'threads="auto"': lambda: blendmix.blit(a, b, threads="auto")},
                 repeats, budget=0.005)
    return t['threads="auto"'] / t["threads=1"]


def bench_blits_threads(rng, repeats, n, size):
    """blits of n overlapping size x size sprites onto 1920x1080, shared out by bands of rows,
    against one thread (the same bytes first)."""
    screen = rng.integers(0, 256, (H, W, 4), np.uint8)
    sprite = rng.integers(0, 64, (size, size, 4), np.uint8)
    positions = np.stack([rng.integers(-size, W, n), rng.integers(-size, H, n)], 1).astype(np.int32)
    expect, got = screen.copy(), screen.copy()
    blendmix.blits(expect, sprite, positions)
    blendmix.blits(got, sprite, positions, threads=8)
    assert (got == expect).all()
    t = per_call({"threads=1": lambda: blendmix.blits(screen, sprite, positions, threads=1),
                  "threads=8": lambda: blendmix.blits(screen, sprite, positions, threads=8),
                  'threads="auto"': lambda: blendmix.blits(screen, sprite, positions,
                                                           threads="auto")},
                 repeats, budget=0.05, warmup=0.02)
    return t["threads=8"] / t["threads=1"], t['threads="auto"'] / t["threads=1"]


def python_threads_throughput(rng, repeats, count=4, calls=40):
    """Blits per second of `count` Python threads, each on its own 1920x1080 pair with
    threads=1, over those of one thread that blends the same pairs in turn (the same memory,
    so the same cache misses); the median of `repeats` rounds."""
    items = pairs(rng, W, H, count)

    def blend(mine, start):
        start.wait()
        for i in range(calls):
            blendmix.blit(*mine[i % len(mine)])

    def timed(shares):
        start = threading.Barrier(len(shares) + 1)
        workers = [threading.Thread(target=blend, args=(mine, start)) for mine in shares]
        for t in workers:
            t.start()
        start.wait()
        t0 = time.perf_counter()
        for t in workers:
            t.join()
        return len(shares) * calls / (time.perf_counter() - t0)

    time.sleep(0.2)  # the peers' spinning threads asleep
    ratios = []
    for _ in range(repeats):
        one = timed([items])
        ratios.append(timed([[pair] for pair in items]) / one)
    return statistics.median(ratios)


def light_text(rng, repeats):
    """keep_alpha=True against the same blit without it; multiply_255 against add on one
    thread, and with threads="auto" against cv2.multiply(a, b, dst=a, scale=1/255)."""
    import cv2

    rows, times = [], []
    for w, h in [(1920, 1080), (500, 500), (32, 32)]:
        a = rng.integers(0, 256, (h, w, 4), np.uint8)
        b = rng.integers(0, 256, (h, w, 4), np.uint8)
        fns = {
            "add": lambda: blendmix.blit(a, b, threads=1),
            "add, keep_alpha": lambda: blendmix.blit(a, b, threads=1, keep_alpha=True),
            "multiply_255": lambda: blendmix.blit(a, b, mode="multiply_255", threads=1),
            "multiply_255, keep_alpha": lambda: blendmix.blit(a, b, mode="multiply_255", threads=1,
                                                              keep_alpha=True),
            "multiply_255, auto": lambda: blendmix.blit(a, b, mode="multiply_255", threads="auto"),
            "cv2.multiply": lambda: cv2.multiply(a, b, dst=a, scale=1 / 255),
        }
        t = per_call(fns, repeats, settle=0.2 if w > 500 else 0.0, warmup=0.02)
        size = "%dx%d" % (w, h)
        rows.append(("%s: add, keep_alpha=True / add" % size, t["add, keep_alpha"] / t["add"]))
        rows.append(("%s: multiply_255, keep_alpha=True / multiply_255" % size,
                     t["multiply_255, keep_alpha"] / t["multiply_255"]))
        rows.append(("%s: multiply_255 / add, one thread" % size, t["multiply_255"] / t["add"]))
        rows.append(("%s: multiply_255 threads=\"auto\" / cv2.multiply(a, b, dst=a, scale=1/255)"
                     % size, t["multiply_255, auto"] / t["cv2.multiply"]))
        times.append("%s: %s" % (size, ", ".join("%s %.1f us" % (k, v * 1e6) for k, v in t.items())))
    caption = ("Measured on %s (%d CPUs), OpenCV %s with its default %d threads; times: %s."
               % (cpu_name(), os.cpu_count(), cv2.__version__, cv2.getNumThreads(), "; ".join(times)))
    return table(rows) + "\n\n" + caption


# The W3C modes and their bars: time / multiply_255's, one thread, 1920x1080.
W3C_BARS = {"screen": 1.1, "difference": 1.1, "exclusion": 1.1, "normal": 1.1, "overlay": 2,
            "hard_light": 2, "color_dodge": 2, "color_burn": 2, "soft_light": 2}


def w3c_text(rng, repeats):
    """Each W3C mode's blit against multiply_255's, one thread, 1920x1080, random bytes (no
    image is kinder to a rule than noise), all taking turns; with the bar each is held to."""
    a = rng.integers(0, 256, (H, W, 4), np.uint8)
    b = rng.integers(0, 256, (H, W, 4), np.uint8)
    modes = ["multiply_255"] + list(W3C_BARS)
    fns = {m: (lambda m=m: blendmix.blit(a, b, mode=m, threads=1)) for m in modes}
    t = per_call(fns, repeats, warmup=0.01)
    rows = [("1920x1080, one thread: %s / multiply_255 (bar %s)" % (m, W3C_BARS[m]),
             t[m] / t["multiply_255"]) for m in W3C_BARS]
    caption = ("Measured on %s (%d CPUs), the best row table of its CPU; times: %s."
               % (cpu_name(), os.cpu_count(),
                  ", ".join("%s %.0f us" % (m, v * 1e6) for m, v in t.items())))
    return table(rows) + "\n\n" + caption


W3C_OVER_MODES = ("multiply_255", "screen", "overlay", "darken", "lighten", "color_dodge",
                  "color_burn", "hard_light", "soft_light", "difference", "exclusion")
OVER_OPAQUE_BAR, OVER_TRANSLUCENT_BAR = 1.5, 4


def w3c_over_text(rng, repeats):
    """Each mode with over=True against the byte-wise mode, one thread, 1920x1080, each call on
    a fresh target (a copy made first, whose time is taken off): onto an opaque target and onto
    one of random alpha, random source bytes."""
    src = rng.integers(0, 256, (H, W, 4), np.uint8)
    opaque = rng.integers(0, 256, (H, W, 4), np.uint8)
    opaque[..., 3] = 255
    translucent = rng.integers(0, 256, (H, W, 4), np.uint8)
    work = np.empty_like(opaque)

    def fresh(target, **kw):
        def fn():
            np.copyto(work, target)
            blendmix.blit(work, src, threads=1, **kw)
        return fn

    rows = ["| mode | over=True onto opaque / byte-wise (bar %s) | onto translucent / byte-wise "
            "(bar %s) |" % (OVER_OPAQUE_BAR, OVER_TRANSLUCENT_BAR), "|---|---:|---:|"]
    times = []
    for m in W3C_OVER_MODES:
        fns = {"copy": lambda: np.copyto(work, opaque), "byte": fresh(opaque, mode=m),
               "opaque": fresh(opaque, mode=m, over=True),
               "translucent": fresh(translucent, mode=m, over=True)}
        t = per_call(fns, repeats, warmup=0.01)
        own = {k: max(v - t["copy"], 1e-9) for k, v in t.items() if k != "copy"}
        rows.append("| %s | %s | %s |" % (m, fmt(own["opaque"] / own["byte"]),
                                          fmt(own["translucent"] / own["byte"])))
        times.append("%s %.0f/%.0f/%.0f us" % (m, own["byte"] * 1e6, own["opaque"] * 1e6,
                                               own["translucent"] * 1e6))
    caption = ("Measured on %s (%d CPUs), the best row table of its CPU; byte-wise/opaque/"
               "translucent times: %s." % (cpu_name(), os.cpu_count(), ", ".join(times)))
    return "\n".join(rows) + "\n\n" + caption


W3C_PEER_MODES = ("screen", "overlay", "difference")
PYBLEND2D_THREADS, PYBLEND2D_BAR, ABSDIFF_BAR = 4, 0.5, 1.0


def optional(name):
    """A peer's module, or None where it does not import (its rows say so)."""
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


def colour_bytes_report(got, expect):
    """How the first three bytes of each pixel differ; the fourth is left out, since the
    compositing peers keep an opaque alpha where blendmix blends that byte too."""
    d = np.abs(got[..., :3].astype(np.int16) - expect[..., :3])
    if not d.any():
        return "exact"
    return "%.1f%% differ, max %d" % (100 * np.count_nonzero(d) / d.size, d.max())


def b2d_image(b2d, pixels):
    """A PRGB32 image of pixels (opaque ones are valid premultiplied pixels)."""
    h, w = pixels.shape[:2]
    image = b2d.Image(w, h, b2d.Format.PRGB32)
    np.asarray(image.buffer).reshape(h, image.stride)[:, :4 * w] = pixels.reshape(h, 4 * w)
    return image


def b2d_pixels(image, h, w):
    return np.asarray(image.buffer).reshape(h, image.stride)[:, :4 * w].reshape(h, w, 4).copy()


def b2d_blit(b2d, target, source, op, threads):
    # A context per call, as compositing_bench drives it: end() waits for its threads.
    context = b2d.Context(target, thread_count=threads)
    context.comp_op = op
    context.blit_image((0, 0), source)
    context.end()


def b2d_op(b2d, mode, dst, src, expect):
    """The composition operator that gives blendmix's bytes for mode: the one of its name, or,
    where that one gives other bytes (0.22's DIFFERENCE gives soft-light's), whichever member
    does. (op, its bytes against blendmix's, note)."""
    h, w = dst.shape[:2]
    source = b2d_image(b2d, src)

    def report(op):
        target = b2d_image(b2d, dst)
        b2d_blit(b2d, target, source, op, 0)
        return colour_bytes_report(b2d_pixels(target, h, w), expect)

    named = getattr(b2d.CompOp, mode.upper(), None)
    first = report(named) if named is not None else None
    if first == "exact":
        return named, first, ""
    for op in b2d.CompOp:
        if op is not named and report(op) == "exact":
            why = ("its %s gives other bytes: %s" % (named.name, first) if named is not None
                   else "it has no %s" % mode.upper())
            return op, "exact", "%s" % why
    return named, first, ""


def w3c_peers_text(rng, repeats, venv):
    """screen, overlay and difference at 1920x1080 against their peers, all taking turns on the
    same pixels: random colour bytes, alpha 255 (where a peer composites by alpha, on opaque
    pixels its result is the blend itself). blendmix with threads=1 and "auto"; pyblend2d's
    operator on 4 threads and on the calling thread; cv2.absdiff(a, b, dst=a) with OpenCV's
    default threads; Pillow's ImageChops on RGBA images; blend_modes on float arrays, converted
    to and from bytes as its docs do (astype(float), astype(np.uint8)), the conversions timed
    with it; blendmodes' blendLayers on Pillow images, its documented call."""
    from compositing_bench import _distribution_version, import_pyblend2d
    dst = rng.integers(0, 256, (H, W, 4), np.uint8)
    src = rng.integers(0, 256, (H, W, 4), np.uint8)
    dst[..., 3] = src[..., 3] = 255
    b2d = import_pyblend2d(venv)
    cv2, pil = optional("cv2"), optional("PIL.ImageChops")
    blend_modes, blendmodes = optional("blend_modes"), optional("blendmodes.blend")
    missing = {"pyblend2d": b2d, "OpenCV": cv2, "Pillow": pil, "blend_modes": blend_modes,
               "blendmodes": blendmodes}
    versions = {"pyblend2d": "pyblend2d", "Pillow": "pillow", "blend_modes": "blend_modes",
                "blendmodes": "blendmodes"}
    versions = {k: _distribution_version(v) for k, v in versions.items() if missing[k]}
    if b2d is not None:
        versions["pyblend2d"] = getattr(b2d, "__version__", None) or versions["pyblend2d"]
    if cv2 is not None:
        versions["OpenCV"] = cv2.__version__
    if pil is not None or blendmodes is not None:  # blendmodes takes Pillow's images
        from PIL import Image
        pil_dst, pil_src = Image.fromarray(dst, "RGBA"), Image.fromarray(src, "RGBA")

    rows, times = [], []
    for mode in W3C_PEER_MODES:
        expect = dst.copy()
        blendmix.blit(expect, src, mode=mode)
        ours = dst.copy()
        fns = {"threads=1": lambda: blendmix.blit(ours, src, mode=mode, threads=1),
               "auto": lambda: blendmix.blit(ours, src, mode=mode, threads="auto")}
        peers = []  # (key in fns, peer's label, bar, its bytes, key of its one-thread time)

        if b2d is None:
            peers.append((None, "pyblend2d", PYBLEND2D_BAR,
                          "skipped: pyblend2d does not import here or from %s" % venv, None))
        else:
            op, report, note = b2d_op(b2d, mode, dst, src, expect)
            target, source = b2d_image(b2d, dst), b2d_image(b2d, src)
            for key, threads in (("pyblend2d", PYBLEND2D_THREADS), ("pyblend2d, 1", 0)):
                fns[key] = (lambda n: lambda: b2d_blit(b2d, target, source, op, n))(threads)
            label = "pyblend2d %s CompOp.%s, %d threads" % (versions["pyblend2d"], op.name,
                                                            PYBLEND2D_THREADS)
            peers.append(("pyblend2d", label, PYBLEND2D_BAR,
                          report + ("; %s" % note if note else ""), "pyblend2d, 1"))
        if mode == "difference":
            if cv2 is None:
                peers.append((None, "cv2.absdiff", ABSDIFF_BAR, "skipped: cv2 does not import",
                              None))
            else:
                got = dst.copy()
                cv2.absdiff(got, src, dst=got)
                theirs = dst.copy()
                fns["cv2.absdiff"] = lambda: cv2.absdiff(theirs, src, dst=theirs)
                peers.append(("cv2.absdiff", "cv2.absdiff(a, b, dst=a), %d threads"
                              % cv2.getNumThreads(), ABSDIFF_BAR,
                              colour_bytes_report(got, expect), None))
        if pil is None:
            peers.append((None, "ImageChops.%s" % mode, None, "skipped: Pillow does not import",
                          None))
        else:
            chops = getattr(pil, mode)
            fns["Pillow"] = lambda: chops(pil_dst, pil_src)
            peers.append(("Pillow", "Pillow %s ImageChops.%s" % (versions["Pillow"], mode), None,
                          colour_bytes_report(np.asarray(chops(pil_dst, pil_src)), expect), None))
        if blend_modes is None:
            peers.append((None, "blend_modes.%s" % mode, None,
                          "skipped: blend_modes does not import", None))
        else:
            floats = getattr(blend_modes, mode)
            user = lambda: floats(dst.astype(float), src.astype(float), 1.0).astype(np.uint8)
            fns["blend_modes"] = user
            rounded = np.rint(floats(dst.astype(float), src.astype(float), 1.0)).astype(np.uint8)
            peers.append(("blend_modes", "blend_modes %s %s(a, b, 1.0), float conversions "
                          "included" % (versions["blend_modes"], mode), None,
                          "%s (rounded instead: %s)" % (colour_bytes_report(user(), expect),
                                                        colour_bytes_report(rounded, expect)),
                          None))
        if blendmodes is None:
            peers.append((None, "blendmodes blendLayers", None,
                          "skipped: blendmodes does not import", None))
        else:
            kind = getattr(blendmodes.BlendType, mode.upper())
            fns["blendmodes"] = lambda: blendmodes.blendLayers(pil_dst, pil_src, kind)
            peers.append(("blendmodes", "blendmodes %s blendLayers(a, b, BlendType.%s)"
                          % (versions["blendmodes"], mode.upper()), None,
                          colour_bytes_report(np.asarray(blendmodes.blendLayers(
                              pil_dst, pil_src, kind)), expect), None))

        # OpenCV's and pyblend2d's threads spin a while after a call: a rest before each turn.
        t = per_call(fns, repeats, settle=0.1, warmup=0.02)
        times.append("%s threads=1 %s, \"auto\" %s" % (mode, micros(t["threads=1"]),
                                                      micros(t["auto"])))
        for key, label, bar, report, one in peers:
            rows.append((mode, label, bar, t["auto"] / t[key] if key else None,
                         t["threads=1"] / t[key] if key else None, t[key] if key else None,
                         t[one] if one else None, report))
    return peers_table(rows) + "\n\n" + w3c_peers_caption(versions, missing, times)


def small_ratio(x):
    """fmt's figures, and two significant ones below 0.01 (the float libraries)."""
    return "%.2g" % x if x < 0.01 else fmt(x)


def micros(seconds):
    return "%.0f us" % (seconds * 1e6) if seconds < 0.01 else "%.0f ms" % (seconds * 1e3)


def peers_table(rows):
    head = ["mode", "peer", 'blendmix "auto" / peer', "bar", "blendmix threads=1 / peer",
            "peer", "peer on one thread", "peer's bytes against blendmix's"]
    cells = [[mode, label, small_ratio(auto) if auto is not None else "",
              "%s" % bar if bar is not None else "", small_ratio(one) if one is not None else "",
              micros(peer) if peer is not None else "", micros(single) if single else "", report]
             for mode, label, bar, auto, one, peer, single, report in rows]
    widths = [max(len(c) for c in column) for column in zip(head, *cells)]
    right = {2, 3, 4, 5, 6}

    def line(row):
        return "| " + " | ".join(c.rjust(n) if i in right else c.ljust(n)
                                 for i, (c, n) in enumerate(zip(row, widths))) + " |"
    rule = "|" + "|".join("-" * (n + 1) + (":" if i in right else "-")
                          for i, n in enumerate(widths)) + "|"
    return "\n".join([line(head), rule] + [line(r) for r in cells])


def w3c_peers_caption(versions, missing, times):
    absent = [name for name, module in missing.items() if module is None]
    return ("1920x1080, random colour bytes with alpha 255 (the compositing peers then give the "
            "blend itself), the first three bytes of each pixel compared. Measured on %s (%d "
            "CPUs this process may use, load average %s), Python %s, numpy %s, %s; blendmix's "
            '"auto" is one thread per 512 KiB of dst changed, at most those CPUs; pyblend2d on %d '
            "threads and on the calling thread (thread_count=0), a context per call; "
            "blend_modes' time includes astype(float) of both images and astype(np.uint8) of its "
            "result, as its docs convert (which truncates); Pillow and blendmodes on RGBA "
            "images, each call making its result%s. blendmix's times: %s."
            % (cpu_name(), len(os.sched_getaffinity(0)), loadavg(), platform.python_version(),
               np.__version__, ", ".join("%s %s" % kv for kv in versions.items()),
               PYBLEND2D_THREADS,
               "; not installed here: %s" % ", ".join(absent) if absent else "",
               "; ".join(times)))


def limit_table(results, counts):
    """Rows of thread counts, columns of (size, cache): each time / the all-core stream limit
    and / cv2.add."""
    labels = ["threads=%d" % n for n in counts] + ['threads="auto"', "cv2.add"]
    head = ["in place, time /"] + ["%s %s: %s" % (where, cache, peer)
                                  for where, cache in results for peer in ("stream", "cv2.add")]
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("-" * (len(c) + 1) + (":" if i else "-")
                            for i, c in enumerate(head)) + "|"]
    for label in labels:
        cells = [label + (" (all)" if label == "threads=%d" % counts[-1] else "")]
        for t in results.values():
            cells.append(fmt(t[label] / t["all-core stream"]))
            cells.append("" if label == "cv2.add" else fmt(t[label] / t["cv2.add"]))
        lines.append("| " + " | ".join(c.rjust(len(h)) if i else c.ljust(len(h))
                                       for i, (c, h) in enumerate(zip(cells, head))) + " |")
    return "\n".join(lines)


def thread_counts():
    every = len(os.sched_getaffinity(0))
    return [n for n in (1, 2, 4, 8, 12) if n < every] + [every]


def threads_text(rng, repeats):
    import cv2
    counts = thread_counts()
    results, times = {}, []
    load = [loadavg()]
    for w, h in [(1920, 1080), (3840, 2160)]:
        for cold in (False, True):
            t = bench_large_threads(repeats, w, h, cold, counts)
            load.append(loadavg())
            results[("%dx%d" % (w, h), "cold" if cold else "warm")] = t
            print("%dx%d %s (load %s): %s" % (w, h, "cold" if cold else "warm", load[-1],
                  ", ".join("%s %.0f us" % (k, v * 1e6) for k, v in t.items())), flush=True)
            times.append("%dx%d %s: stream %.0f us (%.0f GB/s), %s" % (
                w, h, "cold" if cold else "warm", t["all-core stream"] * 1e6,
                3 * 4 * w * h / t["all-core stream"] / 1e9,
                ", ".join("%s %.0f" % (k, v * 1e6) for k, v in t.items()
                          if k != "all-core stream")))
    large = limit_table(results, counts)
    rows = []
    for w, h in [(500, 500), (256, 256), (32, 32)]:
        rows.append(('%dx%d: blit threads="auto" / threads=1' % (w, h),
                     bench_auto_small(rng, repeats, w, h)))
    for n, size in [(3000, 64), (300, 256), (1000, 16)]:
        eight, auto = bench_blits_threads(rng, repeats, n, size)
        where = "blits of %d sprites %dx%d onto 1920x1080" % (n, size, size)
        rows.append(("%s: threads=8 / threads=1" % where, eight))
        rows.append(('%s: threads="auto" / threads=1' % where, auto))
    rows.append(("4 Python threads, each its own 1920x1080 pair, threads=1: throughput / 1 thread",
                 python_threads_throughput(rng, max(3, repeats // 3))))
    load.append(loadavg())
    caption = ("Measured on %s, nproc %d (CPUs this process may use: %d), OpenCV %s with its "
               "default %d threads, load average (1, 5, 15 min) %s over the run; times in us: %s."
               % (cpu_name(), os.cpu_count(), len(os.sched_getaffinity(0)), cv2.__version__,
                  cv2.getNumThreads(), " / ".join(load), "; ".join(times)))
    return large + "\n\n" + table(rows) + "\n\n" + caption


def fmt(x):
    return "%.3f" % x if x < 0.1 else "%.2f" % x


def table(rows):
    width = max(len(r[0]) for r in rows)
    lines = ["| %s | ratio |" % "".ljust(width), "|%s|------:|" % ("-" * (width + 2))]
    lines += ["| %s | %5s |" % (label.ljust(width), fmt(value)) for label, value in rows]
    return "\n".join(lines)


def mode_table(large):
    """blit / rectmix_* per mode (columns) and size (rows)."""
    modes = [m.name for m in blendmix.Mode if hasattr(_rectmix, "rectmix_" + m.name)]
    head = "blit / rectmix_* on the same memory"
    lines = ["| %s | %s |" % (head, " | ".join(modes)),
             "|%s|%s|" % ("-" * (len(head) + 2), "|".join("-" * (len(m) + 1) + ":" for m in modes))]
    for (w, h), ratios in large.items():
        lines.append("| %s | %s |" % (("%dx%d, whole surface" % (w, h)).ljust(len(head)),
                                      " | ".join(fmt(ratios[m]).rjust(len(m)) for m in modes)))
    return "\n".join(lines)


def main_text(rng, repeats):
    blits = bench_blits(rng, repeats)
    points = bench_points(rng, repeats)
    small = bench_small_blit(rng, repeats)
    keywords = bench_keywords(rng, repeats)
    loop = bench_sprite_loop(rng, repeats)
    large = {(w, h): bench_large(rng, repeats, w, h) for w, h in [(1920, 1080), (500, 500)]}
    fastest_numpy = min(points["numpy, np.unique and np.add.at"], points["numpy, np.bincount"])

    rows = [
        ("1000 sprites 16x16 onto 1920x1080: blits (numpy) / pygame fblits",
         blits["blendmix.blits, numpy"] / blits["pygame fblits"]),
        ("the same on pygame surfaces: blits / pygame fblits",
         blits["blendmix.blits, pygame"] / blits["pygame fblits"]),
        ("blits (numpy) / Python loop of rectmix_add",
         blits["blendmix.blits, numpy"] / blits["rectmix_add loop"]),
        ("100,000 points, each pixel twice: points / Python loop of dotmix_add",
         points["blendmix.points"] / points["dotmix_add loop"]),
        ("points / fastest numpy way to the same bytes",
         points["blendmix.points"] / fastest_numpy),
        ("points of int64 positions / of int32 positions",
         points["blendmix.points, int64 points"] / points["blendmix.points"]),
        ("points of int64 positions and colours / of int32 positions and uint32 colours",
         points["blendmix.points, int64 points and colours"] / points["blendmix.points"]),
        ("one 32x32 blit (numpy) / pygame blit(s, (x, y), special_flags=ADD)",
         small["blendmix.blit, numpy"] / small["pygame blit"]),
        ("one 32x32 blit (pygame surfaces) / pygame blit(s, (x, y), special_flags=ADD)",
         small["blendmix.blit, pygame"] / small["pygame blit"]),
        ("one 32x32 blit (pygame surfaces) / pygame blit(s, rect, None, ADD)",
         small["blendmix.blit, pygame"] / small["pygame blit, Rect"]),
        ("one 32x32 blit (sdlsurface surfaces) / pygame blit(s, (x, y), special_flags=ADD)",
         small["blendmix.blit, sdlsurface"] / small["pygame blit"]),
        ("one 32x32 blit with mode=, threads=, keep_alpha= / without keywords",
         keywords["blit(a, b, mode=, threads=, keep_alpha=)"] / keywords["blit(a, b)"]),
        ("loop of 2000 blits, sprites 16-64 px onto the display / the same loop of pygame blit",
         loop["blendmix.blit loop, display"] / loop["pygame blit loop"]),
    ]
    text = table(rows) + "\n\n" + mode_table(large)
    times = "; ".join(["%s %.0f us" % (k, v * 1e6)
                       for k, v in {**blits, **points, **loop}.items()] +
                      ["%s %.0f ns" % (k, v * 1e9) for k, v in {**small, **keywords}.items()])
    caption = ("Measured on %s (%d CPUs), Python %s, pygame-ce %s, numpy %s; times: %s."
               % (cpu_name(), os.cpu_count(), platform.python_version(), pygame.version.ver,
                  np.__version__, times))
    return text + "\n\n" + caption


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--only", choices=["main", "threads", "light", "w3c"],
                        help="one of the tables")
    parser.add_argument("--peer-venv", default="/tmp/bench-venv",
                        help="a separate venv that pyblend2d is installed in")
    parser.add_argument("--doc", default=str(PERFORMANCE), help="file whose tables to rewrite")
    parser.add_argument("--no-doc", action="store_true", help="print only")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    blocks = []
    if args.only in (None, "main"):
        blocks.append((BEGIN, END, main_text(rng, args.repeats)))
    if args.only in (None, "threads"):
        blocks.append((THREADS_BEGIN, THREADS_END, threads_text(rng, args.repeats)))
    if args.only in (None, "light"):
        blocks.append((LIGHT_BEGIN, LIGHT_END, light_text(rng, args.repeats)))
    if args.only in (None, "w3c"):
        blocks.append((W3C_BEGIN, W3C_END, w3c_text(rng, args.repeats)))
        blocks.append((W3C_OVER_BEGIN, W3C_OVER_END, w3c_over_text(rng, args.repeats)))
        blocks.append((W3C_PEERS_BEGIN, W3C_PEERS_END,
                       w3c_peers_text(rng, args.repeats, args.peer_venv)))
    for begin, end, text in blocks:
        print(text)
        if not args.no_doc:
            rewrite(pathlib.Path(args.doc), begin, end, text)


if __name__ == "__main__":
    main()
