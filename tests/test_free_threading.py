"""Many threads at once: blends from 8 threads give the bytes of the same work done by one
(each thread on its own target, all of them on shared sources, rectangles and colours), the
caches filled at first use are filled right when 8 threads make that first use together (in a
fresh interpreter), and on a free-threaded interpreter importing the modules leaves the GIL
off."""
import functools
import os
import subprocess
import sys
import sysconfig
import textwrap
import threading
import time

import numpy as np
import pytest

import _dotmix
import _rectmix
import blendmix
import sdlsurface as S
from blend_model import SWIG_OPS
from hostile_objects import TAMPERING

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
THREADS = 8
ROUNDS = 12
LIMIT = 120  # seconds for a fresh interpreter
POINT_OPS = ("add", "subtract", "multiply", "min", "max")


def gil_off(test=None, *, pygame=False):
    """The test as it is where no GIL is on; on a free-threaded build whose GIL an earlier
    test's import turned on (pygame's, which declares no support), in a fresh interpreter,
    where it is off. `pygame`: a test that imports pygame runs there always, with the GIL
    forced off (PYTHON_GIL=0), so that the lock of blends of pygame surfaces is what keeps
    them apart."""
    if test is None:
        return lambda t: gil_off(t, pygame=pygame)

    @functools.wraps(test)
    def run(**kwargs):
        if not FREE_THREADED or not (pygame or sys._is_gil_enabled()):
            return test(**kwargs)
        code = (f"import sys; sys.path.insert(0, {os.path.dirname(__file__)!r})\n"
                f"import test_free_threading as t\n"
                f"t.{test.__name__}.__wrapped__(**{kwargs!r})\n"
                "assert not sys._is_gil_enabled()\n")
        env = fresh_env()
        if pygame:
            env["PYTHON_GIL"] = "0"
            del env["PYTHONWARNINGS"]
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=LIMIT, env=env)
        if pygame and done.returncode != 0 and "No module named 'pygame'" in done.stderr:
            pytest.skip("no pygame")
        assert done.returncode == 0, done.stderr
    return run


def run_together(work, count=THREADS):
    """work(i) on `count` threads released at once; the first exception of any is raised."""
    barrier = threading.Barrier(count)
    errors = []

    def body(i):
        try:
            barrier.wait()
            work(i)
        except BaseException as e:  # noqa: B036 - handed to the main thread
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


def kw(op):
    return {"alpha": 141} if op == "add_alpha" else {}


# Shared by every thread: sources (one large enough that its blits let the GIL go), areas,
# positions and colours.
RNG = np.random.default_rng(2024)
SMALL_SRC = RNG.integers(0, 256, (9, 13, 4), np.uint8)
LARGE_SRC = RNG.integers(0, 256, (520, 530, 4), np.uint8)
POSITIONS = RNG.integers(-6, 40, (50, 2)).astype(np.int32)
POINTS = RNG.integers(-3, 60, (300, 2)).astype(np.int32)
COLOURS = RNG.integers(0, 2**32, 300, dtype=np.uint32)


def array_work(i, dst, small, large, points, colours):
    """One round of thread i's blends into dst (blit, blits, points; the large blit on the pool
    for some threads), from the sources given."""
    op = SWIG_OPS[i % len(SWIG_OPS)]
    blendmix.blit(dst, small, (i, 2 * i), mode=op, **kw(op))
    blendmix.blit(dst, large, (-3, -5), (i, 0, 512, 512), mode=op, threads=1 + i % 3, **kw(op))
    blendmix.blits(dst, small, POSITIONS, mode=SWIG_OPS[(i + 1) % len(SWIG_OPS)],
                   **kw(SWIG_OPS[(i + 1) % len(SWIG_OPS)]))
    blendmix.points(dst, points, colours, mode=POINT_OPS[i % len(POINT_OPS)])


def thread_target(i):
    return np.random.default_rng(i).integers(0, 256, (520, 520, 4), np.uint8)


