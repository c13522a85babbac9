"""blendmix on pygame-ce surfaces the pygame way: colours through the destination's format,
channel orders checked, the changed rectangles of blits, and plain surfaces read through their
C-level fields giving exactly what the get_view() route gives (display, subsurfaces, clips,
self-blits), with no lock left behind."""
import os
import subprocess
import sys
import textwrap

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

pygame = pytest.importorskip("pygame", reason="pygame-ce is not installed")

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402

LIMIT = 120


@pytest.fixture(scope="module")
def screen():
    pygame.display.init()
    s = pygame.display.set_mode((40, 30), 0, 32)
    yield s
    pygame.display.quit()


def bgra(size=(6, 5)):
    """A surface of the usual SRCALPHA format: B, G, R, A in memory."""
    return pygame.Surface(size, pygame.SRCALPHA, 32)


def rgba(size=(6, 5)):
    """A surface as an unconverted RGBA image loads: R, G, B, A in memory."""
    return pygame.image.frombytes(bytes(4 * size[0] * size[1]), size, "RGBA")


SURFACES = {"B, G, R, A": bgra, "R, G, B, A": rgba}

# name: (colour as given, (r, g, b, a) it stands for; a None: a surface without alpha keeps 0)
COLOURS = {
    "pygame.Color": (pygame.Color(200, 10, 3, 40), (200, 10, 3, 40)),
    "(r, g, b)": ((200, 10, 3), (200, 10, 3, 255)),
    "[r, g, b, a]": ([200, 10, 3, 40], (200, 10, 3, 40)),
    "numpy ints": ((np.uint8(200), np.int64(10), 3), (200, 10, 3, 255)),
    "4 bytes": (b"\xc8\x0a\x03\x28", (200, 10, 3, 40)),
    "bytearray": (bytearray(b"\xc8\x0a\x03\x28"), (200, 10, 3, 40)),
    "memoryview": (memoryview(b"\xc8\x0a\x03\x28"), (200, 10, 3, 40)),
    "uint8 array of 4": (np.array([200, 10, 3, 40], np.uint8), (200, 10, 3, 40)),
}


def read(surface, xy):
    return tuple(surface.get_at(xy))


@pytest.mark.parametrize("colour,want", COLOURS.values(), ids=COLOURS.keys())
@pytest.mark.parametrize("make", SURFACES.values(), ids=SURFACES.keys())
def test_a_colour_lands_in_its_channel(make, colour, want):
    """A colour is mapped as dst.map_rgb maps it, whatever the surface's byte order."""
    s = make()
    s.fill((0, 0, 0, 0))
    assert blendmix.points(s, [(1, 1), (4, 3)], colour) == 2
    assert read(s, (1, 1)) == read(s, (4, 3)) == want
    assert read(s, (0, 0)) == (0, 0, 0, 0)


@pytest.mark.parametrize("colour,want", COLOURS.values(), ids=COLOURS.keys())
def test_a_colour_on_the_display(screen, colour, want):
    """The display has no alpha mask (B, G, R, X): the colour's channels land, its padding byte
    stays as it was."""
    screen.fill((0, 0, 0))
    blendmix.points(screen, [(2, 2)], colour)
    assert read(screen, (2, 2))[:3] == want[:3]
    assert blendmix.points(screen, [(3, 3)], screen.map_rgb(want)) == 1
    assert read(screen, (3, 3))[:3] == want[:3]


@pytest.mark.parametrize("make", SURFACES.values(), ids=SURFACES.keys())
def test_per_point_colours_on_surfaces(make):
    """Sequences of colours (sequences, ints or bytes) and (N, 3) / (N, 4) byte arrays are
    (r, g, b[, a]) rows; an int array is pixel values, as map_rgb gives them."""
    s = make()
    want = [(200, 10, 3, 255), (1, 2, 3, 4), (9, 8, 7, 255)]
    forms = [
        [(200, 10, 3), pygame.Color(1, 2, 3, 4), [9, 8, 7]],
        [(200, 10, 3), s.map_rgb((1, 2, 3, 4)), [9, 8, 7]],
        np.array([s.map_rgb(c) for c in want], np.int64),
        [b"\xc8\x0a\x03", bytearray(b"\x01\x02\x03\x04"), memoryview(b"\x09\x08\x07")],
        (bytes([200, 10, 3, 255]), s.map_rgb((1, 2, 3, 4)), [9, 8, 7]),
    ]
    for colours in forms:
        s.fill((0, 0, 0, 0))
        assert blendmix.points(s, [(0, 0), (1, 0), (2, 0)], colours) == 3
        assert [read(s, (i, 0)) for i in range(3)] == want
    s.fill((0, 0, 0, 0))
    blendmix.points(s, [(0, 0), (1, 0)], np.array([[200, 10, 3], [1, 2, 3]], np.uint8))
    assert [read(s, (i, 0)) for i in range(2)] == [(200, 10, 3, 255), (1, 2, 3, 255)]
    blendmix.points(s, [(2, 0)], np.array([[1, 2, 3, 4]], np.uint8))
    assert read(s, (2, 0)) == (1, 2, 3, 4)


