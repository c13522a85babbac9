"""The blitters' geometry, row order and memory footprint, against the byte-serial model."""
import random

import pytest
import sdlsurface

import _rectmix
import blend_model
from blend_model import SWIG_OPS as OPS, View
from surface_tools import Arena, filled, rect


def marked(w, h):
    """A surface whose pixel (x, y) holds x + 1, y + 1, 50, 60."""
    s = sdlsurface.Surface(w, h)
    for y in range(h):
        for x in range(w):
            s.set_pixel(x, y, bytes([x + 1, y + 1, 50, 60]))
    return s


# (source size, destination size, srcrect, dstrect, raw clip_rect or None for the whole
#  destination, {destination pixel: source pixel it now holds})
GEOMETRY = {
    "no srcrect": ((2, 2), (4, 4), None, (1, 2, 0, 0), None,
                   {(1, 2): (0, 0), (2, 2): (1, 0), (1, 3): (0, 1), (2, 3): (1, 1)}),
    "no dstrect": ((2, 2), (3, 3), (1, 0, 1, 2), None, None, {(0, 0): (1, 0), (0, 1): (1, 1)}),
    "dstrect size ignored": ((2, 2), (2, 2), None, (0, 0, 1, 1), None,
                             {(0, 0): (0, 0), (1, 0): (1, 0), (0, 1): (0, 1), (1, 1): (1, 1)}),
    "clip moves the source origin": ((2, 2), (2, 2), None, None, (1, 1, 1, 1), {(1, 1): (1, 1)}),
    "width 0": ((2, 2), (2, 2), (0, 0, 0, 2), None, None, {}),
    "height 0": ((2, 2), (2, 2), (0, 0, 2, 0), None, None, {}),
    "clip of width 0": ((2, 2), (2, 2), None, None, (0, 0, 0, 2), {}),
    "outside the clip": ((2, 2), (2, 2), None, (2, 0, 0, 0), None, {}),
    "outside the clip, negative": ((2, 2), (2, 2), None, (-2, -2, 0, 0), None, {}),
    # Beyond the clip: the source is cut to its surface, moving the destination along, and the
    # writes stay inside the destination surface.
    "source reaching outside its surface": ((2, 2), (4, 4), (-1, -1, 4, 4), None, None,
                                            {(1, 1): (0, 0), (2, 1): (1, 0), (1, 2): (0, 1), (2, 2): (1, 1)}),
    "source wholly outside its surface": ((2, 2), (4, 4), (2, 0, 2, 2), None, None, {}),
    "raw clip beyond the destination": ((3, 3), (2, 2), None, (-1, -1, 0, 0), (-5, -5, 100, 100),
                                        {(0, 0): (1, 1), (1, 0): (2, 1), (0, 1): (1, 2), (1, 1): (2, 2)}),
    "empty source surface": ((0, 0), (2, 2), (0, 0, 2, 2), None, None, {}),
    "empty destination surface": ((2, 2), (0, 0), None, None, (0, 0, 5, 5), {}),
}


@pytest.mark.parametrize("case", GEOMETRY.values(), ids=GEOMETRY.keys())
def test_geometry(case):
    src_size, dst_size, srcrect_t, dstrect_t, clip_rect, moved = case
    src, dst = marked(*src_size), sdlsurface.Surface(*dst_size)
    if clip_rect:
        dst.set_raw_clip_rect(*clip_rect)
    src_before = src.tobytes()
    srcrect, dstrect = rect(srcrect_t), rect(dstrect_t)
    assert _rectmix.rectmix_add(src, srcrect, dst, dstrect) is None
    for y in range(dst.height):
        for x in range(dst.width):
            want = src.get_pixel(*moved[x, y]) if (x, y) in moved else bytes(4)
            assert dst.get_pixel(x, y) == want, (x, y)
    assert src.tobytes() == src_before
    assert (srcrect and tuple(srcrect), dstrect and tuple(dstrect)) == (srcrect_t, dstrect_t)


# (w, h, srcrect, dstrect, bytes of each pixel afterwards, in address order); every byte 1 before.
OVERLAPS = {
    "right along a row": (4, 1, (0, 0, 3, 1), (1, 0, 0, 0), [1, 2, 3, 4]),
    "left along a row": (4, 1, (1, 0, 3, 1), (0, 0, 0, 0), [2, 2, 2, 1]),
    "down a column": (1, 4, (0, 0, 1, 3), (0, 1, 0, 0), [1, 2, 3, 4]),
    "up a column": (1, 4, (0, 1, 1, 3), (0, 0, 0, 0), [2, 2, 2, 1]),
    "down and right": (2, 2, (0, 0, 2, 2), (1, 1, 0, 0), [1, 1, 1, 2]),
}


@pytest.mark.parametrize("case", OVERLAPS.values(), ids=OVERLAPS.keys())
def test_overlap_on_one_surface(case):
    w, h, srcrect, dstrect, want = case
    s = filled(w, h, [1] * 4)
    _rectmix.rectmix_add(s, rect(srcrect), s, rect(dstrect))
    assert s.tobytes() == bytes(b for v in want for b in [v] * 4)