def check_arrays_against_one_thread(make_target, read_back, sources):
    """Each thread's ROUNDS of array_work into its own target, all at once, against the same
    rounds on one thread."""
    expected = []
    for i in range(THREADS):
        t = make_target(i)
        for _ in range(ROUNDS):
            array_work(i, t, *sources)
        expected.append(read_back(t))
    targets = [make_target(i) for i in range(THREADS)]
    run_together(lambda i: [array_work(i, targets[i], *sources) for _ in range(ROUNDS)])
    for i in range(THREADS):
        assert read_back(targets[i]) == expected[i], f"thread {i}"


@gil_off
def test_arrays_from_eight_threads_are_one_threads_bytes():
    check_arrays_against_one_thread(thread_target, bytes,
                                    (SMALL_SRC, LARGE_SRC, POINTS, COLOURS))


def surface_of(a):
    s = S.Surface(a.shape[1], a.shape[0])
    s.frombytes(np.ascontiguousarray(a).tobytes())
    return s


@gil_off
def test_sdlsurfaces_through_blendmix_from_eight_threads():
    """Surfaces as targets and as shared sources: the companion's registry is used by every
    thread (each call holds the records it blends)."""
    small, large = surface_of(SMALL_SRC), surface_of(LARGE_SRC)
    small.alpha = large.alpha = 141
    check_arrays_against_one_thread(lambda i: surface_of(thread_target(i)),
                                    lambda s: s.tobytes(), (small, large, POINTS, COLOURS))


@gil_off(pygame=True)
def test_pygame_surfaces_from_eight_threads():
    pygame = pytest.importorskip("pygame")
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")

    def pygame_of(a):
        s = pygame.Surface((a.shape[1], a.shape[0]), pygame.SRCALPHA, 32)
        s.get_buffer().write(np.ascontiguousarray(a).tobytes())
        return s

    small, large = pygame_of(SMALL_SRC), pygame_of(LARGE_SRC)
    check_arrays_against_one_thread(lambda i: pygame_of(thread_target(i)),
                                    lambda s: s.get_buffer().raw,
                                    (small, large, POINTS, COLOURS))


def swig_work(i, dst, sources, rects, values, raw):
    """One round of thread i's _rectmix and _dotmix calls into dst, from shared sources,
    rectangles and colours; through the proxies, or with `raw` through their pointer
    objects."""
    pick = (lambda o: o.this) if raw else (lambda o: o)
    d = pick(dst)
    for k, op in enumerate(SWIG_OPS):
        src = sources[(i + k) % len(sources)]
        getattr(_rectmix, "rectmix_" + op)(pick(src), pick(rects[k % len(rects)]), d,
                                           pick(rects[(i + k) % len(rects)]))
    for k, op in enumerate(POINT_OPS):
        colour, x, y = values[(i + k) % len(values)]
        getattr(_dotmix, "dotmix_" + op)(d, pick(colour), pick(x), pick(y))


@pytest.mark.parametrize("raw", (False, True), ids=("proxies", "pointer objects"))
@gil_off
def test_swig_blitters_and_pixel_ops_from_eight_threads(raw):
    rng = np.random.default_rng(5)
    sources = [surface_of(rng.integers(0, 256, (40, 50, 4), np.uint8)) for _ in range(3)]
    for s in sources:
        s.alpha = 99
    rects = [S.Rect(int(x), int(y), int(w), int(h))
             for x, y, w, h in rng.integers(-5, 45, (6, 4))]
    values = [(S.Uint32(int(c)), S.Sint16(int(x)), S.Sint16(int(y)))
              for c, x, y in zip(rng.integers(0, 2**32, 7, dtype=np.uint32),
                                 rng.integers(-2, 50, 7), rng.integers(-2, 50, 7))]
    made = [rng.integers(0, 256, (48, 52, 4), np.uint8) for _ in range(THREADS)]
    expected = []
    for i in range(THREADS):
        t = surface_of(made[i])
        for _ in range(ROUNDS * 4):
            swig_work(i, t, sources, rects, values, raw)
        expected.append(t.tobytes())
    targets = [surface_of(m) for m in made]
    run_together(lambda i: [swig_work(i, targets[i], sources, rects, values, raw)
                            for _ in range(ROUNDS * 4)])
    for i in range(THREADS):
        assert targets[i].tobytes() == expected[i], f"thread {i}"


