"""Surfaces over a caller's buffer: the layouts taken and refused, the buffer held for the
surface's life, and blends that land in the caller's memory."""
import gc
import os
import subprocess
import sys
import weakref

import numpy as np
import pytest

import _rectmix
import sdlsurface
from optional_peers import needs_pygame, pygame  # noqa: E402

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

PREFIX = "cannot make a surface over this buffer: "


def grid(h, w):
    """(h, w, 4) bytes, each pixel distinct: byte k of pixel (x, y) is (y * w + x) * 4 + k."""
    return (np.arange(h * w * 4) % 251).astype(np.uint8).reshape(h, w, 4)


def surface_of(pixel):
    s = sdlsurface.Surface(1, 1)
    s.fill(bytes(pixel))
    return s


@pytest.mark.parametrize("make, size", [
    (lambda: grid(3, 5), (5, 3, 20)),
    (lambda: np.zeros((3, 5), np.uint32), (5, 3, 20)),
    (lambda: np.zeros((3, 5), ">i4"), (5, 3, 20)),
    (lambda: grid(4, 10)[1:, 2:5], (3, 3, 40)),
    (lambda: grid(6, 5)[::2], (5, 3, 40)),
    (lambda: np.zeros((1, 7, 4), np.uint8)[:, ::1], (7, 1, 28)),
    (lambda: np.zeros((0, 5, 4), np.uint8), (5, 0, 20)),
    (lambda: np.zeros((3, 0), np.uint32), (0, 3, 0)),
], ids=["uint8", "uint32", "int32-big-endian", "window", "every-other-row", "one-row",
        "no-rows", "empty-rows"])
def test_size_and_pitch_come_from_the_array(make, size):
    s = sdlsurface.from_buffer(make())
    assert (s.width, s.height, s.pitch) == size
    assert s.bytes_per_pixel == 4
    assert s.clip_rect() == sdlsurface.Rect(0, 0, size[0], size[1])


@pytest.mark.parametrize("args, size", [
    ((bytearray(60), 5, 3), (5, 3, 20)),
    ((bytearray(68), 5, 3, 24), (5, 3, 24)),          # last row needs only 20 of its 24 bytes
    ((memoryview(bytearray(60)), 5, 3), (5, 3, 20)),
    ((memoryview(bytearray(60)).cast("I"), 5, 3), (5, 3, 20)),
], ids=["bytearray", "bytearray-pitch", "memoryview", "memoryview-uint32"])
def test_flat_buffers_take_width_height_and_pitch(args, size):
    s = sdlsurface.from_buffer(*args)
    assert (s.width, s.height, s.pitch) == size


def test_flat_buffer_keywords_and_memory_span():
    s = sdlsurface.from_buffer(bytearray(68), width=5, height=3, pitch=24)
    assert len(s.tobytes()) == 68


def strided(shape, strides):
    return np.lib.stride_tricks.as_strided(np.zeros(4096, np.uint8), shape, strides, writeable=True)


def readonly_array():
    a = grid(2, 2)
    a.flags.writeable = False
    return a


@pytest.mark.parametrize("make, message", [
    (lambda: (bytes(16), 2, 2), "it is read-only"),
    (lambda: (readonly_array(),), "it is read-only"),
    (lambda: (np.zeros((3, 5, 3), np.uint8),), "a 3-D buffer must hold bytes in shape (height, width, 4), not (3, 5, 3)"),
    (lambda: (np.zeros((3, 5, 4), np.uint16),), "a 3-D buffer must hold bytes in shape (height, width, 4)"),
    (lambda: (np.zeros((3, 5), np.uint16),), "a 2-D buffer must hold 4-byte integers in shape (height, width), not items of format 'H'"),
    (lambda: (np.zeros((3, 5), np.float32),), "a 2-D buffer must hold 4-byte integers"),
    (lambda: (grid(3, 5)[::-1],), "rows must lie 1 to 65535 bytes apart, in increasing address order, not -20"),
    (lambda: (grid(3, 5)[:, ::-1],), "pixels must lie 4 bytes apart, not -4"),
    (lambda: (grid(3, 6)[:, ::2],), "pixels must lie 4 bytes apart, not 8"),
    (lambda: (grid(3, 5)[..., ::-1],), "the 4 bytes of a pixel must be adjacent (stride 1), not -1 bytes apart"),
    (lambda: (np.zeros((2, 20000, 4), np.uint8)[:, :10],), "rows must lie 1 to 65535 bytes apart, in increasing address order, not 80000"),
    (lambda: (strided((3, 5, 4), (12, 4, 1)),), "rows of 20 bytes overlap: they lie only 12 bytes apart"),
    (lambda: (np.zeros((2, 16384, 4), np.uint8)[:1],), "a row of 16384 pixels needs 65536 bytes, more than a 16-bit pitch holds (65535)"),
    (lambda: (np.zeros((2, 2, 2, 4), np.uint8),), "a 4-D buffer holds no grid of pixels"),
    (lambda: (grid(3, 5), 5, 3), "width, height and pitch come from the shape and strides of a 3-D buffer"),
    (lambda: (bytearray(60),), "a 1-D buffer needs width and height"),
    (lambda: (bytearray(60), 5), "a 1-D buffer needs width and height"),
    (lambda: (bytearray(59), 5, 3), "it holds 59 bytes, fewer than the 60 that 3 rows of 5 pixels, 20 bytes apart, need"),
    (lambda: (bytearray(60), 5, 3, 16), "rows of 20 bytes overlap: they lie only 16 bytes apart"),
    (lambda: (bytearray(200000), 5, 3, 70000), "rows must lie 1 to 65535 bytes apart"),
    (lambda: (memoryview(bytearray(60))[::2], 5, 1), "a 1-D buffer must be contiguous"),
    (lambda: (memoryview(bytearray(60)).cast("H"), 5, 3), "a 1-D buffer must hold bytes or 4-byte integers, not items of format 'H'"),
])
def test_unusable_buffers_are_refused(make, message):
    with pytest.raises(ValueError) as err:
        sdlsurface.from_buffer(*make())
    assert str(err.value).startswith(PREFIX + message)


