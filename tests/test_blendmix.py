"""blendmix against the SWIG modules, byte for byte: blit is rectmix_*, blits a loop of blit,
points a loop of dotmix_*, on random arrays, windows, overlapping memory and clip rectangles.
Each case is seeded by its id, so a failing one can be replayed alone."""
import numpy as np
import pytest

import blend_model
import blendmix
import sdlsurface
from blend_model import OPS, SWIG_OPS, View
from blendmix_cases import (POINT_OPS, as_uint32, dotmix_points, random_rect, rectmix_blit,
                            surface_over, window)

SEEDS = range(24)


def expected_change(dst_shape, src_shape, dest, area, clip):
    """(x, y, w, h) of dst that a blit covers, by the byte-serial model's geometry."""
    dst = View(None, 0, dst_shape[1], dst_shape[0], 0)
    src = View(None, 0, src_shape[1], src_shape[0], 0)
    span = blend_model.blit_span(area, src, (*dest, 0, 0), dst, clip or (0, 0, dst.w, dst.h))
    return (0, 0, 0, 0) if span is None else (span[4], span[5], span[2], span[3])


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("op", SWIG_OPS)
def test_blit_is_rectmix_on_separate_arrays(op, seed):
    rng = np.random.default_rng([seed, SWIG_OPS.index(op)])
    dst_mem = rng.integers(0, 256, (40, 50, 4), np.uint8)
    src_mem = rng.integers(0, 256, (30, 30, 4), np.uint8)
    ref_dst = dst_mem.copy()
    dh, dw, sh, sw = (int(v) for v in rng.integers(1, 21, 4))
    dwin, swin = window(rng, dst_mem, dh, dw), window(rng, src_mem, sh, sw)
    dest = tuple(int(v) for v in rng.integers(-25, 30, 2))
    area = None if rng.integers(3) == 0 else random_rect(rng, 12)
    alpha = int(rng.integers(0, 256))
    kw = {"alpha": alpha} if op == "add_alpha" else {}

    changed = blendmix.blit(as_uint32(rng, dst_mem[dwin]), as_uint32(rng, src_mem[swin]), dest,
                            area, mode=op, **kw)
    rectmix_blit(op, ref_dst[dwin], src_mem[swin], dest, area, alpha=alpha)
    assert (dst_mem == ref_dst).all()
    assert changed == expected_change((dh, dw), (sh, sw), dest, area, None)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("op", SWIG_OPS)
def test_blit_is_rectmix_on_overlapping_windows(op, seed):
    rng = np.random.default_rng([seed, SWIG_OPS.index(op), 1])
    mem = rng.integers(0, 256, (30, 30, 4), np.uint8)
    ref = mem.copy()
    dwin = window(rng, mem, *(int(v) for v in rng.integers(1, 16, 2)))
    swin = window(rng, mem, *(int(v) for v in rng.integers(1, 16, 2)))
    dest = tuple(int(v) for v in rng.integers(-5, 10, 2))
    area = None if rng.integers(2) else random_rect(rng, 8)

    blendmix.blit(mem[dwin], mem[swin], dest, area, mode=op,
                  **({"alpha": 200} if op == "add_alpha" else {}))
    rectmix_blit(op, ref[dwin], ref[swin], dest, area, alpha=200)
    assert (mem == ref).all()


@pytest.mark.parametrize("seed", SEEDS)
def test_blit_is_rectmix_under_a_clip_rectangle(seed):
    """The clip of an SDL surface, raw, reaching past the surface too."""
    rng = np.random.default_rng([seed, 2])
    op = SWIG_OPS[seed % len(SWIG_OPS)]
    dst_mem = rng.integers(0, 256, (20, 24, 4), np.uint8)
    ref = dst_mem.copy()
    src = rng.integers(0, 256, (12, 12, 4), np.uint8)
    clip = random_rect(rng, 16)
    dest = tuple(int(v) for v in rng.integers(-12, 24, 2))
    area = None if rng.integers(2) else random_rect(rng, 8)

    changed = blendmix.blit(surface_over(dst_mem, clip), surface_over(src, alpha=77), dest, area,
                            mode=op)
    rectmix_blit(op, ref, src, dest, area, clip=clip, alpha=77)
    assert (dst_mem == ref).all()
    assert changed == expected_change(dst_mem.shape, src.shape, dest, area, clip)


