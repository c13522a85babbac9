"""The companion module where its behaviour matters to the blend modules' users."""
import copy
import pickle
import subprocess
import sys

import numpy as np
import pytest
import sdlsurface
from sdlsurface import Rect, Sint16, Surface, Uint32

from surface_tools import record


@pytest.mark.parametrize("field,value,ok", [
    ("x", -32768, True), ("x", 32767, True), ("x", 32768, False), ("x", -32769, False),
    ("y", 32768, False), ("w", 0, True), ("w", 65535, True), ("w", 65536, False),
    ("w", -1, False), ("h", -1, False), ("h", 65536, False),
])
def test_rect_fields_range_checked(field, value, ok):
    r = Rect(1, 2, 3, 4)
    if ok:
        setattr(r, field, value)
        assert getattr(r, field) == value
    else:
        with pytest.raises(OverflowError, match=f"Rect.{field} must lie between"):
            setattr(r, field, value)
        assert tuple(r) == (1, 2, 3, 4)
        with pytest.raises(OverflowError, match=f"Rect\\(\\) argument '{field}' must lie between"):
            Rect(**{field: value})


def test_record_mirror_matches_surface():
    # The ctypes mirror the tests poke through must read the real layout.
    s = Surface(3, 2, 20)
    s.set_raw_clip_rect(-1, 2, 300, 4)
    rec = record(s)
    assert (rec.w, rec.h, rec.pitch) == (3, 2, 20)
    assert (rec.clip_rect.x, rec.clip_rect.y, rec.clip_rect.w, rec.clip_rect.h) == (-1, 2, 300, 4)
    s.set_pixel(1, 1, b"\x01\x02\x03\x04")
    import ctypes
    assert ctypes.string_at(rec.pixels + 20 + 4, 4) == b"\x01\x02\x03\x04"


@pytest.mark.parametrize("args,words", [
    ((-1, 2), "negative"),
    ((2, -1), "negative"),
    ((2, 2, 7), "pitch"),
    ((2, 2, 65536), "pitch"),
    ((16384, 1), "16-bit pitch"),
    ((2, 2, 0, 12), "depth"),
])
def test_surface_validation(args, words):
    with pytest.raises(ValueError, match=words):
        Surface(*args)


@pytest.mark.parametrize("pitch", [0, 8, 13])
def test_pixel_access(pitch):
    s = Surface(2, 3, pitch)
    assert s.pitch == (pitch or 8) and (s.width, s.height, s.bytes_per_pixel) == (2, 3, 4)
    data = bytes(range(s.pitch * 3))
    s.frombytes(data)
    assert s.tobytes() == data
    assert s.get_pixel(1, 2) == data[2 * s.pitch + 4:2 * s.pitch + 8]
    s.set_pixel(0, 1, b"abcd")
    assert s.tobytes()[s.pitch:s.pitch + 4] == b"abcd"
    s.fill((0xff, 0xfe, 0xfd, 0xfc))
    after = s.tobytes()
    for y in range(3):
        row = after[y * s.pitch:(y + 1) * s.pitch]
        assert row[:8] == b"\xff\xfe\xfd\xfc" * 2
        assert row[8:] == data[y * s.pitch + 8:(y + 1) * s.pitch]  # padding kept


@pytest.mark.parametrize("call,error", [
    (lambda s: s.get_pixel(2, 0), IndexError),
    (lambda s: s.get_pixel(0, -1), IndexError),
    (lambda s: s.set_pixel(0, 3, b"abcd"), IndexError),
    (lambda s: s.set_pixel(0, 0, b"abc"), ValueError),
    (lambda s: s.fill(b"abcde"), ValueError),
    (lambda s: s.frombytes(bytes(23)), ValueError),
    (lambda s: setattr(s, "alpha", 256), ValueError),
    (lambda s: setattr(s, "alpha", -1), ValueError),
])
def test_pixel_access_errors(call, error):
    s = Surface(2, 3)
    s.frombytes(bytes(range(24)))
    with pytest.raises(error):
        call(s)
    assert s.tobytes() == bytes(range(24))


def without_this():
    s = Surface(1, 1)
    del s.this
    return s