@pytest.mark.parametrize("args, error, message", [
    ((5,), TypeError, r"from_buffer\(\) argument 'buffer' must be a writable buffer \(a numpy array, bytearray or memoryview\), not int"),
    ((bytearray(60), 5.0, 3), TypeError, "width must be an int or None, not float"),
    ((bytearray(60), "5", 3), TypeError, "width must be an int or None, not str"),
    ((bytearray(60), 5, -3), ValueError, "height must lie between 0 and"),
])
def test_argument_errors(args, error, message):
    with pytest.raises(error, match=message):
        sdlsurface.from_buffer(*args)


def test_surface_holds_the_array_and_lets_it_go_with_the_surface():
    a = grid(3, 5)
    alive = weakref.ref(a)
    s = sdlsurface.from_buffer(a)
    del a
    gc.collect()
    assert alive() is not None
    _rectmix.rectmix_max(surface_of([250, 250, 250, 250]), None, s, sdlsurface.Rect(1, 1))
    assert alive()[1, 1].tolist() == [250] * 4
    del s
    gc.collect()
    assert alive() is None


def test_bytearray_stays_exported_until_the_surface_goes():
    data = bytearray(60)
    s = sdlsurface.from_buffer(data, 5, 3)
    with pytest.raises(BufferError):
        data.append(0)          # resizing would move the memory under the surface
    del s
    data.append(0)


def test_refused_buffer_is_given_back():
    data = bytearray(59)
    with pytest.raises(ValueError):
        sdlsurface.from_buffer(data, 5, 3)
    data.append(0)


@pytest.mark.parametrize("rule, expect", [
    ("rectmix_add", lambda d, s: np.minimum(d.astype(int) + s, 255)),
    ("rectmix_subtract", lambda d, s: np.maximum(d.astype(int) - s, 0)),
    ("rectmix_multiply", lambda d, s: (d.astype(int) * s) >> 8),
    ("rectmix_min", np.minimum),
    ("rectmix_max", np.maximum),
])
def test_blend_changes_the_array_in_place(rule, expect):
    rng = np.random.default_rng(6)
    dst = rng.integers(0, 256, (4, 6, 4), np.uint8)
    src = rng.integers(0, 256, (4, 6, 4), np.uint8)
    before = dst.copy()
    getattr(_rectmix, rule)(sdlsurface.from_buffer(src), None, sdlsurface.from_buffer(dst), None)
    assert (dst == expect(before, src)).all()


def test_blend_into_a_window_leaves_its_neighbours():
    canvas = np.full((4, 8, 4), 100, np.uint8)
    window = sdlsurface.from_buffer(canvas[1:3, 2:5])
    _rectmix.rectmix_add(sdlsurface.from_buffer(np.full((2, 3, 4), 200, np.uint8)), None, window, None)
    changed = np.zeros((4, 8), bool)
    changed[1:3, 2:5] = True
    assert (canvas[changed] == 255).all()
    assert (canvas[~changed] == 100).all()


def test_uint32_array_blends_by_address_order():
    dst = np.array([[0x11223344, 0xFF000001]], np.uint32)
    src = np.array([[0x01010101, 0x01FF0001]], np.uint32)
    _rectmix.rectmix_add(sdlsurface.from_buffer(src), None, sdlsurface.from_buffer(dst), None)
    assert dst.tolist() == [[0x12233445, 0xFFFF0002]]