@pytest.mark.parametrize("seed", SEEDS)
def test_blits_are_blits_in_order(seed):
    """Overlapping sprites accumulate; per-sprite areas; positions as arrays or sequences."""
    rng = np.random.default_rng([seed, 3])
    op = SWIG_OPS[seed % len(SWIG_OPS)]
    kw = {"alpha": 99} if op == "add_alpha" else {}
    dst = rng.integers(0, 256, (24, 24, 4), np.uint8)
    ref = dst.copy()
    sheet = rng.integers(0, 256, (16, 16, 4), np.uint8)
    n = int(rng.integers(0, 40))
    positions = rng.integers(-8, 24, (n, 2))
    areas = None if seed % 2 else np.array([random_rect(rng, 8) for _ in range(n)], np.int64).reshape(n, 4)
    as_lists = seed % 3 == 0

    blendmix.blits(dst, sheet, positions.tolist() if as_lists else positions,
                   None if areas is None else (areas.tolist() if as_lists else areas), mode=op, **kw)
    for i in range(n):
        blendmix.blit(ref, sheet, tuple(positions[i]), None if areas is None else tuple(areas[i]),
                      mode=op, **kw)
    assert (dst == ref).all()


def test_blits_onto_its_own_source():
    """A sprite drawn from the very array it lands in, shifted each time, as blit() would."""
    rng = np.random.default_rng(4)
    mem = rng.integers(0, 256, (20, 20, 4), np.uint8)
    ref = mem.copy()
    positions = [(1, 0), (0, 1), (-1, -1), (3, 2)]
    blendmix.blits(mem[2:], mem[:10, :10], positions)
    for p in positions:
        blendmix.blit(ref[2:], ref[:10, :10], p)
    assert (mem == ref).all()


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("op", POINT_OPS)
def test_points_are_dotmix_calls_in_order(op, seed):
    """Repeated pixels get the rule each time; points outside the clip change nothing."""
    rng = np.random.default_rng([seed, POINT_OPS.index(op), 5])
    dst = rng.integers(0, 256, (12, 16, 4), np.uint8)
    ref = dst.copy()
    clip = random_rect(rng, 10) if seed % 2 else None
    n = int(rng.integers(0, 200))
    pts = rng.integers(-4, 20, (n, 2))
    colours = rng.integers(0, 2**32, n, dtype=np.uint32)
    target = surface_over(dst, clip) if clip else dst

    inside = blendmix.points(target, pts, colours, mode=op)
    dotmix_points(op, ref, pts, colours, clip)
    assert (dst == ref).all()
    cx, cy, cw, ch = clip or (0, 0, 16, 12)
    assert inside == sum(max(cx, 0) <= x < min(cx + cw, 16) and max(cy, 0) <= y < min(cy + ch, 12)
                         for x, y in pts)


# The ways to give colours, each with the colour values they mean per point.
COLOURS = {
    "an int": (0x04030201, [0x04030201] * 3),
    "a negative int, its 32 bits": (-0x7FFFFFFF, [0x80000001] * 3),
    "4 bytes in a tuple": ((1, 2, 3, 4), [0x04030201] * 3),
    "4 bytes as bytes": (b"\x01\x02\x03\x04", [0x04030201] * 3),
    "a numpy integer": (np.uint32(0x04030201), [0x04030201] * 3),
    "(N,) uint32": (np.array([1, 2 << 8, 3 << 24], np.uint32), [1, 2 << 8, 3 << 24]),
    "(N,) int32, negative": (np.array([-1, 0, 1], np.int32), [0xFFFFFFFF, 0, 1]),
    "(N,) int64": (np.array([1, -2, 0xFFFFFFFF]), [1, 0xFFFFFFFE, 0xFFFFFFFF]),
    "(N,) uint32 strided": (np.arange(6, dtype=np.uint32)[::2], [0, 2, 4]),
    "(N,) int8, negative": (np.array([-1, 1, -128], np.int8), [0xFFFFFFFF, 1, 0xFFFFFF80]),
    "(N,) uint8": (np.array([1, 255, 0], np.uint8), [1, 255, 0]),
    "(N,) big-endian int16": (np.array([-2, 0x102, 32767], ">i2"), [0xFFFFFFFE, 0x102, 32767]),
    "(N,) uint16 strided": ((np.arange(6, dtype=np.uint16) * 30000)[::2], [0, 60000, 120000 % 65536]),
    "(N, 4) uint8": (np.array([[1, 0, 0, 0], [0, 2, 0, 0], [0, 0, 0, 3]], np.uint8),
                     [1, 2 << 8, 3 << 24]),
    "a sequence of 4-sequences": ([(1, 0, 0, 0), [0, 2, 0, 0], (0, 0, 0, 3)],
                                  [1, 2 << 8, 3 << 24]),
    "a list of bytes and bytearrays": ([b"\x01\0\0\0", bytearray(b"\0\x02\0\0"), b"\0\0\0\x03"],
                                       [1, 2 << 8, 3 << 24]),
    "a tuple of bytes-likes": ((memoryview(b"\x01\0\0\0"), np.array([0, 2, 0, 0], np.uint8),
                                bytearray(b"\0\0\0\x03")), [1, 2 << 8, 3 << 24]),
    "a strided memoryview item": ([memoryview(b"\x01\xff\x02\xff\x03\xff\x04\xff")[::2], b"\0" * 4,
                                   bytes(range(4))[::-1]], [0x04030201, 0, 0x00010203]),
    "bytes, ints and sequences mixed": ([b"\x01\0\0\0", 2 << 8, (0, 0, 0, 3)], [1, 2 << 8, 3 << 24]),
}


