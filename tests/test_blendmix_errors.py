"""Every refusal of blendmix: the exception, a message that names the function and the argument,
and nothing changed (no pixel, no pygame surface left locked)."""
import os
import re

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402
from numpy.lib.stride_tricks import as_strided  # noqa: E402

import blendmix  # noqa: E402
from optional_peers import pygame, pygame_param  # noqa: E402
import sdlsurface  # noqa: E402
from blendmix import blit, blits, points  # noqa: E402

S = np.full((2, 2, 4), 9, np.uint8)  # a source that is fine


def readonly():
    a = np.zeros((2, 2, 4), np.uint8)
    a.flags.writeable = False
    return a


def released():
    m = memoryview(b"\1\2\3\4")
    m.release()
    return m


ACCEPTS = "must be a numpy array of shape \\(h, w, 4\\) uint8 or \\(h, w\\) of 4-byte integers"

# name: (call of (dst array, dst pygame surface), exception, message pattern)
CASES = {
    # Destinations and sources.
    "dst an int": (lambda d, p: blit(1, S), TypeError, "blit\\(\\): dst " + ACCEPTS + ".*not int"),
    "dst None": (lambda d, p: points(None, [(0, 0)], 1), TypeError, "points\\(\\): dst .*not NoneType"),
    "src a str": (lambda d, p: blit(d, "abcd"), TypeError, "blit\\(\\): src " + ACCEPTS + ".*not str"),
    "dst read-only": (lambda d, p: blits(readonly(), S, [(0, 0)]), ValueError,
                      "blits\\(\\): dst is read-only: a destination must be writable"),
    "dst bytes": (lambda d, p: blit(b"\0" * 16, S), ValueError, "dst is read-only"),
    "dst of 3-byte pixels": (lambda d, p: blit(np.zeros((2, 2, 3), np.uint8), S), ValueError,
                             "dst must hold pixels as \\(h, w, 4\\) bytes or \\(h, w\\) 4-byte "
                             "integers, not shape \\(2, 2, 3\\) of format 'B'"),
    "dst of 2-byte items": (lambda d, p: blit(np.zeros((2, 2, 4), np.uint16), S), ValueError,
                            "not shape \\(2, 2, 4\\) of format 'H'"),
    "dst float32": (lambda d, p: blit(np.zeros((2, 2), np.float32), S), ValueError, "format 'f'"),
    "dst int64": (lambda d, p: blit(np.zeros((2, 2), np.int64), S), ValueError, "format 'l'"),
    "dst 1-D": (lambda d, p: blit(bytearray(16), S), ValueError, "not shape \\(16,\\)"),
    "src 4-D": (lambda d, p: blit(d, np.zeros((1, 2, 2, 4), np.uint8)), ValueError,
                "src must hold pixels"),
    "dst pixels 8 bytes apart": (lambda d, p: blit(np.zeros((2, 4, 4), np.uint8)[:, ::2], S), ValueError,
                                 "dst must have its pixels 4 bytes apart, not 8"),
    "src bytes of a pixel apart": (lambda d, p: blit(d, np.zeros((2, 2, 8), np.uint8)[..., ::2]),
                                   ValueError, "src must have the 4 bytes of a pixel adjacent, not 2"),
    "dst rows reversed": (lambda d, p: blit(d[::-1], S), ValueError,
                          "dst must have its rows in increasing address order, not -8"),
    "src rows reversed": (lambda d, p: blit(d, S[::-1]), ValueError, "src must have its rows in"),
    "dst rows overlapping": (lambda d, p: blit(as_strided(d, (2, 2, 4), (4, 4, 1)), S), ValueError,
                             "dst has rows of 8 bytes that overlap: they lie only 4 bytes apart"),
    "pygame 8-bit": (lambda d, p: blit(p, pygame.Surface((2, 2), 0, 8)), ValueError,
                     "src is a pygame.Surface of 1-byte pixels, not 4: convert_alpha\\(\\) it first"),
    "pygame 16-bit dst": (lambda d, p: blit(pygame.Surface((2, 2), 0, 16), p), ValueError,
                          "dst is a pygame.Surface of 2-byte pixels"),
    "pygame 24-bit src": (lambda d, p: blit(p, pygame.Surface((2, 2), 0, 24)), ValueError,
                          "3-byte pixels"),
    "sdlsurface 16-bit": (lambda d, p: blit(d, sdlsurface.Surface(2, 2, 0, 16)), ValueError,
                          "src is an sdlsurface.Surface of 2-byte pixels, not 4"),
    # Positions and rectangles.
    "dest an int": (lambda d, p: blit(d, S, 5), TypeError,
                    "blit\\(\\): dest must be a pair of numbers \\(x, y\\), not int"),
    "dest of 3": (lambda d, p: blit(d, S, (1, 2, 3)), ValueError,
                  "dest must be a pair of numbers \\(x, y\\), not a sequence of 3 items"),
    "dest a str": (lambda d, p: blit(d, S, "ab"), TypeError, "dest must be a pair of numbers"),
    "dest None in it": (lambda d, p: blit(d, S, (0, None)), TypeError,
                        "dest y must be a number, not NoneType"),
    "dest complex": (lambda d, p: blit(d, S, (1j, 0)), TypeError, "dest x must be a number, not complex"),
    "dest numpy bool": (lambda d, p: blit(d, S, (np.bool_(True), 0)), TypeError,
                        "dest x must be a number, not numpy.bool"),
    "dest nan": (lambda d, p: blit(d, S, (0, float("nan"))), ValueError,
                 "blit\\(\\): dest y must be a finite number within 32 bits, not nan"),
    "dest numpy inf": (lambda d, p: blit(d, S, (np.float32("-inf"), 0)), ValueError,
                       "dest x must be a finite number within 32 bits, not np.float32\\(-inf\\)"),
    "dest float past int32": (lambda d, p: blit(d, S, (2.0**31, 0)), ValueError,
                              "dest x must be a finite number within 32 bits, not 2147483648.0"),
    "dest past int32": (lambda d, p: blit(d, S, (2**31, 0)), ValueError,
                        "dest x must lie between -2147483648 and 2147483647, not 2147483648"),
    "dest below int32": (lambda d, p: blit(d, S, (0, -(2**31) - 1)), ValueError, "dest y must lie"),
    "area of 3": (lambda d, p: blit(d, S, (0, 0), (0, 0, 1)), ValueError,
                  "area must be a rectangle \\(x, y, w, h\\) or \\(\\(x, y\\), \\(w, h\\)\\), or None, "
                  "not a sequence of 3 items"),
    "area negative width": (lambda d, p: blit(d, S, (0, 0), (0, 0, -1, 1)), ValueError,
                            "area width must lie between 0 and 2147483647, not -1"),
    "area height past int32": (lambda d, p: blit(d, S, (0, 0), (0, 0, 1, 2**31)), ValueError,
                               "area height must lie"),
    "area an int": (lambda d, p: blit(d, S, (0, 0), 4), TypeError, "area must be a rectangle"),
    "area pairs of 3": (lambda d, p: blit(d, S, (0, 0), ((0, 0, 0), (1, 1))), ValueError,
                        "area must be a rectangle .*, not a pair of sequences of 3 and 2 items"),
    "area float width negative": (lambda d, p: blit(d, S, (0, 0), pygame.FRect(0, 0, -1.5, 1)),
                                  ValueError, "area width must lie between 0 and 2147483647, not -1.5"),
    "area height inf": (lambda d, p: blit(d, S, (0, 0), ((0, 0), (1, float("inf")))), ValueError,
                        "area height must be a finite number within 32 bits, not inf"),
    "area a str in it": (lambda d, p: blit(d, S, (0, 0), (0, "0", 1, 1)), TypeError,
                         "area y must be a number, not str"),
    # Modes and alpha.
    "mode unknown": (lambda d, p: blit(d, S, mode="ad"), ValueError,
                     "blit\\(\\): mode must be one of "
                     + re.escape(", ".join(repr(m.name) for m in blendmix.Mode)) + ", not 'ad'"),
    "mode an int": (lambda d, p: blit(d, S, mode=0), TypeError,
                    "mode must be a blendmix.Mode or one of .*, not int"),
    "mode None": (lambda d, p: blits(d, S, [(0, 0)], mode=None), TypeError, "blits\\(\\): mode"),
    "point mode add_alpha": (lambda d, p: points(d, [(0, 0)], 1, mode="add_alpha"), ValueError,
                             "points\\(\\): mode 'add_alpha' has no pixel operation: points\\(\\) "
                             "takes 'add', 'subtract', 'multiply', 'min', 'max'"),
    "point Mode.add_alpha": (lambda d, p: points(d, [(0, 0)], 1, mode=blendmix.Mode.add_alpha),
                             ValueError, "Mode.add_alpha has no pixel operation"),
    "point mode unknown": (lambda d, p: points(d, [(0, 0)], 1, mode="add_alpha2"), ValueError,
                           "mode must be one of 'add', 'subtract'"),
    "alpha too large": (lambda d, p: blit(d, S, mode="add_alpha", alpha=256), ValueError,
                        "blit\\(\\): alpha must lie between 0 and 255, not 256"),
    "alpha negative": (lambda d, p: blits(d, S, [(0, 0)], mode="add_alpha", alpha=-1), ValueError,
                       "blits\\(\\): alpha must lie"),
    "alpha a str": (lambda d, p: blit(d, S, mode="add_alpha", alpha="1"), TypeError,
                    "alpha must be an int, not str"),
    "alpha for another mode": (lambda d, p: blit(d, S, mode="max", alpha=3), ValueError,
                               "alpha applies to modes 'add_alpha', 'add_alpha_255', 'over', 'premultiplied', 'over_pygame', 'premultiplied_pygame' and the modes with over=True only, not 'max'"),
    "add_alpha of an array": (lambda d, p: blit(p, S, mode="add_alpha"), ValueError,
                              "alpha is needed for mode 'add_alpha': src has no per-surface alpha"),
    # Threads.
    "threads 0": (lambda d, p: blit(d, S, threads=0), ValueError,
                  "blit\\(\\): threads must be an int from 1 up or 'auto', not 0"),
    "threads negative": (lambda d, p: blits(d, S, [(0, 0)], threads=-3), ValueError,
                         "blits\\(\\): threads must be an int from 1 up or 'auto', not -3"),
    "threads below int64": (lambda d, p: blit(d, S, threads=-(2**70)), ValueError, "threads must be"),
    "threads a bool": (lambda d, p: blit(d, S, threads=True), TypeError,
                       "threads must be an int from 1 up or 'auto', not bool"),
    "threads a numpy bool": (lambda d, p: blit(d, S, threads=np.bool_(True)), TypeError,
                             "threads must be an int from 1 up or 'auto', not numpy.bool"),
    "threads a float": (lambda d, p: blits(d, S, [(0, 0)], threads=2.0), TypeError,
                        "blits\\(\\): threads must be .*, not float"),
    "threads another str": (lambda d, p: blit(d, S, threads="all"), ValueError,
                            "threads must be an int from 1 up or 'auto', not 'all'"),
    "threads None": (lambda d, p: blit(d, S, threads=None), TypeError, "threads must be .*NoneType"),
    "threads a numpy 0": (lambda d, p: blit(d, S, threads=np.int64(0)), ValueError, "threads must be"),
    # The batch arguments.
    "positions an int": (lambda d, p: blits(d, S, 3), TypeError,
                         "positions must be an \\(N, 2\\) array of numbers or an iterable of pairs"),
    "positions (N, 3)": (lambda d, p: blits(d, S, np.zeros((2, 3), int)), ValueError,
                         "positions must be an \\(N, 2\\) array of numbers, not shape \\(2, 3\\)"),
    "positions complex": (lambda d, p: points(d, np.zeros((2, 2), complex), 1), TypeError,
                          "points\\(\\): points must hold integers or floats, not items of format 'Zd'"),
    "positions float16": (lambda d, p: points(d, np.zeros((2, 2), np.float16), 1), TypeError,
                          "not items of format 'e'"),
    "positions float nan": (lambda d, p: points(d, np.array([[0, 0], [0, 0], [1, np.nan]]), 1),
                            ValueError, "points\\(\\): points row 2: y must be a finite number "
                            "within 32 bits, not nan"),
    "positions float32 huge": (lambda d, p: blits(d, S, np.array([[-3e9, 0]], np.float32)), ValueError,
                               "positions row 0: x must be a finite number within 32 bits, not -3"),
    "areas float negative width": (lambda d, p: blits(d, S, [(0, 0)], np.array([[0, 0, -1.0, 1]])),
                                   ValueError, "areas row 0: width must lie between 0 and 2147483647, "
                                   "not -1.0"),
    "positions a str": (lambda d, p: blits(d, S, "ab"), TypeError, "positions must be an \\(N, 2\\)"),
    "positions row short": (lambda d, p: blits(d, S, [(0, 0), (1,)]), ValueError,
                            "positions row 1 must be a pair of numbers"),
    "positions row complex": (lambda d, p: blits(d, S, [(0, 0), (1, 0.5j)]), TypeError,
                              "positions row 1 y must be a number, not complex"),
    "positions row None": (lambda d, p: points(d, [(0, 0), None], 1), TypeError,
                           "points\\(\\): points row 1 must be a pair of numbers \\(x, y\\), not NoneType"),
    "positions row inf": (lambda d, p: blits(d, S, [(0, 0), (float("inf"), 0.5)]), ValueError,
                          "positions row 1 x must be a finite number within 32 bits, not inf"),
    "positions row huge": (lambda d, p: points(d, [(0, 0), pygame.Vector2(0, -1e10)], 1), ValueError,
                           "points row 1 y must be a finite number within 32 bits, not -10000000000.0"),
    "positions generator junk": (lambda d, p: blits(d, S, (x for x in [(0, 0), (1, 1), "ab"])),
                                 TypeError, "positions row 2 must be a pair of numbers"),
    "positions past int32": (lambda d, p: blits(d, S, np.array([[0, 0], [0, 2**31]])), ValueError,
                             "positions row 1: y must lie between -2147483648 and 2147483647, "
                             "not 2147483648"),
    "positions uint64 huge": (lambda d, p: points(d, np.array([[2**64 - 1, 0]], np.uint64), 1),
                              ValueError, "not 18446744073709551615"),
    "areas fewer": (lambda d, p: blits(d, S, [(0, 0), (1, 1)], [(0, 0, 1, 1)]), ValueError,
                    "blits\\(\\): areas has 1 rows for 2 positions: one area per position"),
    "areas negative height": (lambda d, p: blits(d, S, [(0, 0)], np.array([[0, 0, 1, -1]], np.int32)),
                              ValueError, "areas row 0: height must not be negative, not -1"),
    "areas negative, a list": (lambda d, p: blits(d, S, [(0, 0), (0, 0)], [(0, 0, 1, 1), (0, 0, -2, 1)]),
                               ValueError, "areas row 1 width must lie between 0 and"),
    "colours too large": (lambda d, p: points(d, [(0, 0)], 2**32), ValueError,
                          "points\\(\\): colours must lie between -2147483648 and 4294967295, "
                          "not 4294967296"),
    "colours too negative": (lambda d, p: points(d, [(0, 0)], -(2**31) - 1), ValueError,
                             "colours must lie"),
    "colours of 3 bytes": (lambda d, p: points(d, [(0, 0)], (1, 2, 3)), ValueError,
                           "colours must be an int or 4 bytes in address order, not a sequence of 3"),
    "colours byte past 255": (lambda d, p: points(d, [(0, 0)], (1, 2, 3, 256)), ValueError,
                              "colours byte 3 must lie between 0 and 255, not 256"),
    "colours a numpy bool": (lambda d, p: points(d, [(0, 0)], np.bool_(True)), TypeError,
                             "colours must be an int"),
    "colours a str": (lambda d, p: points(d, [(0, 0)], "red"), TypeError, "colours must be an int"),
    "colours float": (lambda d, p: points(d, [(0, 0)], np.zeros(1)), TypeError,
                      "colours must be an int, 4 bytes, .*not items of format 'd'"),
    "colours fewer": (lambda d, p: points(d, [(0, 0)] * 3, np.zeros(2, np.uint32)), ValueError,
                      "colours has 2 colours for 3 points: give one, or one per point"),
    "colours (N, 3)": (lambda d, p: points(d, [(0, 0)], np.zeros((1, 3), np.uint8)), ValueError,
                       "not shape \\(1, 3\\)"),
    "colours int64 past 32 bits": (lambda d, p: points(d, [(0, 0)], np.array([2**32])), ValueError,
                                   "colours row 0 must lie between -2147483648 and 4294967295"),
    "colours bytes of 8": (lambda d, p: points(d, [(0, 0)] * 8, bytes(8)), ValueError,
                           "points\\(\\): colours as bytes must be one colour's 4 bytes, not 8: "
                           "per-point colours are a sequence of colours or an \\(N,\\) integer array"),
    "colours bytearray of 3": (lambda d, p: points(d, [(0, 0)] * 3, bytearray(3)), ValueError,
                               "colours as bytearray must be one colour's 4 bytes, not 3"),
    "colours int16 fewer": (lambda d, p: points(d, [(0, 0)] * 3, np.zeros(2, np.int16)), ValueError,
                            "colours has 2 colours for 3 points"),
    "colours of bools": (lambda d, p: points(d, [(0, 0)] * 2, np.zeros(2, bool)), TypeError,
                         "colours must be an int, 4 bytes, an \\(N,\\) integer array or an \\(N, 4\\) "
                         "array of bytes, not items of format '\\?'"),
    "colours row wrong": (lambda d, p: points(d, [(0, 0)] * 2, [(1, 2, 3, 4), (1, 2)]), ValueError,
                          "colours row 1 must be an int or 4 bytes"),
    "colours row of 5 bytes": (lambda d, p: points(d, [(0, 0)] * 2, (b"\1\2\3\4", bytearray(5))),
                               ValueError, "colours row 1 must be an int or 4 bytes in address order "
                               "\\(on a surface \\(r, g, b\\) or \\(r, g, b, a\\)\\), not 5 bytes"),
    "colours row of 3 bytes on an array": (lambda d, p: points(d, [(0, 0)] * 2, [b"\1\2\3\4", b"\1\2\3"]),
                                           ValueError, "colours row 1 must be an int or 4 bytes in address "
                                           "order, not 3 items: \\(r, g, b\\) needs a surface's pixel format"),
    "colours row of signed bytes": (lambda d, p: points(d, [(0, 0)], [memoryview(b"\1\2\3\xff").cast("b")]),
                                    ValueError, "colours row 0 byte 3 must lie between 0 and 255, not -1"),
    "colours row a released memoryview": (lambda d, p: points(d, [(0, 0)], [released()]), ValueError,
                                          "released memoryview"),
    # What the binding itself refuses.
    "keyword unknown": (lambda d, p: blit(d, S, colour=1), TypeError, "incompatible function arguments"),
    "mode given by position": (lambda d, p: blit(d, S, (0, 0), None, "add"), TypeError,
                               "incompatible function arguments"),
    "positions missing": (lambda d, p: blits(d, S), TypeError,
                          r"blits\(\): positions is missing: blits\(dst, src, positions\)"),
    "colours missing": (lambda d, p: points(d, [(0, 0)]), TypeError,
                        "incompatible function arguments"),
}