@pytest.mark.parametrize("call, error, message", [
    (lambda: Surface(640.0, 480), TypeError, "Surface() argument 'width' must be an int, not float"),
    (lambda: Surface(2 ** 31, 1), OverflowError, "Surface() argument 'width' must lie between -2147483648 and 2147483647, not 2147483648"),
    (lambda: Surface(2, 2, pitch="8"), TypeError, "Surface() argument 'pitch' must be an int, not str"),
    (lambda: Rect(40000), OverflowError, "Rect() argument 'x' must lie between -32768 and 32767, not 40000"),
    (lambda: Rect(0, 0, 1.5), TypeError, "Rect() argument 'w' must be an int, not float"),
    (lambda: Uint32(-1), OverflowError, "Uint32() argument 'value' must lie between 0 and 4294967295, not -1"),
    (lambda: Surface(2, 2).set_clip_rect((0, 0, 1, 1)), TypeError, "Surface.set_clip_rect() argument 'rect' must be a Rect or None, not tuple"),
    (lambda: Surface(2, 2).get_pixel(0.0, 0), TypeError, "Surface.get_pixel() argument 'x' must be an int, not float"),
    (lambda: Surface(2, 2).fill(5), TypeError, "Surface.fill() argument 'data' must be bytes (a bytes-like object, or a tuple or list of ints from 0 to 255 in address order), not int"),
    (lambda: Surface(2, 2).fill((1, 2, 3, 256)), ValueError, "Surface.fill() argument 'data' must hold ints from 0 to 255, the bytes in address order"),
    (lambda: Surface(2, 2).fill((1, 2, 3)), ValueError, "expected 4 bytes for one pixel, got 3"),
    (lambda: Surface.get_pixel(None, 0, 0), TypeError, "Surface.get_pixel() needs a Surface, not NoneType"),
    (lambda: Surface.width.fget(Rect()), TypeError, "Surface.width needs a Surface, not Rect"),
    (lambda: Rect.x.fget(None), TypeError, "Rect.x needs a Rect, not NoneType"),
    (lambda: Surface.tobytes(without_this()), TypeError, "Surface.tobytes(): this Surface holds no Surface record under 'this'"),
    (lambda: sdlsurface.from_pygame(np.zeros((2, 2, 4), np.uint8)), TypeError, "from_pygame() argument 'surface' must be a pygame-ce Surface, not ndarray"),
    (lambda: pickle.dumps(Surface(1, 1)), TypeError, "a Surface cannot be pickled"),
    (lambda: Surface(), TypeError, "Surface() missing required argument 'width' (pos 1)"),
    (lambda: Rect(1, 2, 3, 4, 5), TypeError, "Rect() takes at most 4 arguments (5 given)"),
    (lambda: Surface(1, 1).set_clip_rect(1, 2), TypeError, "Surface.set_clip_rect() expected at most 2 arguments, got 3"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_messages_name_the_argument_and_what_it_takes(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert str(e.value).startswith(message)


def test_destroyed_objects_say_so_in_their_repr():
    objs = [Surface(1, 1), Rect(), Uint32(), Sint16()]
    for o in objs:
        type(o).__swig_destroy__(o)
    assert [repr(o) for o in objs] == ["<unusable Surface: this Surface was destroyed>",
                                       "<destroyed Rect>", "<destroyed Uint32>", "<destroyed Sint16>"]


# A destroyed record whose pointer object is told to own it again: its second explicit destroy
# is refused as before, and when the object goes its finalizer has nothing to free and says
# nothing (the sanitizer run would report a second free).
OWN_AGAIN = r'''
import sys
import sdlsurface
name, told = sys.argv[1:]
o = sdlsurface.Surface(2, 2) if name == "Surface" else getattr(sdlsurface, name)()
type(o).__swig_destroy__(o)
exec("o." + told)
try:
    type(o).__swig_destroy__(o)
except ValueError as e:
    print(e)
del o
print("gone")
'''


@pytest.mark.parametrize("told", ["this.acquire()", "this.own(True)", "thisown = True"])
@pytest.mark.parametrize("name", ["Surface", "Rect", "Uint32", "Sint16"])
def test_destroyed_record_told_to_own_itself_again_goes_silently(name, told):
    r = subprocess.run([sys.executable, "-c", OWN_AGAIN, name, told], capture_output=True,
                       text=True, timeout=60)
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout == f"{name}.__swig_destroy__(): this {name} was destroyed\ngone\n"


@pytest.mark.parametrize("int_type", [np.int64, np.int32, np.uint16, np.int8])
def test_numpy_integers_wherever_an_int_is(int_type):
    n = int_type
    s = Surface(n(3), n(2), pitch=n(16))
    assert (s.width, s.height, s.pitch) == (3, 2, 16)
    s.set_pixel(n(2), n(1), [n(1), n(2), n(3), n(4)])
    assert s.get_pixel(n(2), n(1)) == bytes([1, 2, 3, 4])
    s.alpha = n(7)
    s.set_raw_clip_rect(n(1), n(1), n(1), n(1))
    r = Rect(n(1), n(2), n(3), n(4))
    r.w = n(9)
    assert (tuple(r), s.alpha, tuple(s.clip_rect())) == ((1, 2, 9, 4), 7, (1, 1, 1, 1))
    assert (Uint32(n(5)).value, Sint16(n(6)).value) == (5, 6)
    assert sdlsurface.from_buffer(bytearray(24), n(3), n(2)).pitch == 12


@pytest.mark.parametrize("make, change", [
    (lambda: Rect(1, 2, 3, 4), lambda r: setattr(r, "x", 9)),
    (lambda: Uint32(5), lambda u: setattr(u, "value", 6)),
    (lambda: Sint16(-5), lambda i: setattr(i, "value", 6)),
])
@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy, lambda o: pickle.loads(pickle.dumps(o))],
                         ids=["copy", "deepcopy", "pickle"])
def test_values_copy_and_pickle_as_independent_values(make, change, duplicate):
    original = make()
    twin = duplicate(original)
    assert repr(twin) == repr(original) and twin.this is not original.this
    change(twin)
    assert repr(original) == repr(make())


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
@pytest.mark.parametrize("make", [lambda: Surface(3, 2, 16), lambda: Surface(3, 2),
                                  lambda: sdlsurface.from_buffer(np.zeros((4, 5, 4), np.uint8)[1:3, 1:4])])
def test_surface_copies_its_pixels_into_a_new_surface(duplicate, make):
    s = make()
    s.frombytes(bytes(i % 251 for i in range(len(s.tobytes()))))
    s.alpha = 77
    s.set_raw_clip_rect(1, 0, 2, 2)
    twin = duplicate(s)
    assert (twin.width, twin.height, twin.pitch, twin.alpha) == (s.width, s.height, s.pitch, 77)
    assert tuple(twin.clip_rect()) == (1, 0, 2, 2)
    assert twin.tobytes()[:len(s.tobytes())] == s.tobytes()
    before = s.tobytes()
    twin.fill(b"\xff\xff\xff\xff")
    assert s.tobytes() == before


@pytest.mark.parametrize("width, height", [(16383, 32771), (1, 65536)])
def test_surfaces_sdl_cannot_make_get_its_layout_in_memory_of_their_own(width, height):
    # SDL 1.2 counts a surface's bytes in an int and refuses 65536 rows: beyond that the
    # surface is made here, with the pitch SDL would give it.
    try:
        s = Surface(width, height)
    except MemoryError as e:
        assert "no memory for a surface of" in str(e)
        pytest.skip(f"no {width * height * 4} bytes to spare")
    assert (s.width, s.height, s.pitch) == (width, height, 4 * width)
    s.set_pixel(width - 1, height - 1, b"abcd")
    assert s.get_pixel(width - 1, height - 1) == b"abcd" and s.get_pixel(0, 0) == bytes(4)


# (clip given, clip kept, result), on a 3 x 2 surface
@pytest.mark.parametrize("given,kept,result", [
    (None, (0, 0, 3, 2), True),
    ((-1, -1, 2, 10), (0, 0, 1, 2), True),
    ((1, 0, 100, 1), (1, 0, 2, 1), True),
    ((0, 0, 3, 2), (0, 0, 3, 2), True),
    ((3, 0, 5, 5), None, False),
    ((-5, -5, 5, 5), None, False),
])
def test_set_clip_rect_clamps(given, kept, result):
    s = Surface(3, 2)
    s.set_raw_clip_rect(1, 1, 1, 1)
    assert s.set_clip_rect(given and Rect(*given)) is result
    clip = tuple(s.clip_rect())
    if kept:
        assert clip == kept
    else:
        assert clip[2] * clip[3] == 0


def test_set_raw_clip_rect_stores_anything():
    s = Surface(1, 1)
    s.set_raw_clip_rect(-32768, 32767, 65535, 0)
    assert tuple(s.clip_rect()) == (-32768, 32767, 65535, 0)
