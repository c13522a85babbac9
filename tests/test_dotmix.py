"""_dotmix: the five pixel blends, the point test, the byte pairing and the argument errors."""
import random

import pytest

import _dotmix
import sdlsurface as S
from call_tables import NON_NULL, OPS, POINTER_FORMS, kinds, null_message

# The per-byte rules, p = pixel byte, c = colour byte.
RULES = {
    "dotmix_add": lambda p, c: min(p + c, 255),
    "dotmix_subtract": lambda p, c: max(p - c, 0),
    "dotmix_multiply": lambda p, c: (p * c) >> 8,
    "dotmix_min": lambda p, c: min(p, c),
    "dotmix_max": lambda p, c: max(p, c),
}


def blend(op, surface, colour, x, y):
    return getattr(_dotmix, op)(surface, S.Uint32(colour), S.Sint16(x), S.Sint16(y))


def surface_of(w, h, fill=(0x11, 0x22, 0x33, 0x44), pitch=0):
    s = S.Surface(w, h, pitch)
    s.fill(bytes(fill))
    return s


def changed_pixels(before, after, pitch):
    """Positions (x, y) of the 4-byte pixels whose bytes differ, row padding included."""
    return sorted({((i % pitch) // 4, i // pitch) for i in range(len(before)) if before[i] != after[i]})


def test_module_has_exactly_the_five_functions_without_docstrings():
    assert sorted(n for n in dir(_dotmix) if not n.startswith("__")) == sorted(OPS)
    assert all(getattr(_dotmix, op).__doc__ is None for op in OPS)


@pytest.mark.parametrize("op, colour, pixel, expected", [
    # The colour's lowest-order byte goes to the lowest-addressed pixel byte.
    ("dotmix_add", 0x04030201, "24252627", "2527292b"),
    ("dotmix_add", 0x100F0E01, "f0f0f0f0", "f1feffff"),
    ("dotmix_subtract", 0x0B0A0905, bytes([10] * 4).hex(), bytes([5, 1, 0, 0]).hex()),
    ("dotmix_multiply", 0xFFFFFFFF, bytes([0, 1, 128, 255]).hex(), bytes([0, 0, 127, 254]).hex()),
    ("dotmix_multiply", 0x80808080, bytes([0, 1, 128, 255]).hex(), bytes([0, 0, 64, 127]).hex()),
    ("dotmix_multiply", 0x00000000, "ffffffff", "00000000"),
    ("dotmix_min", 0xFFFFFFFF, "00107fff", "00107fff"),
    ("dotmix_min", 0x01020304, "ff000303", "04000201"),
    ("dotmix_max", 0x00000000, "00107fff", "00107fff"),
    ("dotmix_max", 0xFFFFFFFF, "00107fff", "ffffffff"),
    ("dotmix_max", 0x01020304, "ff000303", "ff030303"),
])
def test_byte_rules_and_pairing(op, colour, pixel, expected):
    s = surface_of(3, 3)
    s.set_pixel(1, 2, bytes.fromhex(pixel))
    assert blend(op, s, colour, 1, 2) is None
    assert s.get_pixel(1, 2).hex() == expected


@pytest.mark.parametrize("op", OPS)
def test_every_byte_value_against_the_rule(op):
    seed = random.randrange(2**32)
    rng = random.Random(seed)
    s = S.Surface(1, 1)
    rule = RULES[op]
    for _ in range(2000):
        p = bytes(rng.randrange(256) for _ in range(4))
        c = rng.randrange(2**32)
        s.set_pixel(0, 0, p)
        blend(op, s, c, 0, 0)
        want = bytes(rule(p[i], (c >> (8 * i)) & 0xFF) for i in range(4))
        assert s.get_pixel(0, 0) == want, "seed %d: pixel %s colour 0x%08X" % (seed, p.hex(), c)


CLIP_CASES = [
    # clip rectangle, positions that change, positions that leave the surface alone
    ((0, 0, 4, 4), [(0, 0), (3, 3)], [(4, 0), (0, 4), (3, 4), (4, 3), (-1, 0), (0, -1)]),
    ((1, 1, 2, 2), [(1, 1), (2, 1), (1, 2), (2, 2)], [(0, 1), (1, 0), (3, 2), (2, 3), (3, 3)]),
    ((2, 2, 0, 3), [], [(2, 2), (2, 3), (1, 2)]),
    ((2, 2, 3, 0), [], [(2, 2), (3, 2), (2, 1)]),
    ((0, 0, 6, 6), [(5, 5)], [(-32768, 0), (0, -32768), (32767, 0), (0, 32767), (6, 5), (5, 6)]),
]


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("clip, inside, outside", CLIP_CASES)
def test_point_test_against_the_clip_rectangle(op, clip, inside, outside):
    # A 6x6 surface, so positions outside the clip can still lie inside the surface; each
    # colour moves every byte under every rule from the 0x80 fill.
    colour = {"dotmix_min": 0x10101010, "dotmix_max": 0xF0F0F0F0}.get(op, 0x30303030)
    s = surface_of(6, 6, fill=(0x80,) * 4)
    s.set_clip_rect(S.Rect(*clip))
    assert tuple(s.clip_rect()) == clip
    for x, y in outside:
        before = s.tobytes()
        assert blend(op, s, colour, x, y) is None
        assert s.tobytes() == before, (x, y)
    for x, y in inside:
        before = s.tobytes()
        assert blend(op, s, colour, x, y) is None
        # x, y count from the surface's top-left pixel, not from the clip rectangle.
        assert changed_pixels(before, s.tobytes(), s.pitch) == [(x, y)]


@pytest.mark.parametrize("clip, inside", [
    # Right and bottom limits formed at 32 bits: at 16 bits they would wrap and let nothing in.
    ((-32768, -32768, 65535, 65535), [(0, 0), (3, 3)]),
    ((1, 1, 65535, 65535), [(1, 1), (3, 3)]),
    ((3, 0, 32767, 4), [(3, 0), (3, 3)]),
])
def test_clip_limits_do_not_wrap(clip, inside):
    s = surface_of(4, 4, fill=(0,) * 4)
    s.set_raw_clip_rect(*clip)
    for x, y in inside:
        blend("dotmix_add", s, 0x01010101, x, y)
        assert s.get_pixel(x, y) == bytes([1] * 4), (x, y)


@pytest.mark.parametrize("w, h, pitch", [(5, 3, 0), (5, 3, 20), (5, 3, 23), (5, 3, 84), (1, 1, 4), (3, 4, 65535)])
def test_only_the_addressed_pixel_changes_whatever_the_pitch(w, h, pitch):
    rng = random.Random(w * 1000 + pitch)
    s = S.Surface(w, h, pitch)
    # Random bytes everywhere, row padding included.
    s.frombytes(bytes(rng.randrange(1, 255) for _ in range(s.pitch * h)))
    for y in range(h):
        for x in range(w):
            before = s.tobytes()
            blend("dotmix_max", s, 0xFFFFFFFF, x, y)
            after = s.tobytes()
            assert changed_pixels(before, after, s.pitch) == [(x, y)]
            start = y * s.pitch + 4 * x
            assert after[start:start + 4] == b"\xff" * 4


@pytest.mark.parametrize("op", OPS)
def test_a_clip_rectangle_past_the_surface_never_writes_outside_it(op):
    # The padding of each row lies right of the last pixel: a write at x = w would land there.
    w, h, pitch = 3, 3, 3 * 4 + 8
    s = surface_of(w, h, fill=(0x80,) * 4, pitch=pitch)
    s.frombytes(bytes([0x80]) * (pitch * h))
    s.set_raw_clip_rect(-100, -100, 1000, 1000)
    colour = {"dotmix_min": 0x10101010, "dotmix_max": 0xF0F0F0F0}.get(op, 0x30303030)
    before = s.tobytes()
    for x, y in [(w, 0), (w + 1, 1), (-1, 0), (0, -1), (0, h), (w, h), (200, 200), (-50, -50),
                 (32767, 32767), (-32768, -32768)]:
        blend(op, s, colour, x, y)
        assert s.tobytes() == before, (x, y)
    blend(op, s, colour, w - 1, h - 1)
    assert changed_pixels(before, s.tobytes(), pitch) == [(w - 1, h - 1)]


def test_empty_surface_is_accepted_and_left_alone():
    s = S.Surface(0, 0)
    for x, y in [(0, 0), (-1, -1), (1, 1)]:
        assert blend("dotmix_max", s, 0xFFFFFFFF, x, y) is None


# --- arguments -----------------------------------------------------------------------------

@pytest.fixture
def args():
    """A surface and good colour and coordinate objects, kept alive for the test."""
    return surface_of(4, 4), S.Uint32(0x40404040), S.Sint16(1), S.Sint16(2)


def other_kinds():
    return {
        "int": 7,
        "str": "x",
        "tuple": (1, 2),
        "rect": S.Rect(0, 0, 1, 1),
        "surface": S.Surface(1, 1),
        "uint32": S.Uint32(3),
        "sint16": S.Sint16(3),
    }


ARG_TYPES = dict(enumerate(kinds("dotmix_add"), 1))


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("argnum", NON_NULL["dotmix_add"])
def test_none_raises_value_error(args, op, argnum):
    call = list(args)
    call[argnum - 1] = None
    before = args[0].tobytes()
    with pytest.raises(ValueError) as e:
        getattr(_dotmix, op)(*call)
    assert str(e.value) == null_message(op, argnum)
    assert args[0].tobytes() == before


@pytest.mark.parametrize("op", OPS)
@pytest.mark.parametrize("replace, exc, argnum", [
    # Only the first failing argument is reported, and a later one is not even looked at.
    ({0: "rect", 1: None}, TypeError, 1),
    ({0: None, 1: 5, 2: None, 3: "y"}, ValueError, 1),
    ({1: 5, 2: None, 3: "y"}, TypeError, 2),
    ({1: None, 2: 5}, ValueError, 2),
    ({2: None, 3: 5}, ValueError, 3),
    ({2: "uint32", 3: None}, TypeError, 3),
])
def test_only_the_first_failing_argument_is_reported(args, op, replace, exc, argnum):
    call = list(args)
    kinds = other_kinds()
    for i, v in replace.items():
        call[i] = kinds.get(v, v) if isinstance(v, str) else v
    with pytest.raises(exc) as e:
        getattr(_dotmix, op)(*call)
    assert type(e.value) is exc
    assert "', argument %d of type '%s'" % (argnum, ARG_TYPES[argnum]) in str(e.value)
    assert str(e.value).split("'")[1] == op


@pytest.mark.parametrize("depth", [8, 16, 24])
def test_surfaces_without_four_byte_pixels_are_refused(depth):
    s = S.Surface(3, 3, depth=depth)
    before = s.tobytes()
    with pytest.raises(ValueError) as e:
        _dotmix.dotmix_max(s, S.Uint32(0xFFFFFFFF), S.Sint16(0), S.Sint16(0))
    assert str(e.value) == ("unusable surface in method 'dotmix_max', argument 1 of type "
                            "'SDL_Surface *': its pixels are not 4 bytes wide")
    assert s.tobytes() == before


@pytest.mark.parametrize("form", list(POINTER_FORMS))
def test_forms_of_pointer_object_accepted_for_every_argument(form):
    s = surface_of(2, 2, fill=(0,) * 4)
    f = POINTER_FORMS[form]
    _dotmix.dotmix_add(f(s), f(S.Uint32(0x04030201)), f(S.Sint16(1)), f(S.Sint16(1)))
    assert s.get_pixel(1, 1) == bytes([1, 2, 3, 4])


def test_values_are_read_not_kept():
    s = surface_of(3, 1, fill=(0,) * 4)
    c, x, y = S.Uint32(0x01010101), S.Sint16(0), S.Sint16(0)
    for i in range(3):
        x.value = i
        c.value = 0x01010101 * (i + 1)
        _dotmix.dotmix_add(s, c, x, y)
    assert [s.get_pixel(i, 0) for i in range(3)] == [bytes([i + 1] * 4) for i in range(3)]
