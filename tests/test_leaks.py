"""Repeated calls leave reference counts and the process's memory flat: a million calls of every
function on its success path and on a failure after all but the last argument were converted
(each argument's pointer object is held and released again), and a hundred thousand on each of
the other ways to fail. Reference counts of None, of every argument and of the pointer object
behind it are compared, and the resident memory may not grow by more than RSS_SLACK. The
whole file takes about 20 s; the sanitizer run leaves it out (marker `memory`)."""
import gc
import os
import sys

import pytest
import sdlsurface

import _dotmix
import _rectmix
from hostile_objects import Endless, cycle_of_two

if not os.path.exists("/proc/self/statm"):
    pytest.skip("measures memory through /proc/self/statm", allow_module_level=True)

MILLION = 1_000_000
FEW = 100_000
RSS_SLACK = 1 << 20  # a leak of 2 bytes a call over a million calls shows
PAGE = os.sysconf("SC_PAGE_SIZE")

pytestmark = pytest.mark.memory

BLITTERS = ["rectmix_add", "rectmix_add_alpha", "rectmix_subtract", "rectmix_multiply",
            "rectmix_min", "rectmix_max"]
OPS = ["dotmix_add", "dotmix_subtract", "dotmix_multiply", "dotmix_min", "dotmix_max"]


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def surface():
    s = sdlsurface.Surface(4, 4)
    s.fill(bytes([9, 99, 199, 249]))
    s.alpha = 128
    return s


def valid(name):
    if name in OPS:
        return [surface(), sdlsurface.Uint32(0x80402010), sdlsurface.Sint16(1), sdlsurface.Sint16(2)]
    args = [surface(), sdlsurface.Rect(0, 0, 3, 3), surface(), sdlsurface.Rect(1, 1)]
    if name == "_rectmix_bound":
        args += [sdlsurface.Rect(), sdlsurface.Rect()]
    return args


def wrong_last(name):
    """Every argument right but the last, which is of no kind at all."""
    return valid(name)[:-1] + [1.5], TypeError


def none_last(name):
    """The last argument None where it may not be: the null check fails."""
    if name in BLITTERS:
        return [None] + valid(name)[1:], ValueError
    return valid(name)[:-1] + [None], ValueError


def unusable(name):
    args = valid(name)
    args[0] = sdlsurface.Surface(2, 2, 0, 16)
    return args, ValueError


def wrong_count(name):
    return valid(name)[:-1], TypeError


def cycle(name):
    return [cycle_of_two()] + valid(name)[1:], TypeError


def endless(name):
    return [Endless()] + valid(name)[1:], TypeError


FUNCTIONS = {name: getattr(_rectmix, name) for name in ["_rectmix_bound"] + BLITTERS}
FUNCTIONS.update({name: getattr(_dotmix, name) for name in OPS})

CASES = [(name, "success", None, MILLION) for name in FUNCTIONS]
CASES += [(name, "wrong last argument", wrong_last, MILLION) for name in FUNCTIONS]
CASES += [(name, how.__name__, how, FEW) for name in FUNCTIONS
          for how in (none_last, wrong_count)]
CASES += [(name, how.__name__, how, FEW) for name in FUNCTIONS if name != "_rectmix_bound"
          for how in (unusable,)]
# These follow `this` a thousand times per call.
CASES += [(name, how.__name__, how, 1000) for name in ("rectmix_add", "dotmix_add")
          for how in (cycle, endless)]


def watched(args):
    objs = [None]
    for a in args:
        if a is None:
            continue
        objs.append(a)
        if hasattr(a, "this"):
            objs.append(a.this)
    return objs


@pytest.mark.parametrize("name,path,make,n", CASES, ids=[f"{c[0]}-{c[1]}" for c in CASES])
def test_calls_leave_refcounts_and_memory_flat(name, path, make, n):
    fn = FUNCTIONS[name]
    if make is None:
        args, exc = valid(name), ()
    else:
        args, exc = make(name)

    def run(count):
        for _ in range(count):
            try:
                fn(*args)
            except exc:
                pass
            else:
                assert not exc, "the call was accepted"

    run(10_000 if n > 10_000 else 10)  # warm up caches and free lists
    objs = watched(args)
    counts = [sys.getrefcount(o) for o in objs]
    before = rss()
    run(n)
    grown = rss() - before
    after = [sys.getrefcount(o) for o in objs]
    # None is shared with the whole interpreter: a leak per call would move it by n, the test
    # machinery around it by a few.
    assert abs(after[0] - counts[0]) < 10, "reference count of None"
    assert after[1:] == counts[1:], "reference counts of the arguments and their pointer objects"
    assert grown <= RSS_SLACK, f"resident memory grew by {grown} bytes over {n} calls"


# sdlsurface's own calls, on success and on the failures that once released a buffer never
# filled in or left a reference behind: FEW calls each.
def companion_cases():
    s = sdlsurface.Surface(4, 4)
    r = sdlsurface.Rect(0, 0, 2, 2)
    return {
        "fill from a tuple": (lambda: s.fill((1, 2, 3, 4)), ()),
        "fill from an int": (lambda: s.fill(5), TypeError),
        "frombytes of None": (lambda: s.frombytes(None), TypeError),
        "set_pixel out of range": (lambda: s.set_pixel(0, 0, [1, 2, 3, 300]), ValueError),
        "get_pixel with a float": (lambda: s.get_pixel(0.5, 0), TypeError),
        "set_clip_rect of a tuple": (lambda: s.set_clip_rect((0, 0, 1, 1)), TypeError),
        "set_clip_rect of a cycle": (lambda: s.set_clip_rect(cycle_of_two()), TypeError),
        "None as self": (lambda: sdlsurface.Surface.tobytes(None), TypeError),
        "Rect of a huge int": (lambda: sdlsurface.Rect(2 ** 70), OverflowError),
        "a view, dropped": (lambda: s.view(), ()),
        "a copy, dropped": (lambda: s.__copy__(), ()),
        "a surface made and destroyed": (lambda: sdlsurface.Surface.__swig_destroy__(sdlsurface.Surface(8, 8)), ()),
    }, [s, s.this, r, r.this]


@pytest.mark.parametrize("case", list(companion_cases()[0]))
def test_companion_calls_leave_refcounts_and_memory_flat(case):
    cases, objs = companion_cases()
    call, exc = cases[case]

    def run(count):
        for _ in range(count):
            try:
                call()
            except exc:
                pass
            else:
                assert not exc, "the call was accepted"

    run(1000)
    gc.collect()
    counts = [sys.getrefcount(o) for o in objs]
    none = sys.getrefcount(None)
    before = rss()
    run(FEW)
    gc.collect()
    grown = rss() - before
    assert [sys.getrefcount(o) for o in objs] == counts
    assert sys.getrefcount(None) - none < 10, "reference count of None"
    assert grown <= RSS_SLACK, f"resident memory grew by {grown} bytes over {FEW} calls"
