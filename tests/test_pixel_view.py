"""Surface.view(): a zero-copy, writable buffer over a surface's pixels that keeps the pixel
memory alive (the record, not the Python object)."""
import gc
import weakref

import numpy as np
import pytest

import _rectmix
import sdlsurface


@pytest.mark.parametrize("width, height, pitch", [(5, 3, 0), (3, 2, 16), (1, 1, 0), (0, 4, 0), (4, 0, 0)])
def test_shape_and_strides(width, height, pitch):
    s = sdlsurface.Surface(width, height, pitch)
    v = s.view()
    assert isinstance(v, sdlsurface.PixelView) and v.surface is s
    a = np.asarray(v)
    assert a.shape == (height, width, 4)
    assert a.dtype == np.uint8
    if width and height:
        assert a.strides == (s.pitch, 4, 1)
    assert a.flags.writeable


def test_reads_and_writes_are_the_surface_pixels():
    s = sdlsurface.Surface(3, 2, 16)                  # rows padded: 12 bytes of pixels, 16 apart
    s.set_pixel(2, 1, bytes([1, 2, 3, 4]))
    a = np.asarray(s.view())
    assert a[1, 2].tolist() == [1, 2, 3, 4]
    a[0, 1] = [9, 8, 7, 6]
    assert s.get_pixel(1, 0) == bytes([9, 8, 7, 6])
    src = sdlsurface.Surface(1, 1)
    src.fill(bytes([255] * 4))
    _rectmix.rectmix_max(src, None, s, sdlsurface.Rect(0, 1))
    assert a[1, 0].tolist() == [255] * 4
    assert s.tobytes()[12:16] == bytes(4)            # padding outside the view stays as it was


def test_view_keeps_the_pixels_alive_not_the_proxy():
    s = sdlsurface.Surface(2, 2)
    s.fill(bytes([7, 7, 7, 7]))
    alive = weakref.ref(s)
    v = s.view()
    a = np.asarray(v)
    del s
    gc.collect()
    assert alive() is None and v.surface is None
    assert (a == 7).all()
    a[0, 0] = 9
    assert a[0, 0].tolist() == [9] * 4


def test_view_of_a_surface_over_an_array_holds_the_array():
    base = np.zeros((2, 3, 4), np.uint8)
    alive = weakref.ref(base)
    a = np.asarray(sdlsurface.from_buffer(base).view())
    del base
    gc.collect()
    assert alive() is not None
    del a
    gc.collect()
    assert alive() is None


def test_array_cached_on_its_surface_makes_no_cycle():
    # s.pixels = numpy.asarray(s.view()) once held the surface through the view: a cycle
    # through an array, which the collector cannot see, kept every such surface for good.
    gone = []
    for _ in range(200):
        s = sdlsurface.Surface(64, 64)
        s.pixels = np.asarray(s.view())
        gone.append(weakref.ref(s))
        del s
    gc.collect()
    assert all(ref() is None for ref in gone)


def test_view_of_a_surface_over_an_array_reaches_the_array():
    base = np.zeros((2, 3, 4), np.uint8)
    a = np.asarray(sdlsurface.from_buffer(base).view())
    a[1, 2, 3] = 42
    assert base[1, 2, 3] == 42


def test_contiguous_surface_gives_flat_bytes_and_padded_one_refuses():
    s = sdlsurface.Surface(2, 2)
    s.fill(bytes([1, 2, 3, 4]))
    assert bytes(memoryview(s.view()).cast("B")) == s.tobytes()
    with pytest.raises(BufferError, match="rows are not contiguous"):
        np.frombuffer(sdlsurface.Surface(3, 2, 16).view(), np.uint8)


def test_memoryview_format_and_layout():
    m = memoryview(sdlsurface.Surface(3, 2, 16).view())
    assert (m.format, m.shape, m.strides, m.readonly) == ("B", (2, 3, 4), (16, 4, 1), False)


def test_surface_without_4_byte_pixels_has_no_view():
    with pytest.raises(ValueError, match="a pixel view serves 4-byte pixels only; this surface has 2-byte pixels"):
        sdlsurface.Surface(2, 2, depth=16).view()
