"""_rectmix_bound: the blit clip against the destination's clip rectangle."""
import random

import pytest
import sdlsurface

import _rectmix
import blend_model
from surface_tools import rect

CLIP = (0, 0, 100, 100)
SRC = (0, 0, 10, 10)

# (srcrect, source surface size, dstrect, clip_rect, result, srcbound, dstbound)
CASES = {
    "inside": (SRC, None, (5, 5, 7, 8), CLIP, 0, (0, 0, 10, 10), (5, 5, 7, 8)),
    "left and top": (SRC, None, (-3, -4, 0, 0), CLIP, 0, (3, 4, 7, 6), (0, 0, 0, 0)),
    "right and bottom": (SRC, None, (95, 97, 0, 0), CLIP, 0, (0, 0, 5, 3), (95, 97, 0, 0)),
    "right by one": (SRC, None, (91, 0, 1, 1), CLIP, 0, (0, 0, 9, 10), (91, 0, 1, 1)),
    "meets far edges": (SRC, None, (90, 90, 0, 0), CLIP, 0, (0, 0, 10, 10), (90, 90, 0, 0)),
    "gone left": (SRC, None, (-10, 0, 0, 0), CLIP, 1, (10, 0, 10, 10), (0, 0, 0, 0)),
    "touches right from outside": (SRC, None, (100, 0, 3, 4), CLIP, 1, (0, 0, 10, 10), (100, 0, 3, 4)),
    "gone left, top never runs": (SRC, None, (-11, -11, 0, 0), CLIP, 1, (11, 0, 10, 10), (0, -11, 0, 0)),
    "gone top after left": (SRC, None, (-3, -10, 0, 0), CLIP, 1, (3, 10, 7, 10), (0, 0, 0, 0)),
    "gone right after top": (SRC, None, (100, -3, 0, 0), CLIP, 1, (0, 3, 10, 7), (100, 0, 0, 0)),
    "gone bottom after right": (SRC, None, (95, 100, 0, 0), CLIP, 1, (0, 0, 5, 10), (95, 100, 0, 0)),
    "offset source": ((5, 5, 10, 10), None, (-3, -4, 7, 7), CLIP, 0, (8, 9, 7, 6), (0, 0, 7, 7)),
    "no dstrect": (SRC, None, None, CLIP, 0, (0, 0, 10, 10), (0, 0, 0, 0)),
    "no rects": (None, (10, 20), None, (5, 5, 3, 3), 0, (5, 5, 3, 3), (5, 5, 0, 0)),
    "no srcrect, whole source": (None, (10, 20), (2, 3, 9, 9), CLIP, 0, (0, 0, 10, 20), (2, 3, 9, 9)),
    "empty source at the corner": ((0, 0, 0, 0), None, (100, 100, 0, 0), CLIP, 0, (0, 0, 0, 0), (100, 100, 0, 0)),
    "empty source past the corner": ((0, 0, 0, 0), None, (101, 100, 0, 0), CLIP, 1, (0, 0, 0, 0), (101, 100, 0, 0)),
    "width 0 on the right edge": ((0, 0, 0, 10), None, (100, 90, 0, 0), CLIP, 0, (0, 0, 0, 10), (100, 90, 0, 0)),
    "clip of width 0": (SRC, None, (0, 0, 0, 0), (0, 0, 0, 100), 1, (0, 0, 10, 10), (0, 0, 0, 0)),
    "clip of height 0": (SRC, None, (0, 0, 0, 0), (0, 0, 100, 0), 1, (0, 0, 10, 10), (0, 0, 0, 0)),
    "empty clip elsewhere": (SRC, None, (0, 0, 0, 0), (50, 50, 0, 0), 1, (50, 0, 10, 10), (50, 0, 0, 0)),
    # 16-bit edges: every difference is formed wider than the fields.
    "left step of 65535": ((0, 0, 65535, 10), None, (-32768, 0, 0, 0), (32767, 0, 100, 100),
                           1, (-1, 0, 65535, 10), (32767, 0, 0, 0)),
    "right overhang 0 at the top of the range": ((0, 0, 65535, 10), None, (32767, 0, 0, 0),
                                                 (32767, 0, 65535, 100), 0, (0, 0, 65535, 10), (32767, 0, 0, 0)),
    "source pushed past 32767": ((32000, 0, 2000, 10), None, (-1000, 0, 0, 0), CLIP,
                                 0, (-32536, 0, 100, 10), (0, 0, 0, 0)),
    "bottom at the foot of the range": ((0, -32768, 10, 65535), None, (0, -32768, 0, 0), (0, -32768, 10, 65535),
                                        0, (0, -32768, 10, 65535), (0, -32768, 0, 0)),
    "source height above 65535 keeps its low bits": (None, (1, 65536 + 20), None, CLIP,
                                                     0, (0, 0, 1, 20), (0, 0, 0, 0)),
}


