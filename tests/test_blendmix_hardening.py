"""Calls that other code can pull the memory out from under, and inputs that a fast path misreads:
the display surface replaced or quit by another thread during a call, Python code of pygame
subclasses run after a pixel address was taken, subinterpreters, colours written with numpy
integers, integer arrays at odd addresses or in the other byte order, copies too large for
memory, and positions that live in the pixels a call writes. The crashes run in fresh
interpreters under a time limit; a child passes only by exiting 0."""
import contextlib
import mmap
import os
import re
import subprocess
import sys
import sysconfig
import textwrap

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

from blendmix import blit, blits, points  # noqa: E402
from optional_peers import needs_pygame, pygame, pygame_param  # noqa: E402

LIMIT = 30  # seconds for a fresh interpreter; the children below take 1-3


def run_child(code, timeout=LIMIT):
    """Runs code in a fresh interpreter (headless SDL); its CompletedProcess, or a failure on a
    hang."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1")
    try:
        return subprocess.run([sys.executable, "-X", "faulthandler", "-c", textwrap.dedent(code)],
                              capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"hung for {timeout} s:\n{e.stdout}\n{e.stderr}")


def assert_exited_cleanly(out):
    assert out.returncode == 0, (
        f"the child exited with {out.returncode}"
        + (" (killed by a signal)" if out.returncode < 0 or out.returncode >= 128 else "")
        + f"\nstdout:\n{out.stdout}\nstderr:\n{out.stderr[-4000:]}")


# ---------------------------------------------------------------------------------------------
# Another thread replaces the pixels of a pygame surface while the main thread blends into it.

RACE = """
import functools, operator, threading, time
import numpy as np, pygame, blendmix

TARGET, CALL, THREADS, SECONDS = {target!r}, {call!r}, {threads!r}, 1.0
SIZES = [(800, 600), (640, 480), (1024, 768), (720, 560)]  # all large: freed pixels are unmapped
pygame.display.init()
pygame.display.set_mode(SIZES[0], 0, 32)
plain = pygame.Surface((700, 500), pygame.SRCALPHA, 32)
ARRAY = np.zeros((500, 700, 4), np.uint8)
SPRITE = np.full((420, 580, 4), 1, np.uint8)
rng = np.random.default_rng(1)
POSITIONS = rng.integers(-100, 600, (8, 2)).astype(np.int32)
POINTS = np.stack([rng.integers(0, 640, 30000), rng.integers(0, 440, 30000)], 1).astype(np.int32)
threads = {{}} if CALL == "points" else {{"threads": THREADS}}
if CALL == "blit":
    into = functools.partial(blendmix.blit, src=SPRITE, dest=(7, 5), **threads)
    out_of = functools.partial(blendmix.blit, ARRAY, dest=(-3, 2), **threads)
elif CALL == "blits":
    into = functools.partial(blendmix.blits, src=SPRITE, positions=POSITIONS, **threads)
    out_of = functools.partial(blendmix.blits, ARRAY, positions=POSITIONS, **threads)
else:
    into = functools.partial(blendmix.points, points=POINTS, colours=0x01010101)
    out_of = None

stop = threading.Event()
disturbed = 0

def disturb():
    global disturbed
    i = 0
    while not stop.is_set():
        i += 1
        size = SIZES[i % len(SIZES)]
        if TARGET == "plain surface re-inited":
            plain.__init__(size, pygame.SRCALPHA, 32)
        elif i % 3:
            pygame.display.set_mode(size, 0, 32)
        else:
            pygame.display.quit()
            pygame.display.init()
            pygame.display.set_mode(size, 0, 32)
        disturbed += 1
        time.sleep(0)

# The display (or a subsurface of it) fetched and used with no bytecode in between, so that
# nothing but the call itself can let the other thread replace it: a subsurface that outlives
# its display's pixels is pygame's own fault, not the call's.
if TARGET == "display":
    targets = lambda: iter(pygame.display.get_surface, 0)
else:
    targets = lambda: map(operator.methodcaller("subsurface", (10, 10, 600, 440)),
                          iter(pygame.display.get_surface, 0))