@needs_pygame
def test_pygame_surface_is_blended_in_place_and_unlocked_after():
    screen = pygame.Surface((4, 3), pygame.SRCALPHA, 32)
    screen.fill((10, 20, 30, 40))
    screen.set_clip((1, 0, 2, 3))
    dst = sdlsurface.from_pygame(screen)
    assert dst.clip_rect() == sdlsurface.Rect(1, 0, 2, 3)
    assert screen.get_locked()
    _rectmix.rectmix_add(surface_of([5, 5, 5, 5]), sdlsurface.Rect(0, 0, 1, 1), dst, sdlsurface.Rect(1, 1))
    del dst
    assert not screen.get_locked()
    assert tuple(screen.get_at((1, 1))) == (15, 25, 35, 45)
    assert tuple(screen.get_at((0, 1))) == (10, 20, 30, 40)


@needs_pygame
def test_pygame_surface_without_4_byte_pixels_is_refused():
    with pytest.raises(ValueError, match=PREFIX + "the pygame surface has 3-byte pixels, not 4"):
        sdlsurface.from_pygame(pygame.Surface((4, 3), 0, 24))


SUBSURFACE = """
import os
os.environ["SDL_VIDEODRIVER"] = "dummy"
import pygame, sdlsurface, _rectmix
parent = pygame.Surface((10, 10), pygame.SRCALPHA, 32)
parent.fill((1, 2, 3, 4))
x, y, w, h = {area}
s = sdlsurface.from_pygame(parent.subsurface((x, y, w, h)))
memory = len(s.tobytes())
s.frombytes(bytes([200]) * memory)
corner = sdlsurface.Surface(1, 1)
corner.fill((60, 60, 60, 60))
_rectmix.rectmix_add(corner, None, s, sdlsurface.Rect(w - 1, h - 1))
print(s.width, s.height, s.pitch, memory)
del s
print(tuple(parent.get_at((x + w - 1, y + h - 1))))
"""


@needs_pygame
@pytest.mark.parametrize("area", [(2, 5, 8, 5), (0, 9, 10, 1), (9, 0, 1, 10), (3, 3, 4, 4)])
def test_pygame_subsurface_stays_inside_its_parent(area):
    # pygame counts a subsurface's buffer from its first pixel: one that reaches the parent's
    # last row once read and wrote past the parent's memory. A fresh interpreter: that crashed.
    out = subprocess.run([sys.executable, "-c", SUBSURFACE.format(area=area)], capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-3000:]
    x, y, w, h = area
    assert out.stdout.splitlines() == [f"{w} {h} 40 {(h - 1) * 40 + 4 * w}", str((255,) * 4)]


def test_pygame_numpy_and_other_objects_are_refused_by_from_pygame():
    for wrong in (np.zeros((2, 2, 4), np.uint8), bytearray(16), None):
        with pytest.raises(TypeError, match="from_pygame\\(\\) argument 'surface' must be a pygame-ce Surface"):
            sdlsurface.from_pygame(wrong)


DISPLAY = """
import os
os.environ["SDL_VIDEODRIVER"] = "dummy"
import pygame, sdlsurface, _rectmix, _dotmix
pygame.display.init()
screen = pygame.display.set_mode((64, 48), 0, 32)
dst, part = sdlsurface.from_pygame(screen), sdlsurface.from_pygame(screen.subsurface((0, 40, 64, 8)))
src = sdlsurface.Surface(4, 4)
src.fill((1, 1, 1, 1))
_rectmix.rectmix_add(src, None, dst, None)
{change}
out = []
for call in (lambda: _rectmix.rectmix_add(src, None, dst, None), lambda: dst.tobytes(),
             lambda: _dotmix.dotmix_add(part, sdlsurface.Uint32(1), sdlsurface.Sint16(0), sdlsurface.Sint16(0)),
             lambda: _rectmix.rectmix_max(src, None, part.this, None), lambda: part.fill(b"abcd")):
    try:
        call()
        out.append("used")
    except ValueError as e:
        out.append("pixels are gone" in str(e))
print(out)
"""


@pytest.mark.parametrize("change, want", [
    ("", ["used"] * 5),
    ("pygame.display.set_mode((64, 48), 0, 32)", ["used"] * 5),
    ("pygame.display.set_mode((128, 96), 0, 32)", [True] * 5),
    ("pygame.display.quit()", [True] * 5),
    ("pygame.quit()", [True] * 5),
])
@needs_pygame
def test_display_surface_replaced_or_freed_by_pygame_is_refused(change, want):
    out = subprocess.run([sys.executable, "-c", DISPLAY.format(change=change)], capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.strip() == str(want)


@needs_pygame
def test_display_surface_has_no_view():
    out = subprocess.run([sys.executable, "-c", DISPLAY.format(change="") + """
try:
    dst.view()
except ValueError as e:
    print(e)
"""], capture_output=True, text=True, timeout=60)
    assert out.stdout.splitlines()[-1].startswith("Surface.view(): no view of a surface over pygame's display surface"), out.stderr