# The cases that call with the pygame surface or make pygame objects.
PYGAME_CASES = {"pygame 8-bit", "pygame 16-bit dst", "pygame 24-bit src", "area float width negative",
                "add_alpha of an array", "positions row huge"}


@pytest.mark.parametrize("call,error,message", [
    pygame_param(*case, id=name) if name in PYGAME_CASES else pytest.param(*case, id=name)
    for name, case in CASES.items()])
def test_refused_without_a_change(call, error, message):
    d = np.arange(16, dtype=np.uint8).reshape(2, 2, 4)
    p = None
    if pygame is not None:
        p = pygame.Surface((2, 2), pygame.SRCALPHA, 32)
        p.fill((1, 2, 3, 4))
        before = pygame.image.tobytes(p, "RGBA")
    with pytest.raises(error, match=message):
        call(d, p)
    assert (d == np.arange(16).reshape(2, 2, 4)).all()
    if p is not None:
        assert not p.get_locked() and pygame.image.tobytes(p, "RGBA") == before


def test_refused_batches_draw_none_of_their_items():
    """The last item's fault is found before the first item is drawn."""
    d = np.zeros((4, 4, 4), np.uint8)
    with pytest.raises(ValueError):
        blits(d, S, [(0, 0)] * 5 + [(2**40, 0)])
    with pytest.raises(ValueError):
        points(d, [(0, 0)] * 5, [1, 2, 3, 4, 5 << 40])
    with pytest.raises(ValueError):
        points(d, [(0, 0)] * 2, [(1, 1, 1, 1), (1, 1, 1, 300)])
    assert not d.any()