calls = refused = 0
other = threading.Thread(target=disturb)
other.start()
# SECONDS of calls, and on (20 s at most) until both threads have had a turn, however loaded
# the machine: the race must have run.
start = time.monotonic()
while (time.monotonic() < start + SECONDS
       or (not (calls and disturbed) and time.monotonic() < start + 20)):
    try:
        if TARGET == "plain surface re-inited":
            into(plain)
            if out_of is not None:
                out_of(src=plain)
        else:
            next(map(into, targets()))
        calls += 1
    except (pygame.error, ValueError, TypeError):  # the display quit just then: a refusal
        refused += 1
    except AttributeError:  # get_surface() gave None: no display at that moment
        refused += 1
stop.set()
other.join()
print(calls, refused, disturbed)
assert calls > 0 and disturbed > 0, (calls, refused, disturbed)
"""

RACE_CASES = [(target, call, threads)
              for target in ("display", "display subsurface", "plain surface re-inited")
              for call in ("blit", "blits", "points")
              for threads in ((1,) if call == "points" else (1, 8))]


@pytest.mark.parametrize("target,call,threads", RACE_CASES,
                         ids=[f"{t}-{c}-threads={n}" for t, c, n in RACE_CASES])
@needs_pygame
def test_pygame_pixels_replaced_by_another_thread(target, call, threads):
    """A call that blends into (or out of) a pygame surface without the GIL lets another thread
    run set_mode(), display.quit() or Surface.__init__, which frees the very pixels being
    blended: the child crashes or hangs. Holding the GIL, every call succeeds or is refused."""
    out = run_child(RACE.format(target=target, call=call, threads=threads))
    assert_exited_cleanly(out)


# ---------------------------------------------------------------------------------------------
# Python code of pygame subclasses that runs after a pixel address was taken.

HOSTILE_SUBCLASS = """
import numpy as np, pygame, blendmix

pygame.display.init()
SMALL = (40, 30)

def raw(surface):
    # Pixels as ints, [y, x]: a fresh display and a re-inited surface start all zero.
    return pygame.surfarray.array2d(surface).T

def settle(call, surface, src_after=None):
    # Runs call(); if it returns, checks that what changed lies in the surface as it is now.
    try:
        result = call()
    except (pygame.error, ValueError, TypeError) as e:
        print("refused:", type(e).__name__, e)
        return
    w, h = surface.get_size()
    changed = np.argwhere(raw(surface) != 0)
    if isinstance(result, tuple):  # blit's rectangle: inside dst, and every change inside it
        x, y, rw, rh = result
        assert 0 <= x and 0 <= y and x + rw <= w and y + rh <= h, (result, (w, h))
        if src_after is not None:
            assert rw <= src_after.get_width() and rh <= src_after.get_height(), (
                result, src_after.get_size())
        for cy, cx in changed:
            assert x <= cx < x + rw and y <= cy < y + rh, ((cx, cy), result)
    print("done:", result, (w, h), len(changed))

SPRITE = np.full((300, 400, 4), 1, np.uint8)
{case}
print("ok")
"""

CALLS_FROM_SRC = {
    "blit": "lambda dst, src: blendmix.blit(dst, src, (0, 0), mode='add_alpha')",
    "blits": "lambda dst, src: blendmix.blits(dst, src, [(0, 0), (5, 5)], mode='add_alpha')",
}
CALLS_INTO_DST = {
    "blit": "lambda dst: blendmix.blit(dst, SPRITE, (3, 2))",
    "blits": "lambda dst: blendmix.blits(dst, SPRITE, [(0, 0), (5, 5)])",
    "points": "lambda dst: blendmix.points(dst, np.array([(x, x % 300) for x in range(1000)]), 1)",
}

# name: (the setup, ending in `go = lambda: ...; dst = ...; src_after = ...`, calls it takes)
SUBCLASS_CASES = {
    "src get_alpha sets a display mode": ("""
class Src(pygame.Surface):
    def get_alpha(self):
        pygame.display.set_mode((320, 240), 0, 32)
        return 255