def source_surface(size):
    # Over memory of its own: taller than SDL 1.2 makes surfaces itself.
    w, h = size or (1, 1)
    return sdlsurface.Surface(w, h, 4 * w)


def destination(clip_rect):
    dst = sdlsurface.Surface(1, 1)
    dst.set_raw_clip_rect(*clip_rect)
    return dst


def modes(case):
    """Separate output records; the input records as outputs; no source surface (read only
    for a missing srcrect)."""
    srcrect, _, dstrect = case[:3]
    return ["separate"] + ["in place"] * (srcrect is not None and dstrect is not None) + \
        ["src None"] * (srcrect is not None)


@pytest.mark.parametrize("case,mode", [pytest.param(c, m, id=f"{name}-{m}")
                                       for name, c in CASES.items() for m in modes(c)])
def test_clip(case, mode):
    srcrect_t, size, dstrect_t, clip_rect, result, want_src, want_dst = case
    src = None if mode == "src None" else source_surface(size)
    dst = destination(clip_rect)
    srcrect, dstrect = rect(srcrect_t), rect(dstrect_t)
    if mode == "in place":
        srcbound, dstbound = srcrect, dstrect
    else:
        srcbound, dstbound = sdlsurface.Rect(1, 2, 3, 4), sdlsurface.Rect(5, 6, 7, 8)
    got = _rectmix._rectmix_bound(src, srcrect, dst, dstrect, srcbound, dstbound)
    assert type(got) is int
    assert (got, tuple(srcbound), tuple(dstbound)) == (result, want_src, want_dst)
    if mode != "in place":
        assert (srcrect and tuple(srcrect), dstrect and tuple(dstrect)) == (srcrect_t, dstrect_t)
    assert tuple(dst.clip_rect()) == clip_rect


def test_cases_agree_with_model():
    # The model used by the blit tests clips as the table says.
    for srcrect, size, dstrect, clip_rect, result, want_src, want_dst in CASES.values():
        assert blend_model.bound(srcrect, size, dstrect, clip_rect) == (result, want_src, want_dst)


EXTREMES = (-32768, -32767, -1, 0, 1, 32766, 32767)
SIZES = (0, 1, 2, 32767, 32768, 65534, 65535)


def random_rect(rng):
    pick = lambda values, lo, hi: rng.choice(values) if rng.random() < 0.3 else rng.randint(lo, hi)
    return (pick(EXTREMES, -20, 20), pick(EXTREMES, -20, 20), pick(SIZES, 0, 30), pick(SIZES, 0, 30))


@pytest.mark.parametrize("seed", range(20), ids=lambda s: f"seed={s}")
def test_random_clips_match_model(seed):
    rng = random.Random(seed)
    src = sdlsurface.Surface(rng.randint(0, 40), rng.randint(0, 40))
    dst = sdlsurface.Surface(1, 1)
    out_s, out_d = sdlsurface.Rect(), sdlsurface.Rect()
    for i in range(200):
        srcrect = None if rng.random() < 0.2 else random_rect(rng)
        dstrect = None if rng.random() < 0.2 else random_rect(rng)
        clip_rect = random_rect(rng)
        dst.set_raw_clip_rect(*clip_rect)
        got = _rectmix._rectmix_bound(src, rect(srcrect), dst, rect(dstrect), out_s, out_d)
        want = blend_model.bound(srcrect, (src.width, src.height), dstrect, clip_rect)
        assert (got, tuple(out_s), tuple(out_d)) == want, (seed, i, srcrect, dstrect, clip_rect)