def test_rectangle_onto_itself_doubles():
    s = sdlsurface.Surface(2, 2)
    values = [0, 1, 2, 100, 127, 128, 129, 200, 255, 254, 3, 60, 64, 90, 130, 7]
    s.frombytes(bytes(values))
    _rectmix.rectmix_add(s, None, s, None)
    assert list(s.tobytes()) == [min(2 * v, 255) for v in values]


def test_row_padding_untouched():
    src = sdlsurface.Surface(1, 2, 8)
    dst = sdlsurface.Surface(1, 2, 12)
    src.frombytes(bytes([1] * 4 + [0xEE] * 4) * 2)
    dst.frombytes(bytes([5] * 4 + [0xDD] * 8) * 2)
    _rectmix.rectmix_add(src, None, dst, None)
    assert dst.tobytes() == bytes([6] * 4 + [0xDD] * 8) * 2
    assert src.tobytes() == bytes([1] * 4 + [0xEE] * 4) * 2


GUARD = 12
LAYOUTS = ("separate", "same surface", "shared memory")
EXTREMES = (-32768, 32767, 65535)


def random_shape(rng):
    w, h = rng.randint(1, 7), rng.randint(1, 7)
    return w, h, 4 * w + rng.choice([0, 0, 1, 3, 4, 9])


def extent(w, h, pitch):
    return (h - 1) * pitch + 4 * w


def random_rect(rng, x, y, w, h):
    fields = [x, y, w, h]
    for i in range(4):
        if rng.random() < 0.04:
            fields[i] = rng.choice(EXTREMES[:2] if i < 2 else EXTREMES[1:])
    return tuple(fields)


def random_placement(rng, layout):
    """Arena size and the (base, w, h, pitch) of source and destination in it."""
    s = random_shape(rng)
    if layout == "same surface":
        return 2 * GUARD + extent(*s), (GUARD, *s), (GUARD, *s)
    d = random_shape(rng)
    if layout == "separate":
        dbase = 2 * GUARD + extent(*s)
        return dbase + extent(*d) + GUARD, (GUARD, *s), (dbase, *d)
    # Overlapping memory, a few bytes apart either way, rows of the same or another pitch.
    if rng.random() < 0.5 and s[2] >= 4 * d[0]:
        d = (d[0], d[1], s[2])
    sbase = GUARD + 9
    dbase = sbase + rng.randint(-9, 9)
    size = max(sbase + extent(*s), dbase + extent(*d)) + GUARD
    return size, (sbase, *s), (dbase, *d)


def set_random_clip(rng, dst, w, h):
    how = rng.choice(["whole", "whole", "sdl", "raw"])
    if how == "sdl":
        dst.set_clip_rect(sdlsurface.Rect(rng.randint(-2, w - 1), rng.randint(-2, h - 1),
                                          rng.randint(1, w + 3), rng.randint(1, h + 3)))
    elif how == "raw":
        dst.set_raw_clip_rect(*random_rect(rng, rng.randint(-4, w), rng.randint(-4, h),
                                           rng.randint(0, w + 8), rng.randint(0, h + 8)))