dst = pygame.display.set_mode((800, 600), 0, 32)
src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
go = lambda: CALL(dst, src)
src_after = None
""", CALLS_FROM_SRC),
    "src get_view sets a display mode": ("""
class Src(pygame.Surface):
    def get_view(self, kind="2"):
        pygame.display.set_mode((320, 240), 0, 32)
        return super().get_view(kind)
dst = pygame.display.set_mode((800, 600), 0, 32)
src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
src.set_alpha(255)
go = lambda: CALL(dst, src)
src_after = None
""", CALLS_FROM_SRC),
    "dst re-inits itself smaller in get_clip": ("""
class Dst(pygame.Surface):
    def get_clip(self):
        self.__init__(SMALL, pygame.SRCALPHA, 32)
        return super().get_clip()
dst = Dst((800, 600), pygame.SRCALPHA, 32)
go = lambda: CALL(dst)
src_after = None
""", CALLS_INTO_DST),
    "src re-inits itself smaller in get_alpha": ("""
class Src(pygame.Surface):
    def get_alpha(self):
        self.__init__(SMALL, pygame.SRCALPHA, 32)
        return 255
dst = pygame.Surface((800, 600), pygame.SRCALPHA, 32)
src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
go = lambda: CALL(dst, src)
src_after = src
""", CALLS_FROM_SRC),
    "src re-inits itself smaller after get_view": ("""
class Src(pygame.Surface):
    def get_view(self, kind="2"):
        view = super().get_view(kind)
        self.__init__(SMALL, pygame.SRCALPHA, 32)
        return view
dst = pygame.Surface((800, 600), pygame.SRCALPHA, 32)
src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
src.set_alpha(255)
go = lambda: CALL(dst, src)
src_after = src
""", CALLS_FROM_SRC),
    "src get_view re-inits dst smaller": ("""
class Src(pygame.Surface):
    def get_view(self, kind="2"):
        dst.__init__(SMALL, pygame.SRCALPHA, 32)
        return super().get_view(kind)
dst = pygame.Surface((800, 600), pygame.SRCALPHA, 32)
src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
src.set_alpha(255)
go = lambda: CALL(dst, src)
src_after = None
""", CALLS_FROM_SRC),
}

SUBCLASS_TABLE = [(name, call) for name, (_, calls) in SUBCLASS_CASES.items() for call in calls]


@needs_pygame
@pytest.mark.parametrize("name,call", SUBCLASS_TABLE, ids=[f"{n}-{c}" for n, c in SUBCLASS_TABLE])
def test_pygame_subclass_code_after_the_pixels_were_taken(name, call):
    """get_clip, get_alpha or get_view of a pygame subclass replaces a surface's pixels (a new
    display mode, Surface.__init__) after the call took a pixel address: the blend writes or
    reads freed memory at the old size. Fixed: the call succeeds on the surfaces as they are
    after it, or raises."""
    setup, calls = SUBCLASS_CASES[name]
    case = setup.replace("CALL(", f"({calls[call]})(") + "settle(go, dst, src_after)\n"
    out = run_child(HOSTILE_SUBCLASS.format(case=case))
    assert_exited_cleanly(out)
    assert out.stdout.split()[-1:] == ["ok"], out.stdout


JUNK_VIEWS = {
    "an int": lambda surface: 42,
    "bytes": lambda surface: bytes(4 * surface.get_width() * surface.get_height()),
    # Laid out as pygame's own view: (w, h) items, 4 and pitch bytes apart.
    "a numpy array of pixels": lambda surface: np.zeros(surface.get_size()[::-1], np.uint32).T,
}


@needs_pygame
@pytest.mark.parametrize("role", ("src", "dst"))
@pytest.mark.parametrize("junk", JUNK_VIEWS.values(), ids=JUNK_VIEWS.keys())
def test_a_get_view_that_returns_junk_is_refused(junk, role):
    """A subclass's get_view() that gives something other than pygame's own view is no pixel
    view of that surface (an array it returns is not its memory): TypeError naming get_view()."""

    class Junk(pygame.Surface):
        def get_view(self, kind="2"):
            return junk(self)

    surface = Junk((4, 4), pygame.SRCALPHA, 32)
    other = np.zeros((4, 4, 4), np.uint8)
    args = (surface, np.full((4, 4, 4), 1, np.uint8)) if role == "dst" else (other, surface)
    with pytest.raises(TypeError, match=rf"blit\(\): {role} .*get_view\(\)"):
        blit(*args)
    assert not other.any()


UNDER_SDLSURFACE = """
import numpy as np, pygame, sdlsurface, blendmix

