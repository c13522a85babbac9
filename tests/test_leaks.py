"""Repeated calls leave reference counts and the process's memory flat. One table of calls: every
function on its success path and on each way to fail (a wrong value after all but the last
argument were converted, so that each argument's pointer object is held and released again,
None where it is refused, a wrong count, an unusable surface, `this` cycles and endless
lookups). Each case is run twice over: a few thousand calls with the collector off, after which
the reference counts of None, of every argument and of the pointer object behind it must be
exactly as before (under the sanitizers too), and, marked `memory`, a million or a hundred
thousand calls that may not grow the resident memory by more than RSS_SLACK (about 20 s; the
sanitizer run leaves these out). Then the same for sdlsurface's own calls, and its objects made
and dropped in a fresh interpreter."""
import gc
import os
import subprocess
import sys
import sysconfig

import pytest
import sdlsurface

from call_tables import BLITTERS, FUNCTIONS, NON_NULL, OPS, function, valid_args
from hostile_objects import Endless, cycle_of_two

# The memory checks read the resident size from /proc; the reference counts need nothing.
needs_statm = pytest.mark.skipif(not os.path.exists("/proc/self/statm"),
                                 reason="reads /proc/self/statm")

MILLION = 1_000_000
FEW = 100_000
COUNTED = 2000
RSS_SLACK = 1 << 20  # a leak of 2 bytes a call over a million calls shows
PAGE = os.sysconf("SC_PAGE_SIZE")


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def replaced(name, pos, value):
    args = valid_args(name)
    args[pos - 1] = value
    return args


def wrong_last(name):
    """Every argument right but the last, which is of no kind at all."""
    return replaced(name, len(valid_args(name)), 1.5), TypeError


def wrong_second(name):
    """The second argument of no kind: the first was converted, the rest are never looked at."""
    return replaced(name, 2, 5), TypeError


def none_at(pos):
    def make(name):
        return replaced(name, pos, None), ValueError
    make.__name__ = f"none_at_{pos}"
    return make


def unusable(name):
    return replaced(name, 1, sdlsurface.Surface(2, 2, 0, 16)), ValueError


def wrong_count(name):
    return valid_args(name)[:-1], TypeError


def cycle(name):
    return replaced(name, 1, cycle_of_two()), TypeError


def endless(name):
    return replaced(name, 1, Endless()), TypeError


def none_where_allowed(name):
    """None for every argument that may be None: a blitter's rectangles; the clip's src (its
    size then comes from srcrect) and dstrect."""
    args = valid_args(name)
    for pos in [2, 4] if name in BLITTERS else [1, 4]:
        args[pos - 1] = None
    return args, ()


CASES = [(name, "success", None, MILLION) for name in FUNCTIONS]
CASES += [(name, "success with None where allowed", none_where_allowed, FEW)
          for name in FUNCTIONS if name not in OPS]
CASES += [(name, "wrong last argument", wrong_last, MILLION) for name in FUNCTIONS]
CASES += [(name, how.__name__, how, FEW) for name in FUNCTIONS for how in (wrong_second, wrong_count)]
CASES += [(name, f"none_at_{pos}", none_at(pos), FEW) for name in FUNCTIONS for pos in NON_NULL[name]]
CASES += [(name, how.__name__, how, FEW) for name in FUNCTIONS if name != "_rectmix_bound"
          for how in (unusable,)]
# These follow `this` a thousand times per call.
CASES += [(name, how.__name__, how, 1000) for name in ("rectmix_add", "dotmix_add")
          for how in (cycle, endless)]
IDS = [f"{c[0]}-{c[1]}" for c in CASES]


def watched(args):
    objs = [None]
    for a in args:
        if a is None:
            continue
        objs.append(a)
        if hasattr(a, "this"):
            objs.append(a.this)
    return objs


def prepared(name, make):
    """The call of a case, and the objects whose reference counts it must leave alone."""
    args, exc = (valid_args(name), ()) if make is None else make(name)
    fn = function(name)

    def run(count):
        for _ in range(count):
            try:
                fn(*args)
            except exc:
                pass
            else:
                assert not exc, "the call was accepted"

    return run, watched(args)


def counts_after(run, objs, n):
    """Reference counts of objs before and after n calls, the collector off in between (a
    collection would free unrelated holders of None)."""
    gc.collect()
    gc.disable()
    try:
        before = [sys.getrefcount(o) for o in objs]
        run(n)
        after = [sys.getrefcount(o) for o in objs]
    finally:
        gc.enable()
    return before, after


@pytest.mark.parametrize("name,path,make,n", CASES, ids=IDS)
def test_calls_leave_reference_counts_flat(name, path, make, n):
    run, objs = prepared(name, make)
    run(10)
    before, after = counts_after(run, objs, min(n, COUNTED))
    assert after[0] == before[0], "reference count of None"
    assert after[1:] == before[1:], "reference counts of the arguments and their pointer objects"


@pytest.mark.memory
@needs_statm
@pytest.mark.parametrize("name,path,make,n", CASES, ids=IDS)
def test_calls_leave_memory_flat(name, path, make, n):
    run, objs = prepared(name, make)
    run(10_000 if n > 10_000 else 10)  # warm up caches and free lists
    counts = [sys.getrefcount(o) for o in objs]
    before = rss()
    run(n)
    grown = rss() - before
    if grown > RSS_SLACK:
        # Once, the allocator may take a new arena for what the machinery around the calls
        # keeps (seen under a loaded xdist run); a leak grows again by as much on a second run.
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


@pytest.mark.memory
@needs_statm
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

    # A free-threaded build's allocator keeps the pages of the first cycles freed for a while
    # (about 270 KB over the first 100,000 calls of a cycle's case, flat after): its warm-up is
    # as long as the measured run. A leak grows with every call either way.
    run(FEW if sysconfig.get_config_var("Py_GIL_DISABLED") else 1000)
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


@pytest.mark.memory
@needs_statm
@pytest.mark.parametrize("first,second", [("_rectmix", "sdlsurface"), ("sdlsurface", "_rectmix")])
def test_companion_objects_freed(first, second):
    # Made and dropped many times over, in either import order, with the last objects still
    # held by a function's globals at exit: memory stays flat and SWIG reports no leak.
    code = """
import {first}, {second}
import sdlsurface

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096

def churn(n):
    for i in range(n):
        s = sdlsurface.Surface(64, 64, 320 if i % 2 else 0)
        s.alpha = 7
        r, c, p = sdlsurface.Rect(1, 2, 3, 4), sdlsurface.Uint32(5), sdlsurface.Sint16(6)
        p.this.append(s.this)

churn(500)
start = rss()
churn(5000)
print(rss() - start)
kept = [sdlsurface.Surface(4, 4), sdlsurface.Rect(), sdlsurface.Uint32(1), sdlsurface.Sint16(2)]
"""
    run = subprocess.run([sys.executable, "-c", code.format(first=first, second=second)],
                         capture_output=True, text=True, check=True)
    assert "memory leak" not in run.stdout + run.stderr, (run.stdout, run.stderr)
    # 5000 leaked 16 KiB surfaces would be 80 MB.
    assert int(run.stdout.split()[0]) < 8 << 20
