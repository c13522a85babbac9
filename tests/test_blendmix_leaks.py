"""Repeated blendmix calls, accepted and refused, leave reference counts, pygame locks and the
process's memory flat: every buffer taken is given back, every temporary freed. The sanitizer
run leaves this file out (marker `memory`)."""
import os
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from optional_peers import pygame, pygame_param  # noqa: E402

CALLS = 200_000
RSS_SLACK = 1 << 20  # a leak of 8 bytes a call shows
PAGE = os.sysconf("SC_PAGE_SIZE")

pytestmark = pytest.mark.memory

DST = np.zeros((8, 8, 4), np.uint8)
SRC = np.full((4, 4, 4), 1, np.uint8)
# Without pygame-ce its cases (PYGAME_CASES) skip.
PG = PG_SRC = PG16 = FLOAT_DEST = FLOAT_AREA = None
if pygame is not None:
    PG = pygame.Surface((8, 8), pygame.SRCALPHA, 32)
    PG_SRC = pygame.Surface((4, 4), pygame.SRCALPHA, 32)
    PG16 = pygame.Surface((4, 4), 0, 16)
    FLOAT_DEST, FLOAT_AREA = pygame.Vector2(1.5, -0.5), pygame.FRect(0.5, 0, 2.5, 3)
SDL = sdlsurface.Surface(8, 8)
ITEMS = [(SRC, (1, 1)), [SRC[1:], (2, 3), (0, 0, 2, 2)], (memoryview(SRC), (0, 0), None)]
PG_ITEMS = MIXED_ITEMS = None
if pygame is not None:
    PG_ITEMS = [(PG_SRC, (1, 1)), (PG_SRC.subsurface((1, 1, 2, 2)), (3, 3)), (SDL, (0, 0))]
    MIXED_ITEMS = [(PG_SRC, (1, 1)), (SRC, (3, 3))]
POSITIONS = [(1, 1), (2, 3)]
AREAS = np.array([[0, 0, 2, 2], [1, 1, 3, 3]], np.int32)
POINTS = np.array([[1, 2], [3, 4]], np.int64)
COLOURS = [(1, 2, 3, 4), (5, 6, 7, 8)]

# name: (function, arguments, keywords, the exception it raises or None)
CALLS_TO_REPEAT = {
    "blit numpy": (blendmix.blit, (DST, SRC, (1, 1), (0, 0, 3, 3)), {"mode": "max"}, None),
    "blit pygame": (blendmix.blit, (PG, PG_SRC, (2, 2)), {}, None),
    "blit sdlsurface": (blendmix.blit, (SDL, SRC), {"mode": blendmix.Mode.min}, None),
    # The record of each new surface is held for the call only: it goes with its Surface.
    "blit a new sdlsurface each call": (lambda: blendmix.blit(sdlsurface.Surface(64, 64), SRC),
                                        (), {}, None),
    "blit from sdlsurface": (blendmix.blit, (DST, SDL), {}, None),
    "blits lists": (blendmix.blits, (DST, SRC, POSITIONS, AREAS), {}, None),
    "points arrays": (blendmix.points, (DST, POINTS, COLOURS), {}, None),
    "blits items": (blendmix.blits, (DST, ITEMS), {"changed": True, "mode": "add_alpha",
                                                      "alpha": [1, 2, 3]}, None),
    "blits items of pygame surfaces": (blendmix.blits, (PG, PG_ITEMS), {"mode": "over"}, None),
    "blits items from a generator": (lambda: blendmix.blits(DST, (it for it in ITEMS)), (), {}, None),
    # Refused once every source is held and taken: each goes back all the same.
    "refused items of two formats": (blendmix.blits, (DST, MIXED_ITEMS), {}, ValueError),
    "refused item late": (blendmix.blits, (DST, ITEMS + [(SRC, ("x", 0))]), {}, TypeError),
    "blit float dest and FRect area": (blendmix.blit, (DST, SRC, FLOAT_DEST, FLOAT_AREA), {}, None),
    "blits float array": (blendmix.blits, (DST, SRC, np.array([[1.5, 2.5], [-1.5, 0]])), {}, None),
    "points from a generator": (lambda: blendmix.points(DST, (p for p in POSITIONS), 1), (), {}, None),
    "refused dest": (blendmix.blit, (DST, SRC, ("1", 0)), {}, TypeError),
    "refused float dest nan": (blendmix.blit, (DST, SRC, (float("nan"), 0)), {}, ValueError),
    "refused float array inf": (blendmix.points, (DST, np.array([[0, np.inf]]), 1), {}, ValueError),
    "refused generator junk": (lambda: blendmix.blits(DST, SRC, (p for p in [(0, 0), None])), (), {},
                               TypeError),
    "refused after both buffers": (blendmix.blit, (PG, SRC), {"mode": "add_alpha"}, ValueError),
    "refused read-only dst": (blendmix.blit, (b"\0" * 64, SRC), {}, ValueError),
    "refused colours late": (blendmix.points, (DST, POINTS, [(1, 2, 3, 4), (1, 2, 3, 400)]), {},
                             ValueError),
    "refused areas length": (blendmix.blits, (DST, SRC, POSITIONS, AREAS[:1]), {}, ValueError),
    # Refused after the buffer was taken: it must go back all the same.
    "refused dst layout": (blendmix.blit, (np.zeros((2, 2, 3), np.uint8), SRC), {}, ValueError),
    "refused pygame depth": (blendmix.blit, (PG_SRC, PG16), {}, ValueError),
    "refused sdlsurface depth": (lambda: blendmix.blit(DST, sdlsurface.Surface(64, 64, 0, 16)),
                                 (), {}, ValueError),
    "refused positions layout": (blendmix.blits, (DST, SRC, np.zeros((2, 3), np.int32)), {},
                                 ValueError),
    "refused colours layout": (blendmix.points, (DST, POINTS, np.zeros((2, 3), np.uint8)), {},
                               ValueError),
}


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def run(fn, args, kw, error, times):
    for _ in range(times):
        try:
            fn(*args, **kw)
        except Exception as e:
            if error is None or not isinstance(e, error):
                raise


PYGAME_CASES = {"blit pygame", "blit float dest and FRect area", "refused after both buffers",
                "refused pygame depth", "blits items of pygame surfaces",
                "refused items of two formats"}


@pytest.mark.parametrize("fn,args,kw,error", [
    pygame_param(*case, id=name) if name in PYGAME_CASES else pytest.param(*case, id=name)
    for name, case in CALLS_TO_REPEAT.items()])
def test_repeated_calls_leave_nothing_behind(fn, args, kw, error):
    # The sources that items hold too.
    watched = [*args, *kw.values(), *(x for x in (SRC, SDL, PG_SRC) if x is not None)]
    run(fn, args, kw, error, 1000)
    counts, nones, before = [sys.getrefcount(a) for a in watched], sys.getrefcount(None), rss()
    run(fn, args, kw, error, CALLS)
    assert rss() - before < RSS_SLACK
    assert [sys.getrefcount(a) for a in watched] == counts
    # None's count moves with the interpreter's own state, but never by one a call.
    assert abs(sys.getrefcount(None) - nones) < CALLS // 100
    assert pygame is None or not (PG.get_locked() or PG_SRC.get_locked() or PG16.get_locked())
