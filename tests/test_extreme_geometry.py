"""Surfaces and rectangles at the edges of what the records hold: empty surfaces, one pixel wide
or high, rows as long as a 16-bit pitch allows, widths past 32767 and below 0 poked into a real
record, clip rectangles of size 0 or reaching outside the surface. Nothing crashes, and every
result is the model's."""
import pytest
import sdlsurface

import _dotmix
import _rectmix
import blend_model
from surface_tools import poked

SHAPES = [(0, 0), (0, 3), (3, 0), (1, 1), (1, 3000), (16383, 1), (5, 4)]
POSITIONS = [None, (-1, -1), (2, 2), (-32768, -32768), (32767, 32767), (16382, 2999)]


def make(w, h, seed):
    s = sdlsurface.Surface(w, h)
    s.frombytes(bytes((seed + 7 * i) % 251 for i in range(s.pitch * h)))
    s.alpha = 200
    return s


def view(s, w=None, h=None):
    return blend_model.View(bytearray(s.tobytes()), 0, s.width if w is None else w,
                            s.height if h is None else h, s.pitch)


def clip_of(s):
    return tuple(s.clip_rect())


@pytest.mark.parametrize("src_shape", SHAPES, ids=str)
@pytest.mark.parametrize("dst_shape", SHAPES, ids=str)
def test_blits_between_extreme_shapes(src_shape, dst_shape):
    for op in ("add", "max"):
        for at in POSITIONS:
            src, dst = make(*src_shape, 1), make(*dst_shape, 2)
            s_before, want = src.tobytes(), view(dst)
            dstrect = None if at is None else (*at, 0, 0)
            blend_model.blit(op, src.alpha, view(src), None, want, dstrect, clip_of(dst))
            getattr(_rectmix, "rectmix_" + op)(
                src, None, dst, None if at is None else sdlsurface.Rect(*dstrect))
            assert dst.tobytes() == want.mem, (op, at)
            assert src.tobytes() == s_before


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_pixel_operations_on_extreme_shapes(shape):
    s = make(*shape, 3)
    w, h = shape
    for x, y in [(0, 0), (w - 1, h - 1), (w, 0), (0, h), (-1, 0), (32767, 32767), (-32768, -32768)]:
        want = bytearray(s.tobytes())
        if 0 <= x < w and 0 <= y < h:
            at = y * s.pitch + 4 * x
            want[at:at + 4] = bytes(max(b, c) for b, c in zip(want[at:at + 4], [9, 99, 199, 249]))
        _dotmix.dotmix_max(s, sdlsurface.Uint32(0xF9C76309), sdlsurface.Sint16(x), sdlsurface.Sint16(y))
        assert s.tobytes() == want, (x, y)


@pytest.mark.parametrize("width", [32768, 40000, 65535, 65536, 70000, 2 ** 31 - 1])
def test_widths_no_16_bit_pitch_can_hold(width):
    # SDL 1.2 cannot make such a 32-bit surface (its pitch has 16 bits): poke a real record.
    src, dst = make(8, 2, 4), make(8, 2, 5)
    dst.set_raw_clip_rect(0, 0, 65535, 65535)
    before = src.tobytes(), dst.tobytes()
    srcbound, dstbound = sdlsurface.Rect(), sdlsurface.Rect()
    with poked(src, w=width):
        # The clip query reads no pixel: the whole source, its width taken into 16 bits.
        assert _rectmix._rectmix_bound(src, None, dst, None, srcbound, dstbound) == \
            blend_model.bound(None, (width, 2), None, clip_of(dst))[0]
        assert tuple(srcbound) == blend_model.bound(None, (width, 2), None, clip_of(dst))[1]
        # A row that long cannot fit in the pitch: the blend functions refuse the surface.
        for call in (lambda: _rectmix.rectmix_add(src, None, dst, None),
                     lambda: _rectmix.rectmix_add(dst, None, src, None),
                     lambda: _dotmix.dotmix_add(src, sdlsurface.Uint32(1), sdlsurface.Sint16(0),
                                                sdlsurface.Sint16(0))):
            with pytest.raises(ValueError, match="its pitch is less than 4 bytes per pixel"):
                call()
        # With no row at all there are no pixels to refuse or to touch.
        with poked(src, h=0):
            _rectmix.rectmix_add(src, None, dst, None)
            _rectmix.rectmix_add(dst, None, src, None)
            _dotmix.dotmix_add(src, sdlsurface.Uint32(1), sdlsurface.Sint16(0), sdlsurface.Sint16(0))
    assert (src.tobytes(), dst.tobytes()) == before


@pytest.mark.parametrize("fields", [{"w": -1}, {"h": -1}, {"w": -2 ** 31}, {"h": -2 ** 31},
                                    {"w": -2 ** 31, "h": -2 ** 31}])
