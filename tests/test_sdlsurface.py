"""The companion module where its behaviour matters to the blend modules' users."""
import os
import subprocess
import sys

import pytest
import sdlsurface
from sdlsurface import Rect, Surface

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
        with pytest.raises(OverflowError):
            setattr(r, field, value)
        assert tuple(r) == (1, 2, 3, 4)
        with pytest.raises(TypeError):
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
    ((1, 65536), "16383 x 65535"),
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
    s.fill(b"\xff\xfe\xfd\xfc")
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


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads /proc/self/statm")
def test_objects_freed():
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
    for first, second in [("_rectmix", "sdlsurface"), ("sdlsurface", "_rectmix")]:
        run = subprocess.run([sys.executable, "-c", code.format(first=first, second=second)],
                             capture_output=True, text=True, check=True)
        assert "memory leak" not in run.stdout + run.stderr, (first, run.stdout, run.stderr)
        # 5000 leaked 16 KiB surfaces would be 80 MB.
        assert int(run.stdout.split()[0]) < 8 << 20, first