@gil_off
def test_surfaces_made_and_freed_by_eight_threads_keep_their_own_pixels():
    """The companion's registry of records and their references, changed by every thread at
    once: surfaces made, viewed, blended into, copied and freed."""
    def work(i):
        for n in range(200):
            s = S.Surface(3 + i, 2 + n % 5)
            s.fill(bytes((i, n % 256, 7, 9)))
            view = s.view()
            blendmix.blit(s, np.full((1, 1, 4), 1, np.uint8), mode="add")
            copy = s._copy()
            del s
            assert np.asarray(view)[0, 0].tobytes() == bytes((i + 1, n % 256 + 1, 8, 10))
            assert copy.get_pixel(1, 1) == bytes((i, n % 256, 7, 9))
            del view, copy

    run_together(work)


@gil_off
def test_records_destroyed_by_another_thread_while_calls_use_them():
    """__swig_destroy__ of a Surface, Rect, Uint32 and Sint16 from a ninth thread while 8
    threads blend with them through _rectmix, _dotmix and blendmix and call their own methods:
    each call blends (or reads, or writes) as if undisturbed or refuses the destroyed record,
    and none touches a freed one (the sanitizer run reports that; a free-threaded build may
    crash on it)."""
    calls = 40
    for _ in range(10):
        src = S.Surface(16, 16)
        src.fill(bytes((1, 1, 1, 1)))
        rect, colour, at = S.Rect(0, 0, 16, 16), S.Uint32(0x01010101), S.Sint16(3)
        targets = [S.Surface(16, 16) for _ in range(THREADS)]
        done = [[0, 0, 0] for _ in range(THREADS)]  # rectmix, dotmix, blendmix calls that blended

        def work(i):
            if i == THREADS:  # once the calls are under way
                while sum(map(sum, done)) < THREADS * 6:
                    time.sleep(0)
                for o in (src, rect, colour, at):
                    type(o).__swig_destroy__(o)
                return
            d = targets[i]
            for _ in range(calls):
                for k, call in enumerate((lambda: _rectmix.rectmix_add(src, rect, d, None),
                                          lambda: _dotmix.dotmix_add(d, colour, at, at),
                                          lambda: blendmix.blit(d, src, (8, 8)),
                                          lambda: setattr(rect, "x", 0),
                                          lambda: colour.value == 0x01010101 or 1 / 0,
                                          lambda: src.get_pixel(1, 1) == bytes((1,) * 4) or 1 / 0)):
                    try:
                        call()
                        if k < 3:
                            done[i][k] += 1
                    except (TypeError, ValueError) as e:
                        assert "destroyed" in str(e) or "argument" in str(e), e

        run_together(work, THREADS + 1)
        for d, (r, p, b) in zip(targets, done):
            assert d.get_pixel(0, 0) == bytes([r] * 4)
            assert d.get_pixel(3, 3) == bytes([r + p] * 4)
            assert d.get_pixel(9, 9) == bytes([r + b] * 4)


# A source destroyed by the main thread while another blends it over and over, after the
# companion was tampered with: the call under way holds the record, every later one refuses it.
# Pixels of 32 MiB are a block of their own that malloc gives back to the system when freed:
# reading them after that crashes the process.
DESTROYED_SOURCE = textwrap.dedent(r"""
    import sys, threading, time
    import _rectmix, _sdlsurface
    import sdlsurface as S
    exec(sys.argv[1])
    for _ in range(10):
        src, dst = S.Surface(4096, 2048), S.Surface(4096, 2048)
        src.fill(bytes((1, 1, 1, 1)))
        blended = []

        def work():
            while True:
                try:
                    _rectmix.rectmix_add(src, None, dst, None)
                except TypeError as e:
                    assert str(e) == "in method 'rectmix_add', argument 1 of type 'SDL_Surface *'", e
                    return
                blended.append(1)

        t = threading.Thread(target=work)
        t.start()
        while not blended:
            time.sleep(0)
        S.Surface.__swig_destroy__(src)
        t.join()
        want = bytes([min(len(blended), 255)] * 4)
        assert dst.get_pixel(0, 0) == dst.get_pixel(4095, 2047) == want, (dst.get_pixel(4095, 2047), want)
    print("ok", sys._is_gil_enabled())
""")