def test_negative_sizes_touch_nothing(fields):
    # A surface with no pixels passes the binding's checks; the blitters must not trim to a
    # negative size (a width of -2**31 once overflowed there).
    src, dst = make(8, 3, 6), make(8, 3, 7)
    dst.set_raw_clip_rect(-32768, -32768, 65535, 65535)
    before = src.tobytes(), dst.tobytes()
    for which in (src, dst):
        with poked(which, **fields):
            for rect in (None, sdlsurface.Rect(-3, -3, 65535, 65535), sdlsurface.Rect(3, 2, 5, 5)):
                _rectmix.rectmix_add(src, rect, dst, rect)
                _rectmix.rectmix_add(dst, rect, src, rect)
            _dotmix.dotmix_add(which, sdlsurface.Uint32(1), sdlsurface.Sint16(0), sdlsurface.Sint16(0))
    assert (src.tobytes(), dst.tobytes()) == before


@pytest.mark.parametrize("clip", [(0, 0, 0, 0), (2, 2, 0, 5), (2, 2, 5, 0), (-3, -3, 4, 4),
                                  (3, 2, 100, 100), (-32768, -32768, 65535, 65535),
                                  (32767, 32767, 65535, 65535), (5, 0, 1, 4)], ids=str)
def test_clip_rectangles_empty_or_outside(clip):
    for op in blend_model.SWIG_OPS:
        src, dst = make(5, 4, 8), make(5, 4, 9)
        dst.set_raw_clip_rect(*clip)
        want = view(dst)
        for srcrect, at in [(None, None), ((1, 1, 3, 2), (-2, 3, 0, 0)), ((0, 0, 5, 4), (1, -1, 0, 0))]:
            blend_model.blit(op, src.alpha, view(src), srcrect, want, at, clip)
            getattr(_rectmix, "rectmix_" + op)(src, None if srcrect is None else sdlsurface.Rect(*srcrect),
                                               dst, None if at is None else sdlsurface.Rect(*at))
            assert dst.tobytes() == want.mem, (op, srcrect, at)
    s = make(5, 4, 10)
    s.set_raw_clip_rect(*clip)
    cx, cy, cw, ch = clip
    for y in range(-1, 5):
        for x in range(-1, 6):
            want = bytearray(s.tobytes())
            if cx <= x < cx + cw and cy <= y < cy + ch and 0 <= x < 5 and 0 <= y < 4:
                at = y * s.pitch + 4 * x
                want[at:at + 4] = bytes(min(b + 1, 255) for b in want[at:at + 4])
            _dotmix.dotmix_add(s, sdlsurface.Uint32(0x01010101), sdlsurface.Sint16(x), sdlsurface.Sint16(y))
            assert s.tobytes() == want, (x, y)


# Sizes at the 32-bit boundaries, where arithmetic in a 32-bit long (LLP64 platforms) once
# wrapped: each is refused with its own message before any memory is touched.
@pytest.mark.parametrize("call, error, message", [
    (lambda: sdlsurface.Surface(2 ** 30, 1), ValueError, "a row of 1073741824 pixels needs 4294967296 bytes"),
    (lambda: sdlsurface.Surface(2 ** 31 - 1, 1), ValueError, "a row of 2147483647 pixels needs 8589934588 bytes"),
    (lambda: sdlsurface.Surface(2 ** 31, 1), OverflowError, "Surface() argument 'width' must lie between"),
    (lambda: sdlsurface.Surface(2 ** 32, 1), OverflowError, "Surface() argument 'width' must lie between"),
    (lambda: sdlsurface.Surface(1, 2 ** 32), OverflowError, "Surface() argument 'height' must lie between"),
    (lambda: sdlsurface.Surface(1, 2 ** 31 - 1, 65535), MemoryError, "no memory for a surface of 1 x 2147483647 pixels (140735340806145 bytes)"),
    (lambda: sdlsurface.from_buffer(bytearray(16), 2 ** 30, 1), ValueError, "cannot make a surface over this buffer: a row of 1073741824 pixels needs 4294967296 bytes"),
    (lambda: sdlsurface.from_buffer(bytearray(16), 1, 2 ** 30), ValueError, "cannot make a surface over this buffer: it holds 16 bytes, fewer than the 4294967296 that 1073741824 rows"),
    (lambda: sdlsurface.from_buffer(bytearray(16), 1, 2 ** 31 - 1, 65535), ValueError, "cannot make a surface over this buffer: it holds 16 bytes, fewer than the 140735340740614 that 2147483647 rows"),
    (lambda: sdlsurface.from_buffer(bytearray(16), 2 ** 31, 1), ValueError, "width must lie between 0 and 2147483647"),
    (lambda: sdlsurface.from_buffer(bytearray(16), 1, 2 ** 32), ValueError, "height must lie between 0 and 2147483647"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_sizes_at_32_bit_boundaries(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert str(e.value).startswith(message)