def surface_bytes(s):
    return s.tobytes() if isinstance(s, sdlsurface.Surface) else s.get_buffer().raw


@pytest.mark.parametrize("dtype", [np.int8, np.uint8, np.int16, np.uint16, ">i2", ">u2", np.int32,
                                   np.uint32, np.int64, ">u8"], ids=str)
@pytest.mark.parametrize("make", [bgra, rgba, lambda: sdlsurface.Surface(4, 2)],
                         ids=["B, G, R, A", "R, G, B, A", "sdlsurface"])
def test_integer_arrays_of_every_width_are_pixel_values(make, dtype):
    """An (N,) array of any integer width on a surface is N pixel values, as the same ints
    one at a time are: contiguous, strided and at either end of its range."""
    info = np.iinfo(dtype)
    values = [max(int(info.min), -(2**31)), 1, min(int(info.max), 2**32 - 1)]  # 3: no 4 bytes
    pts = [(0, 0), (3, 1), (1, 0)]
    want = make()
    for p, v in zip(pts, values):
        blendmix.points(want, [p], v)
    a = np.array(values, dtype)
    for colours in (a, np.repeat(a, 2)[::2]):
        s = make()
        assert blendmix.points(s, pts, colours) == 3
        assert surface_bytes(s) == surface_bytes(want)


def test_colours_on_arrays_stay_bytes_in_address_order():
    a = np.zeros((2, 3, 4), np.uint8)
    blendmix.points(a, [(0, 0)], pygame.Color(1, 2, 3, 4))
    blendmix.points(a, [(1, 0)], np.array([[5, 6, 7, 8]], np.uint8))
    blendmix.points(a, [(2, 0)], 0x0C0B0A09)
    assert a[0].tolist() == [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]]
    for three in ((1, 2, 3), [(1, 2, 3)], np.zeros((1, 3), np.uint8)):
        with pytest.raises(ValueError, match="surface's pixel format"):
            blendmix.points(a, [(0, 0)], three)
    assert a[1].sum() == 0


@pytest.mark.parametrize("colours", [
    (200, 10, 3, 40), b"\xc8\x0a\x03\x28", [(200, 10, 3, 40)] * 3,
    [b"\xc8\x0a\x03\x28", bytearray(b"\xc8\x0a\x03\x28"), memoryview(b"\xc8\x0a\x03\x28")],
], ids=["a tuple", "bytes", "tuples", "bytes-likes"])
def test_colours_on_an_sdlsurface_follow_its_format(colours):
    s = sdlsurface.Surface(3, 1)
    blendmix.points(s, [(0, 0), (1, 0), (2, 0)], colours)
    # Its format is B, G, R, A in memory, as pygame's SRCALPHA surfaces.
    assert [list(s.get_pixel(x, 0)) for x in range(3)] == [[3, 10, 200, 40]] * 3


@pytest.mark.parametrize("call", [
    lambda d, s: blendmix.blit(d, s),
    lambda d, s: blendmix.blits(d, s, [(0, 0), (1, 1)]),
], ids=["blit", "blits"])
def test_channel_orders_that_differ_are_refused(call, screen):
    """An unconverted R, G, B, A image onto a B, G, R surface would swap red and blue."""
    for dst in (screen, bgra()):
        dst.fill((1, 2, 3))
        before = pygame.image.tobytes(dst, "RGBA")
        with pytest.raises(ValueError, match=r"\(\): src holds its colour channels in the order "
                                             r"R, G, B, A in memory, dst in the order B, G, R, "
                                             r"[XA].*convert\(\) or convert_alpha\(\)"):
            call(dst, rgba())
        assert pygame.image.tobytes(dst, "RGBA") == before
        assert not dst.get_locked()
    # What convert_alpha() makes of it blends; alpha may be missing on either side.
    call(screen, rgba().convert_alpha())
    call(bgra(), screen)
    call(screen, bgra())
    # Arrays have no order to check.
    call(rgba(), np.zeros((2, 2, 4), np.uint8))


def test_blits_changed_is_what_blit_returns():
    rng = np.random.default_rng(5)
    dst_a, dst_b = bgra((50, 40)), bgra((50, 40))
    dst_a.set_clip((3, 2, 40, 30))
    dst_b.set_clip((3, 2, 40, 30))
    src = bgra((9, 7))
    src.fill((10, 20, 30, 40))
    positions = [tuple(int(v) for v in rng.integers(-12, 55, 2)) for _ in range(60)]
    areas = [tuple(int(v) for v in rng.integers(-3, 10, 4)) for _ in range(60)]
    areas = [(x, y, abs(w), abs(h)) for x, y, w, h in areas]
    one_by_one = [blendmix.blit(dst_a, src, p, a) for p, a in zip(positions, areas)]
    assert blendmix.blits(dst_b, src, positions, areas, changed=True) == one_by_one
    assert pygame.image.tobytes(dst_a, "RGBA") == pygame.image.tobytes(dst_b, "RGBA")
    assert blendmix.blits(dst_b, src, positions) is None
    assert blendmix.blits(dst_b, src, [], changed=True) == []
    with pytest.raises(TypeError, match=r"blits\(\): changed must be True or False, not int"):
        blendmix.blits(dst_b, src, positions, changed=1)