@pytest.mark.parametrize("colours,values", COLOURS.values(), ids=COLOURS.keys())
def test_colour_forms(colours, values):
    dst = np.full((2, 4, 4), 10, np.uint8)
    ref = dst.copy()
    pts = [(0, 0), (1, 0), (0, 0)]
    assert blendmix.points(dst, pts, colours, mode="max") == 3
    dotmix_points("max", ref, pts, values)
    assert (dst == ref).all()


def test_four_unsigned_bytes_are_one_colour_and_other_integer_arrays_pixel_values():
    """A (4,) uint8 array is one colour's 4 bytes, as it always was; the same values in any
    other width, or 3 or 5 of them, are pixel values, one per point."""
    def drawn(n, colours):
        dst = np.zeros((1, n, 4), np.uint8)
        assert blendmix.points(dst, [(x, 0) for x in range(n)], colours) == n
        return dst[0].tolist()

    assert drawn(4, np.array([1, 2, 3, 4], np.uint8)) == [[1, 2, 3, 4]] * 4
    for dtype in (np.int8, np.uint16, ">u2", np.int32, np.uint64):
        assert drawn(4, np.array([1, 2, 3, 4], dtype)) == [[v, 0, 0, 0] for v in (1, 2, 3, 4)]
    for n in (3, 5):
        assert drawn(n, np.arange(1, n + 1, dtype=np.uint8)) == [[v, 0, 0, 0] for v in range(1, n + 1)]


def test_coordinates_beyond_16_bits():
    """int32 positions and sizes, where the SWIG modules' 16-bit fields would wrap."""
    dst = np.zeros((4, 4, 4), np.uint8)
    src = np.full((4, 4, 4), 1, np.uint8)
    assert blendmix.blit(dst, src, (65536, 0)) == (0, 0, 0, 0)
    assert blendmix.blit(dst, src, (-65536 + 2, 0)) == (0, 0, 0, 0)
    assert blendmix.blit(dst, src, (2, 2), (0, 0, 2**31 - 1, 2**31 - 1)) == (2, 2, 2, 2)
    assert blendmix.blit(dst, src, (-(2**31), 2**31 - 1)) == (0, 0, 0, 0)
    assert blendmix.points(dst, [(65536, 0), (0, 65536), (-(2**31), 0)], 5) == 0
    assert dst.sum() == 4 * 4
    big = np.zeros((1, 70000, 4), np.uint8)
    assert blendmix.blit(big, src[:1], (69998, 0)) == (69998, 0, 2, 1)
    assert blendmix.points(big, [(69999, 0)], 7) == 1 and big[0, 69999, 0] == 8


def test_coordinates_are_any_int_type():
    dst = np.zeros((4, 4, 4), np.uint8)
    src = np.full((1, 1, 4), 1, np.uint8)
    for x in (1, np.int8(1), np.uint64(1), np.int64(1), True):
        blendmix.blit(dst, src, (x, x), (0, 0, x, x))
    assert dst[1, 1, 0] == 5
    for dtype in (np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64):
        blendmix.points(dst, np.array([[2, 3]], dtype), 1)
        blendmix.blits(dst, src, np.array([[3, 3]], dtype), np.array([[0, 0, 1, 1]], dtype))
    assert dst[3, 2, 0] == 8 and dst[3, 3, 0] == 8


def test_modes_by_name_and_by_enum():
    names = [m.name for m in blendmix.Mode]
    assert names == list(OPS)
    for mode in blendmix.Mode:
        a, b = np.full((1, 1, 4), 100, np.uint8), np.full((1, 1, 4), 100, np.uint8)
        kw = {"alpha": 128} if mode.name in blend_model.FACTOR_OPS else {}
        blendmix.blit(a, a.copy(), mode=mode, **kw)
        blendmix.blit(b, b.copy(), mode=mode.name, **kw)
        assert a[0, 0].tolist() == b[0, 0].tolist() == blend_model.blend_pixel(
            mode.name, [100] * 4, [100] * 4, 128)