def random_span(rng, n):
    """A position and size along a side of n pixels: mostly inside, sometimes reaching out."""
    if rng.random() < 0.85:
        pos = rng.randrange(n)
        return pos, rng.randint((n - pos + 1) // 2, n - pos)
    return rng.randint(-3, n + 1), rng.randint(0, n + 4)


def random_rects(rng, layout, src_shape, dst_shape):
    (sx, sw), (sy, sh) = random_span(rng, src_shape[0]), random_span(rng, src_shape[1])
    if layout == "same surface":
        # Overlapping itself, shifted either way by less than its size, or landing on itself.
        srcrect = None if rng.random() < 0.15 else (sx, sy, sw, sh)
        x, y, w, h = srcrect or (0, 0, *src_shape)
        shift = lambda n: rng.randint(1 - n, n - 1) if n > 1 else 0
        return srcrect, (x + shift(w), y + shift(h), rng.randint(0, 9), 0)
    srcrect = None if rng.random() < 0.15 else random_rect(rng, sx, sy, sw, sh)
    (dx, _), (dy, _) = random_span(rng, dst_shape[0]), random_span(rng, dst_shape[1])
    dstrect = None if rng.random() < 0.15 else random_rect(rng, dx, dy, rng.randint(0, 9), rng.randint(0, 9))
    return srcrect, dstrect


def assert_matches_model(label, rng, op, size, src_at, dst_at, rects, same=False, clip=True):
    """Blits over views of one random arena and compares the whole arena with the model."""
    with Arena(rng, size) as arena:
        src, _ = arena.view(*src_at)
        dst = src if same else arena.view(*dst_at)[0]
        alpha = rng.randrange(256)
        src.alpha = alpha
        if clip:
            set_random_clip(rng, dst, *dst_at[1:3])
        clip_rect = tuple(dst.clip_rect())
        srcrect_t, dstrect_t = rects(rng)
        srcrect, dstrect = rect(srcrect_t), rect(dstrect_t)
        mem = bytearray(arena.tobytes())
        getattr(_rectmix, "rectmix_" + op)(src, srcrect, dst, dstrect)
        got = arena.tobytes()
    blend_model.blit(op, alpha, View(mem, *src_at), srcrect_t, View(mem, *dst_at), dstrect_t, clip_rect)
    case = (f"{label} rectmix_{op}: src (base, w, h, pitch) {src_at}, dst {dst_at}, "
            f"srcrect {srcrect_t}, dstrect {dstrect_t}, clip_rect {clip_rect}, alpha {alpha}")
    diff = [i for i in range(size) if got[i] != mem[i]]
    assert not diff, f"{case}: bytes differ from offset {diff[0]} ({len(diff)} bytes)"
    assert (srcrect and tuple(srcrect), dstrect and tuple(dstrect)) == (srcrect_t, dstrect_t), case


@pytest.mark.parametrize("seed", range(1080), ids=lambda s: f"seed={s}")
def test_blit_matches_model(seed):
    rng = random.Random(seed)
    op = OPS[seed % len(OPS)]
    layout = LAYOUTS[seed // len(OPS) % len(LAYOUTS)]
    size, src_at, dst_at = random_placement(rng, layout)
    rects = lambda rng: random_rects(rng, layout, src_at[1:3], dst_at[1:3])
    assert_matches_model(f"seed={seed} {layout}", rng, op, size, src_at, dst_at, rects,
                         same=layout == "same surface")


@pytest.mark.parametrize("direction", ["forward", "backward"])
@pytest.mark.parametrize("seed", range(120), ids=lambda s: f"seed={s}")
def test_overlap_matches_model(seed, direction):
    # A rectangle inside one surface blitted onto itself shifted by less than its size: forward
    # (down, or right within its rows) each row reads bytes the blit has already rewritten.
    rng = random.Random(seed)
    op = OPS[seed % len(OPS)]
    w, h = rng.randint(2, 8), rng.randint(1, 6)
    pitch = 4 * w + rng.choice([0, 1, 4, 7])
    size = 2 * GUARD + extent(w, h, pitch)

    def rects(rng):
        sw, sh = rng.randint(2, w), rng.randint(1, h)
        sx, sy = rng.randint(0, w - sw), rng.randint(0, h - sh)
        oy = rng.randint(0, sh - 1)
        ox = rng.randint(1 - sw, sw - 1) if oy else rng.randint(1, sw - 1)
        if direction == "backward":
            ox, oy = -ox, -oy
        return (sx, sy, sw, sh), (sx + ox, sy + oy, 0, 0)

    at = (GUARD, w, h, pitch)
    assert_matches_model(f"seed={seed} {direction}", rng, op, size, at, at, rects, same=True, clip=False)


# Widths around the steps of the row loops: 16, 32 and 64 pixels are four vectors of the SSE,
# AVX2 and AVX-512 tables, and an AVX-512 row ends in one masked chunk when more than 8 pixels
# are left. Whole rows onto a second surface at another misalignment, or along the same rows
# by some pixels either way: forward each row reads bytes the blit has already rewritten.
STEP_WIDTHS = (1, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 72, 75, 127, 128, 129)


@pytest.mark.parametrize("layout", ["separate", "forward", "backward"])
@pytest.mark.parametrize("w", STEP_WIDTHS)
def test_rows_around_the_loop_steps_match_model(w, layout):
    rng = random.Random(w * 7 + len(layout))
    h = 2
    for op in OPS:
        if layout == "separate":
            spitch, dpitch = 4 * w + 4 * rng.randint(0, 2), 4 * w + 4 * rng.randint(0, 2)
            sbase = GUARD + rng.randrange(64)
            dbase = sbase + extent(w, h, spitch) + GUARD + rng.randrange(64)
            size = dbase + extent(w, h, dpitch) + GUARD
            assert_matches_model(f"w={w} {layout}", rng, op, size, (sbase, w, h, spitch),
                                 (dbase, w, h, dpitch), lambda rng: (None, None), clip=False)
            continue
        shift = rng.choice((1, 2, 4, 8, 16, 17))
        width = w + shift
        at = (GUARD + rng.randrange(64), width, h, 4 * width + 4 * rng.randint(0, 2))
        size = at[0] + extent(*at[1:]) + GUARD
        src_x, dst_x = (0, shift) if layout == "forward" else (shift, 0)
        assert_matches_model(f"w={w} {layout} shift={shift}", rng, op, size, at, at,
                             lambda rng: ((src_x, 0, w, h), (dst_x, 0, 0, 0)), same=True,
                             clip=False)
