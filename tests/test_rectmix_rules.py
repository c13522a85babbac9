"""The six blitters' per-byte rules, as the destination bytes show them."""
import random

import pytest
import sdlsurface

import _rectmix
import blend_model
from surface_tools import filled

# (operation, source byte, destination byte, alpha, new destination byte)
BYTE_CASES = [
    ("add", 200, 100, 0, 255),
    ("add", 0, 0, 0, 0),
    ("add", 155, 100, 0, 255),
    ("add", 154, 100, 0, 254),
    ("subtract", 10, 5, 0, 0),
    ("subtract", 5, 10, 0, 5),
    ("subtract", 255, 255, 0, 0),
    ("multiply", 255, 255, 0, 254),
    ("multiply", 128, 128, 0, 64),
    ("multiply", 1, 255, 0, 0),
    ("multiply", 0, 200, 0, 0),
    ("multiply", 255, 1, 0, 0),
    ("min", 7, 7, 0, 7),
    ("min", 6, 7, 0, 6),
    ("min", 200, 7, 0, 7),
    ("max", 7, 7, 0, 7),
    ("max", 6, 7, 0, 7),
    ("max", 200, 7, 0, 200),
    ("add_alpha", 255, 0, 0, 0),
    ("add_alpha", 255, 77, 0, 77),
    ("add_alpha", 255, 0, 1, 0),
    ("add_alpha", 255, 0, 255, 254),
    ("add_alpha", 1, 0, 255, 0),
    ("add_alpha", 255, 0, 128, 127),
    ("add_alpha", 3, 10, 128, 11),
    ("add_alpha", 200, 100, 255, 255),
]


@pytest.mark.parametrize("op,s,d,alpha,want", BYTE_CASES)
def test_byte_rule(op, s, d, alpha, want):
    src, dst = filled(1, 1, [s] * 4), filled(1, 1, [d] * 4)
    src.alpha = alpha
    getattr(_rectmix, "rectmix_" + op)(src, None, dst, None)
    assert dst.tobytes() == bytes([want] * 4)
    assert src.tobytes() == bytes([s] * 4)


def test_all_four_bytes_of_a_pixel():
    src, dst = filled(1, 1, [0, 1, 128, 255]), filled(1, 1, [255, 100, 200, 0])
    _rectmix.rectmix_add(src, None, dst, None)
    assert list(dst.get_pixel(0, 0)) == [255, 101, 255, 255]


def test_alpha_is_read_even_when_not_marked():
    # The per-surface alpha counts whatever the surface's flags say.
    src, dst = filled(1, 1, [200] * 4), filled(1, 1, [0] * 4)
    src.alpha = 128
    _rectmix.rectmix_add_alpha(src, None, dst, None)
    assert dst.tobytes() == bytes([100] * 4)


def pair_surfaces(pairs):
    """Source and destination surfaces of 64 x len/256 pixels holding the (s, d) pairs in order."""
    h = len(pairs) // 256
    src, dst = sdlsurface.Surface(64, h), sdlsurface.Surface(64, h)
    src.frombytes(bytes(s for s, _ in pairs))
    dst.frombytes(bytes(d for _, d in pairs))
    return src, dst


@pytest.mark.parametrize("op", blend_model.SWIG_OPS)
def test_every_byte_pair(op):
    # Every (s, d) pair, shuffled so that each byte position of a pixel meets all kinds.
    pairs = [(s, d) for s in range(256) for d in range(256)]
    random.Random(op).shuffle(pairs)
    alpha = 200
    src, dst = pair_surfaces(pairs)
    src.alpha = alpha
    getattr(_rectmix, "rectmix_" + op)(src, None, dst, None)
    rule = blend_model.RULES[op]
    want = bytes(rule(d, s, alpha) for s, d in pairs)
    got = dst.tobytes()
    bad = [(pairs[i], got[i], want[i]) for i in range(len(want)) if got[i] != want[i]]
    assert not bad, f"{op}: (s, d), got, want: {bad[:5]}"


def test_add_alpha_every_alpha():
    rng = random.Random(1)
    pairs = [(s, rng.randrange(256)) for s in range(256)]
    for alpha in range(256):
        src, dst = pair_surfaces(pairs)
        src.alpha = alpha
        _rectmix.rectmix_add_alpha(src, None, dst, None)
        want = bytes(min(d + (s * alpha >> 8), 255) for s, d in pairs)
        assert dst.tobytes() == want, f"alpha {alpha}"