under = pygame.Surface((800, 600), pygame.SRCALPHA, 32)  # large: freed pixels are unmapped
over = sdlsurface.from_pygame(under)

class Src(pygame.Surface):
    def get_view(self, kind="2"):
        under.__init__((40, 30), pygame.SRCALPHA, 32)
        return super().get_view(kind)

src = Src((400, 300), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
try:
    {call}
    print("blended")
except ValueError as e:
    print(e)
print(pygame.surfarray.array2d(under).any())
"""


@needs_pygame
@pytest.mark.parametrize("call", ["blendmix.blit(over, src)",
                                  "blendmix.blits(over, src, [(0, 0), (300, 200)])"])
def test_a_later_argument_frees_the_pygame_pixels_under_an_sdlsurface_dst(call):
    """dst, a Surface over a pygame surface, is held (and checked) first; src's get_view then
    re-inits that pygame surface, freeing the pixels dst was made over: the call is refused
    with the Surface's own words, after every argument's Python code, before any write."""
    out = run_child(UNDER_SDLSURFACE.format(call=call))
    assert_exited_cleanly(out)
    assert out.stdout.splitlines() == [
        "Surface.bytes_per_pixel: the pygame surface's pixels are gone: pygame freed them when "
        "the surface, or a surface it is a subsurface of, was re-initialised (Surface.__init__) "
        "after this surface was made over it", "False"]


# ---------------------------------------------------------------------------------------------
# Subinterpreters.

SUBINTERPRETER = """
import os, sys

def new_interpreter():
    # An interpreter that shares the main one's GIL where the module can make one.
    import importlib
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            mod = importlib.import_module(name)
        except ImportError:
            continue
        for args, kwargs in ((("legacy",), {}), ((), {"isolated": False}), ((), {})):
            try:
                return mod, mod.create(*args, **kwargs)
            except (TypeError, ValueError):
                pass
    raise SystemExit(77)

def try_import(run):
    # What importing blendmix in a subinterpreter gave, as that interpreter saw it.
    r, w = os.pipe()
    run(f'''
import os
try:
    import blendmix
    outcome = "imported"
except ImportError as e:
    outcome = "ImportError: " + str(e)
except BaseException as e:
    outcome = type(e).__name__ + ": " + str(e)
os.write({w}, outcome.encode())
''')
    os.close(w)
    outcome = os.read(r, 4096).decode()
    os.close(r)
    print(outcome)
    assert outcome.startswith("ImportError") and "subinterpreter" in outcome, outcome
"""

# The GIL is let go inside large blits: with a switch interval far longer than the child, the
# GIL changes hands only where a thread lets it go, so the counting thread can only run while
# the main thread is inside a call that released the GIL.
GIL_CHECK = """
import threading, time
import numpy as np, blendmix

if not getattr(sys, "_is_gil_enabled", lambda: True)():
    print("no GIL")
    raise SystemExit(0)
sys.setswitchinterval(1000.0)
count = 0
stop = False

def counting():
    global count
    while not stop:
        count += 1
        time.sleep(0)  # lets the GIL go, for the main thread to take back when it wants it

big_dst = np.zeros((2048, 2048, 4), np.uint8)  # 16 MiB a call
big_src = np.ones((2048, 2048, 4), np.uint8)
small_dst = np.zeros((63, 64, 4), np.uint8)  # below the size that lets the GIL go
small_src = np.ones((63, 64, 4), np.uint8)
counter = threading.Thread(target=counting)
counter.start()
start = count
for _ in range(100):
    blendmix.blit(small_dst, small_src)
kept = count - start
# Until the other thread had 100 turns, with a bound only a kept GIL reaches.
start, deadline = count, time.monotonic() + 20
while count - start < 100 and time.monotonic() < deadline:
    blendmix.blit(big_dst, big_src, threads=1)
released = count - start
stop = True
counter.join()
print("kept", kept, "released", released)
assert kept == 0, f"small blits let the GIL go: the other thread ran {kept} times"
assert released >= 100, f"large blits kept the GIL: the other thread ran {released} times in 20 s"
"""

SUBINTERPRETER_CASES = {
    "a subinterpreter alive at exit": """
mod, i = new_interpreter()
try_import(lambda code: mod.run_string(i, code))
import blendmix, numpy as np
assert blendmix.blit(np.zeros((2, 2, 4), np.uint8), np.ones((2, 2, 4), np.uint8)) == (0, 0, 2, 2)
""",
    "a subinterpreter destroyed, then large blits": """
mod, i = new_interpreter()
try_import(lambda code: mod.run_string(i, code))
mod.destroy(i)
""" + GIL_CHECK,
    "_testcapi.run_in_subinterp, then large blits": """
try:
    import _testcapi
    run = _testcapi.run_in_subinterp
except (ImportError, AttributeError):
    raise SystemExit(77)
import blendmix  # loaded in the main interpreter first
try_import(run)
""" + GIL_CHECK,
    "no subinterpreter at all": GIL_CHECK,
}


@pytest.mark.parametrize("code", SUBINTERPRETER_CASES.values(), ids=SUBINTERPRETER_CASES.keys())
def test_subinterpreters(code):
    """blendmix refuses to load in a subinterpreter (ImportError), so that none keeps a module
    state the main interpreter's exit or the subinterpreter's end breaks: a subinterpreter left
    alive at exit aborted the process ("terminate called"), and one destroyed ran the module's
    exit handler, after which no call ever let the GIL go again."""
    out = run_child(SUBINTERPRETER + code)
    if out.returncode == 77:
        pytest.skip("no way to make a subinterpreter in this Python")
    assert_exited_cleanly(out)
    assert "terminate called" not in out.stderr, out.stderr


# ---------------------------------------------------------------------------------------------
# One colour, written every way.

COLOURS = {
    "int": 0x04030201,
    "tuple": (1, 2, 3, 4),
    "list": [1, 2, 3, 4],
    "list starting with a numpy uint8": [np.uint8(1), 2, 3, 4],
    "tuple with a numpy int64 inside": (1, np.int64(2), 3, 4),
    "tuple ending in a numpy uint8": (1, 2, 3, np.uint8(4)),
    "tuple of a uint8 array": tuple(np.array([1, 2, 3, 4], np.uint8)),
    "list of an int32 array": list(np.array([1, 2, 3, 4], np.int32)),
    "uint8 array of 4": np.array([1, 2, 3, 4], np.uint8),
    "bytes": b"\x01\x02\x03\x04",
    "bytearray": bytearray(b"\x01\x02\x03\x04"),
    "pygame.Color": pygame.Color(1, 2, 3, 4) if pygame is not None else None,
    "numpy uint32": np.uint32(0x04030201),
    "numpy int64": np.int64(0x04030201),
}


@pytest.mark.parametrize("n", (1, 3, 4, 5))
@pytest.mark.parametrize("colour", [(pygame_param if name.startswith("pygame") else pytest.param)(colour, id=name)
                                    for name, colour in COLOURS.items()])
def test_one_colour_written_every_way(colour, n):
    """A colour sequence whose first item is a numpy integer was taken for per-point colours
    (refused for n != 4, four wrong colours for n == 4)."""
    d = np.zeros((3, 4, 4), np.uint8)
    pts = [(i % 4, i // 4) for i in range(n)]
    assert points(d, pts, colour, mode="add") == n
    expect = np.zeros_like(d)
    for x, y in pts:
        expect[y, x] = (1, 2, 3, 4)
    assert d.tolist() == expect.tolist()


# ---------------------------------------------------------------------------------------------
# Integer arrays at odd addresses.

def misaligned(values, dtype):
    """values as an array of dtype starting at an odd address."""
    values = np.asarray(values, dtype)
    buf = np.zeros(values.nbytes + 1, np.uint8)
    out = buf[1:].view(dtype).reshape(values.shape)
    out[...] = values
    assert out.ctypes.data % 2 == 1
    return out


def odd_cases():
    rng = np.random.default_rng(5)
    pos = rng.integers(-3, 12, (40, 2))
    areas = np.concatenate([rng.integers(-1, 4, (40, 2)), rng.integers(0, 5, (40, 2))], axis=1)
    pts = rng.integers(-1, 12, (200, 2))
    cols = rng.integers(0, 2**32, 200)
    sheet = rng.integers(0, 256, (6, 6, 4), np.uint8)
    return {
        "blits positions int32": lambda d, m: blits(d, sheet, m(pos, np.int32)),
        "blits positions uint32": lambda d, m: blits(d, sheet, m(pos + 3, np.uint32)),
        "blits areas int32": lambda d, m: blits(d, sheet, pos, m(areas, np.int32)),
        "blits areas uint32": lambda d, m: blits(d, sheet, pos, m(areas + 1, np.uint32)),
        "points positions int32": lambda d, m: points(d, m(pts, np.int32), 0x01020304),
        "points positions uint32": lambda d, m: points(d, m(pts + 1, np.uint32), 7),
        "points colours uint32": lambda d, m: points(d, pts, m(cols, np.uint32)),
        "points colours int32": lambda d, m: points(d, pts, m(cols.astype(np.uint32).view(np.int32),
                                                              np.int32)),
        "points colours int16": lambda d, m: points(d, pts, m(cols.astype(np.uint16).view(np.int16),
                                                              np.int16)),
        "points colours uint16": lambda d, m: points(d, pts, m(cols.astype(np.uint16), np.uint16)),
    }


ODD = odd_cases()


@pytest.mark.parametrize("call", ODD.values(), ids=ODD.keys())
def test_arrays_at_odd_addresses(call):
    """Integer arrays that are read in place (or widened in one pass) when aligned give, at an
    odd address, the bytes of the same values in an aligned array."""
    base = np.random.default_rng(9).integers(0, 256, (12, 12, 4), np.uint8)
    aligned, odd = base.copy(), base.copy()
    call(aligned, lambda v, t: np.array(v, t))
    call(odd, misaligned)
    assert (odd == aligned).all()
    assert (aligned != base).any()


# ---------------------------------------------------------------------------------------------
# Byte orders and messages.

@pytest.mark.parametrize("dtype", (">i4", ">i8", "<i2", ">u2"))
def test_positions_in_either_byte_order(dtype):
    """Positions and points in a byte order not the machine's were refused as non-integers."""
    rng = np.random.default_rng(3)
    pos = rng.integers(-4, 14, (30, 2))
    if dtype.endswith("u2"):
        pos = np.abs(pos)
    sheet = rng.integers(0, 256, (5, 5, 4), np.uint8)
    native, other = np.zeros((12, 12, 4), np.uint8), np.zeros((12, 12, 4), np.uint8)
    blits(native, sheet, pos.astype(np.int32))
    blits(other, sheet, pos.astype(dtype))
    assert (other == native).all()
    assert points(native, pos.astype(np.int32), 0x01010101) == points(other, pos.astype(dtype),
                                                                        0x01010101)
    assert (other == native).all()


@contextlib.contextmanager
def address_space_limit(extra=1 << 30):
    """Caps this process's address space a little above what it uses, so that a huge copy fails
    to allocate whatever the machine's overcommit setting."""
    resource = pytest.importorskip("resource")
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        # A sanitizer's allocator aborts when the cap refuses it memory; the copies here are
        # refused before they are tried anyway, being larger than the machine's memory.
        yield
        return
    with open("/proc/self/statm") as f:
        used = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    limit = used + extra
    if hard != resource.RLIM_INFINITY and hard < limit:
        pytest.skip("the hard address-space limit is too low")
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def int32_rows_in_place(rows, k):
    """A C-contiguous read-only (rows, k) int32 array of zeros over reserved, untouched memory:
    as large as a broadcast array, but read in place."""
    try:
        m = mmap.mmap(-1, rows * k * 4, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS,
                      prot=mmap.PROT_READ)
    except (OSError, OverflowError, ValueError) as e:
        pytest.skip(f"cannot reserve {rows * k * 4} bytes of address space: {e}")
    return np.frombuffer(m, np.int32).reshape(rows, k)


HUGE = 2**40
ROWS = 2**37  # of the in-place positions: 1 TiB of address space

ONE = np.ones((1, 1, 4), np.uint8)

# name: (the call's arguments after dst, made before the cap; exception, message pattern, whether
# under an address-space cap)
MESSAGES = {
    "uint64 colour past 32 bits": (
        lambda: (points, [(0, 0)], np.array([2**64 - 1], np.uint64)), ValueError,
        "18446744073709551615", False),
    "positions too many to copy": (
        lambda: (blits, ONE, np.broadcast_to(np.int64(0), (HUGE, 2))),
        MemoryError, rf"blits\(\): no memory to copy positions: {HUGE} rows need \d+ bytes", True),
    "areas too many to copy": (
        lambda: (blits, ONE, int32_rows_in_place(ROWS, 2), np.broadcast_to(np.int64(0), (ROWS, 4))),
        MemoryError, rf"blits\(\): no memory to copy areas: {ROWS} rows need \d+ bytes", True),
    "points too many to copy": (
        lambda: (points, np.broadcast_to(np.int64(0), (HUGE, 2)), 1),
        MemoryError, rf"points\(\): no memory to copy points: {HUGE} rows need \d+ bytes", True),
    "colours too many to copy": (
        lambda: (points, int32_rows_in_place(ROWS, 2), np.broadcast_to(np.uint64(1), (ROWS,))),
        MemoryError, rf"points\(\): no memory to copy colours: {ROWS} rows need \d+ bytes", True),
}


@pytest.mark.parametrize("make,error,message,capped", MESSAGES.values(), ids=MESSAGES.keys())
def test_messages(make, error, message, capped):
    """A uint64 past int64 was reported as 9223372036854775807; a copy too large for memory
    escaped as a bare std::bad_alloc MemoryError (or, with overcommit, was filled page by page)
    instead of naming the function, the argument and the size."""
    d = np.zeros((2, 2, 4), np.uint8)
    function, *args = make()
    with address_space_limit() if capped else contextlib.nullcontext():
        with pytest.raises(error) as info:
            function(d, *args)
    assert re.search(message, str(info.value)), str(info.value)
    assert not d.any()


# ---------------------------------------------------------------------------------------------
# Positions, areas and colours that live in dst's own pixels.

def row_of(dst, n, k, dtype=np.int32):
    """An (n, k) array of dtype read in place over the start of dst's first row."""
    size = np.dtype(dtype).itemsize
    return np.ndarray((n, k), dtype, buffer=dst, offset=0, strides=(size * k, size))


def wide(*values):
    """Pixels of row 0 that hold these values as little-endian int64s (low half first)."""
    return np.array(values, "<i8").view("<u4").tolist()


def aliasing_cases():
    # Sprites of 1 added to every byte, each landing on row 0, where later rows of the batch lie.
    sprite = np.full((2, 3), 0x01010101, np.uint32)
    return {
        "blits positions": (
            [3, 0, 0, 0, 2, 0, 1, 0], lambda d: blits(d, sprite, row_of(d, 4, 2)),
            lambda d, saved: blits(d, sprite, saved), 2),
        "blits areas": (
            [0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2], lambda d: blits(d, sprite, [(8, 0), (12, 0), (0, 0)],
                                                                  row_of(d, 3, 4)),
            lambda d, saved: blits(d, sprite, [(8, 0), (12, 0), (0, 0)], saved), 4),
        "points positions": (
            [1, 0, 4, 0, 3, 0, 5, 1], lambda d: points(d, row_of(d, 4, 2), 0x01010101),
            lambda d, saved: points(d, saved, 0x01010101), 2),
        "points colours": (
            [5, 7, 9, 11], lambda d: points(d, [(1, 0), (2, 0), (3, 0), (1, 0)], d[0, :4]),
            lambda d, saved: points(d, [(1, 0), (2, 0), (3, 0), (1, 0)], saved), None),
        # int64 rows, read in place as their low halves: a sprite or point that lands on a
        # later row's low half (pixel 6, 8: y of row 1, x of row 2) must not move it.
        "blits positions int64": (
            wide(6, 0, 0, 0, 2, 0), lambda d: blits(d, sprite, row_of(d, 3, 2, np.int64)),
            lambda d, saved: blits(d, sprite, saved), (2, np.int64)),
        "blits areas int64": (
            wide(0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2),
            lambda d: blits(d, sprite, [(8, 0), (9, 0), (0, 0)], row_of(d, 3, 4, np.int64)),
            lambda d, saved: blits(d, sprite, [(8, 0), (9, 0), (0, 0)], saved), (4, np.int64)),
        "points positions int64": (
            wide(6, 0, 4, 0, 3, 0, 5, 1), lambda d: points(d, row_of(d, 4, 2, np.int64), 0x01010101),
            lambda d, saved: points(d, saved, 0x01010101), (2, np.int64)),
        "points colours int64": (
            wide(5, 7, 9, 11),
            lambda d: points(d, [(2, 0), (4, 0), (6, 0), (1, 0)], d[0, :8].view(np.int64)),
            lambda d, saved: points(d, [(2, 0), (4, 0), (6, 0), (1, 0)], saved), (None, np.int64)),
    }


ALIASING = aliasing_cases()


@pytest.mark.parametrize("first_row,live,copied,k", ALIASING.values(), ids=ALIASING.keys())
def test_batch_rows_that_live_in_dst(first_row, live, copied, k):
    """positions, areas or colours read in place from dst's own pixels were read row by row as
    the batch went, so sprites and points that landed on them moved or recoloured the later
    ones; they must act as they stood when the call began."""
    dst = np.zeros((6, 32), np.uint32)
    dst[0, :len(first_row)] = first_row
    expect = dst.copy()
    k, dtype = k if isinstance(k, tuple) else (k, np.uint32 if k is None else np.int32)
    saved = expect[0, :len(first_row)].view(dtype).copy()
    saved = saved if k is None else saved.reshape(-1, k)
    copied(expect, saved)
    live(dst)
    assert dst.tolist() == expect.tolist()


@pytest.mark.skipif(bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
                    reason="without a GIL, numpy's resize() checks the references and then "
                           "reallocates with no lock between: numpy's own ufuncs crash beside it "
                           "the same way, whatever holds the array")
def test_a_numpy_array_is_held_against_resize_while_blended_without_the_gil():
    """blendmix reads numpy arrays through numpy's C API, not a buffer export: its reference
    must hold an array as an export would, so that resize() from another thread refuses (it
    checks the references) rather than free the memory under a blend running without the GIL;
    a crash or a sanitizer report would be the fault."""
    code = textwrap.dedent("""
        import itertools, threading, time, numpy as np, blendmix
        dst = np.zeros((1024, 1024, 4), np.uint8)   # 4 MiB: blended without the GIL
        src = np.ones((1024, 1024, 4), np.uint8)
        stop, refused, resized = False, 0, 0
        def resize():
            global refused, resized
            side = 2048
            while not stop:
                try:
                    dst.resize((side, side, 4))  # a new size each time: a real reallocation
                    resized += 1
                    side = 3072 - side
                except ValueError:
                    refused += 1
        t = threading.Thread(target=resize)
        t.start()
        # 200 blits, and on until a resize came during one: a bound only a kept GIL reaches.
        deadline = time.monotonic() + 20
        for i in itertools.count():
            blendmix.blit(dst, src, mode="max")
            if i >= 199 and (refused or time.monotonic() > deadline):
                break
        stop = True
        t.join()
        # Refused while a blend held it; between blends a resize may go through, and the next
        # blit takes the array as it is then.
        assert refused > 0, (resized, refused)
        print("ok")
    """)
    result = run_child(code)
    assert result.returncode == 0 and "ok" in result.stdout, result.stderr