# Random blits, blits, points and fills over plain surfaces, subsurfaces, the display and a
# subsurface of it, with clips and self-blits; prints a digest of every result and byte.
ROUTE_CHILD = textwrap.dedent("""
    import hashlib, os, sys
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    import numpy as np, pygame, blendmix
    import blendmix._blendmix as core
    if sys.argv[1] == "fallback":
        core._pygame_route(True)
    assert core._pygame_route() == (sys.argv[1] == "direct")
    rng = np.random.default_rng(11)
    screen = pygame.display.set_mode((61, 47), 0, 32)
    base = pygame.Surface((53, 41), pygame.SRCALPHA, 32)
    targets = [screen, base, screen.subsurface((5, 4, 30, 20)), base.subsurface((7, 3, 40, 31))]
    sources = targets + [pygame.Surface((9, 8), pygame.SRCALPHA, 32)]
    for s in sources:
        pygame.surfarray.pixels3d(s)[...] = rng.integers(0, 256, (s.get_width(), s.get_height(), 3))
    h = hashlib.sha256()
    modes = ["add", "subtract", "multiply", "min", "max"]
    for i in range(400):
        d = targets[int(rng.integers(len(targets)))]
        s = sources[int(rng.integers(len(sources)))]
        d.set_clip(tuple(int(v) for v in rng.integers(-5, 40, 4)) if rng.integers(2) else None)
        mode = modes[int(rng.integers(len(modes)))]
        dest = tuple(int(v) for v in rng.integers(-10, 50, 2))
        dest = [dest, pygame.Rect(*dest, 3, 3), pygame.FRect(dest[0] - 0.5, dest[1] + 0.7, 1, 1)][i % 3]
        area = tuple(int(v) for v in rng.integers(-3, 30, 4)) if rng.integers(2) else None
        if area:
            area = (area[0], area[1], abs(area[2]), abs(area[3]))
            area = [area, pygame.Rect(area), pygame.FRect(area)][i % 3]
        h.update(repr(blendmix.blit(d, s, dest, area, mode=mode)).encode())
        pts = rng.integers(-5, 60, (30, 2))
        colour = int(rng.integers(0, 2**32))
        colour = [colour, pygame.Color(colour)][i % 2]  # a Color read from its object, or its buffer
        h.update(repr(blendmix.points(d, pts, colour, mode=mode)).encode())
        h.update(repr(blendmix.fill(d, pygame.Color(colour), area, mode=mode)).encode())
        blendmix.blits(d, s, rng.integers(-10, 50, (5, 2)), mode=mode, threads=int(rng.integers(1, 4)))
        s2 = targets[int(rng.integers(len(targets)))]
        blendmix.blit(s2, s2, (1, 1), mode="add", alpha=None)
    for s in sources:
        assert not s.get_locked() and not s.get_locks(), s
        h.update(pygame.image.tobytes(s, "RGBA"))
    print(h.hexdigest())
""")


def route_digest(route):
    r = subprocess.run([sys.executable, "-c", ROUTE_CHILD, route], capture_output=True,
                       text=True, timeout=LIMIT)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def test_the_direct_route_gives_the_bytes_of_get_view():
    """The C-level fields against pygame's own view of the same surfaces (and Rects, FRects
    against their Python interface), the fallback forced as a failed check forces it."""
    assert route_digest("direct") == route_digest("fallback")


def test_subclasses_take_the_get_view_route_with_the_same_bytes():
    class Sprite(pygame.Surface):
        pass

    plain, sub = bgra((20, 10)), Sprite((20, 10), pygame.SRCALPHA, 32)
    src = bgra((7, 5))
    src.fill((5, 100, 200, 250))
    for d in (plain, sub):
        d.fill((100, 100, 100, 100))
        d.set_clip((2, 1, 15, 7))
        assert blendmix.blit(d, src, (-1, 3), mode="subtract") == (2, 3, 4, 5)
        blendmix.points(d, [(3, 3), (19, 9)], (9, 9, 9))
        assert not d.get_locked()
    assert pygame.image.tobytes(plain, "RGBA") == pygame.image.tobytes(sub, "RGBA")


def test_a_clip_that_misses_the_surface_blends_nothing():
    """SDL 2 keeps such a clip with a negative size, and get_clip() reports it so; the
    get_view() route refused it as a negative height before."""
    class Sprite(pygame.Surface):
        pass

    for d in (bgra((20, 10)), Sprite((20, 10), pygame.SRCALPHA, 32)):
        d.set_clip((30, 30, 5, 5))
        assert d.get_clip().w < 0
        before = pygame.image.tobytes(d, "RGBA")
        assert blendmix.blit(d, np.full((4, 4, 4), 9, np.uint8), (1, 1))[2:] == (0, 0)
        assert blendmix.points(d, [(1, 1), (32, 32)], 5) == 0
        assert pygame.image.tobytes(d, "RGBA") == before