@pytest.mark.skipif(not FREE_THREADED, reason="a free-threaded interpreter only")
@pytest.mark.parametrize("tamper", list(TAMPERING))
def test_source_destroyed_during_a_blit_after_the_companion_was_tampered_with(tamper):
    done = subprocess.run([sys.executable, "-c", DESTROYED_SOURCE, TAMPERING[tamper]],
                          capture_output=True, text=True, timeout=LIMIT, env=fresh_env())
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    assert done.stdout == "ok False\n"


FIRST_USE = textwrap.dedent(r"""
    import os, sys, threading
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    import numpy as np
    try:
        import pygame
    except Exception:  # missing, or enabling the GIL (a RuntimeWarning made an error)
        pygame = None
    N = 8
    barrier = threading.Barrier(N)
    results = [None] * N
    errors = []
    names = ["blendmix", "_rectmix", "_dotmix", "sdlsurface"]

    def work(i):
        barrier.wait()
        # Imports in a different order on each thread: the SWIG modules join one runtime.
        mods = {n: __import__(n) for n in names[i % 4:] + names[:i % 4]}
        B, R, D, S = (mods[n] for n in names)
        barrier.wait()
        rng = np.random.default_rng(i)
        a = rng.integers(0, 256, (64, 64, 4), np.uint8)
        b = rng.integers(0, 256, (64, 64, 4), np.uint8)
        big = np.zeros((1100, 1000, 4), np.uint8)
        big_src = np.full((1100, 1000, 4), i, np.uint8)
        s, t = S.Surface(20, 20), S.Surface(20, 20)
        s.frombytes(rng.bytes(1600))
        t.frombytes(rng.bytes(1600))
        barrier.wait()
        out = [B.blit(a, b, (1, 2), mode="add"),                         # numpy's API
               B.blit(s, a, (3, 1), mode="max"),                         # the companion's capsule
               B.blit(big, big_src, (5, 5), threads=4),                  # the pool
               R.rectmix_add(t, None, s, S.Rect(2, 2)),                  # pointer type caches
               R.rectmix_subtract(t.this, S.Rect(1, 1, 5, 5).this, s.this, None),
               D.dotmix_max(s, S.Uint32(0x80808080), S.Sint16(4), S.Sint16(4)),
               B.points(a, [(1, 1), (2, 2)], 0x01020304, mode="add")]
        if pygame is not None:                                           # pygame's layout check
            p = pygame.Surface((30, 30), pygame.SRCALPHA, 32)
            out.append(B.blit(p, a, pygame.Rect(1, 1, 4, 4), mode="add"))
            out.append(p.get_buffer().raw)
        results[i] = (out, a.tobytes(), b.tobytes(), s.tobytes(), bytes(big[:80, :80]))

    def guarded(i):
        try:
            work(i)
        except BaseException as e:
            errors.append(repr(e))

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(N)]
    for t in threads: t.start()
    for t in threads: t.join()
    assert not errors, errors
    # The same work again, one thread at a time, with every cache filled.
    first = results[:]
    barrier = threading.Barrier(1)
    for i in range(N):
        work(i)
        assert results[i] == first[i], i
    print("ok", sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True)
""")


def fresh_env():
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    env["PYTHONWARNINGS"] = "error::RuntimeWarning"  # the warning of a GIL enabled on import
    env["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
    return env


@pytest.mark.parametrize("attempt", range(4))
def test_first_use_from_eight_threads_in_a_fresh_interpreter(attempt):
    """Every cache filled at first use (numpy's API, the companion's capsules, the type caches
    of the pointer conversion, the pool, pygame's check), by 8 threads at once."""
    done = subprocess.run([sys.executable, "-c", FIRST_USE], capture_output=True, text=True,
                          timeout=LIMIT, env=fresh_env())
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1].startswith("ok")


@pytest.mark.skipif(not FREE_THREADED, reason="a free-threaded interpreter only")
def test_importing_the_modules_leaves_the_gil_off():
    code = ("import sys, numpy, blendmix, _rectmix, _dotmix, sdlsurface\n"
            "print(sys._is_gil_enabled())")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=LIMIT, env=fresh_env())
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "False"