def test_add_alpha_uses_the_sources_own_alpha():
    src = sdlsurface.Surface(1, 1)
    src.fill(bytes([200, 200, 200, 200]))
    src.alpha = 128
    dst = np.zeros((1, 1, 4), np.uint8)
    blendmix.blit(dst, src, mode="add_alpha")
    assert dst[0, 0].tolist() == [100] * 4
    blendmix.blit(dst, src, mode="add_alpha", alpha=64)  # alpha= wins
    assert dst[0, 0].tolist() == [150] * 4


def test_the_model_and_the_modes_name_the_same_rules():
    """A rule added to the core's list without its Python model (or the other way round) would
    leave every table of the suite silently short of it."""
    assert [m.name for m in blendmix.Mode] == list(OPS)
    assert [m.value for m in blendmix.Mode] == list(range(len(OPS)))


def _int_limits():
    """(dtype, column values) at and just past what each column takes, for every integer width."""
    cases = []
    for dtype in (np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
                  np.dtype(">i2"), np.dtype(">u2"), np.dtype(">i8"), np.dtype("<u8")):
        info = np.iinfo(dtype)
        near = {int(info.min), int(info.min) + 1, -1, 0, 1, int(info.max) - 1, int(info.max),
                -(2**31) - 1, -(2**31), 2**31 - 1, 2**31, 2**32 - 1, 2**32}
        cases.append((np.dtype(dtype), sorted(v for v in near if info.min <= v <= info.max)))
    return cases


@pytest.mark.parametrize("dtype,values", _int_limits(), ids=lambda c: str(c) if isinstance(c, np.dtype) else "")
def test_integer_arrays_of_every_width_at_their_limits(dtype, values):
    """Positions, areas and colours of each integer width: every value at the limits of its
    column is taken or refused as the same values given as Python ints are, with the same
    bytes, and nothing changed by a refusal; a contiguous array (the fast pass) and a strided
    one (the general pass) of 8-byte integers, or of colours of any width, give the same
    bytes and message word for word."""
    def run(make):
        dst = np.zeros((3, 4, 4), np.uint8)
        try:
            result = make(dst)
        except ValueError as e:
            return "refused", str(e), dst.tobytes()
        return result, None, dst.tobytes()

    def forms(rows):
        a = np.array(rows, dtype)
        spaced = np.repeat(a, 2, axis=1)[:, ::2]   # the same values, not back to back
        return {"array": a, "strided": spaced, "ints": rows}

    for v in values:
        outcomes = {}
        for name, pts in forms([[1, 1], [v, 1], [1, v]]).items():
            outcomes[name] = run(lambda d: blendmix.points(d, pts, 7))
        for name, areas in forms([[0, 0, 2, 2], [v, 0, 1, 1], [0, 0, v, 1]]).items():
            src = np.full((2, 2, 4), 3, np.uint8)
            outcomes["areas " + name] = run(
                lambda d: blendmix.blits(d, src, [(0, 0), (1, 1), (2, 0)], areas))
        c = np.array([5, v, 9], dtype)  # 3 colours: a (4,) uint8 array is one colour's bytes
        # The ints: each colour on its own, as the (N,) array means it.
        fits = -(2**31) <= v < 2**32
        outcomes["colours ints"] = ("refused", None, bytes(48)) if not fits else run(
            lambda d: [blendmix.points(d, [p], int(x)) for p, x in
                       zip([(0, 0), (1, 0), (2, 0)], c.astype(object))] and 3)
        for name, colours in {"array": c, "strided": np.repeat(c, 2)[::2]}.items():
            outcomes["colours " + name] = run(
                lambda d: blendmix.points(d, [(0, 0), (1, 0), (2, 0)], colours))
        for kind in ("", "areas ", "colours "):
            group = {k: o for k, o in outcomes.items() if k.startswith(kind) and
                     (kind or not k.startswith(("areas", "colours")))}
            if not group:
                continue
            first = group[kind + "ints"]
            for name, got in group.items():
                assert got[0] == first[0] and got[2] == first[2], (v, name, got[:2], first[:2])
            if kind + "array" in group and (dtype.itemsize == 8 or kind == "colours "):
                # the fast pass and the general one alike
                assert group[kind + "array"] == group[kind + "strided"], (v, kind)
            if first[0] == "refused":
                assert not any(first[2]), (v, kind)
