"""Positions and rectangles in the forms game code holds them (floats, numpy scalars, Vector2,
Rect, FRect, float arrays, generators) land where pygame-ce's own Surface.blit puts the same
float values, byte for byte, into pygame surfaces and numpy arrays alike."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

pygame = pytest.importorskip("pygame", reason="pygame-ce is not installed")

import blendmix  # noqa: E402

ADD = pygame.BLEND_RGBA_ADD
W, H = 9, 7

# Around zero (where truncation and flooring part), just under integers, and plain ones.
VALUES = [0.0, 3.0, 3.5, 2.999999, 1e-300, -1e-300, -0.5, -0.999, -1.0, -1.5, -2.5, -3.999999,
          5.75, 8.5, -6.25]


def pygame_surface(w, h, seed):
    s = pygame.Surface((w, h), pygame.SRCALPHA, 32)
    a = np.random.default_rng(seed).integers(0, 120, (w, h, 4), np.uint8)
    pygame.surfarray.pixels3d(s)[:] = a[..., :3]
    pygame.surfarray.pixels_alpha(s)[:] = a[..., 3]
    return s


SRC = pygame_surface(5, 4, 1)
BASE = pygame_surface(W, H, 2)


def memory(s):
    """A pygame surface's pixels as an (h, w, 4) array in memory order (a copy)."""
    rows = np.frombuffer(s.get_buffer().raw, np.uint8).reshape(s.get_height(), s.get_pitch())
    return rows[:, : 4 * s.get_width()].reshape(s.get_height(), s.get_width(), 4).copy()


def reference(calls):
    """BASE after pygame's own blits of SRC: [(dest, area)] with float dest and FRect area."""
    d = BASE.copy()
    for dest, area in calls:
        d.blit(SRC, dest, area, special_flags=ADD)
    return memory(d)


def ours(kind, call):
    """BASE (as a pygame surface or a numpy array) after call(dst, src) with blendmix."""
    if kind == "pygame":
        d = BASE.copy()
        call(d, SRC)
        return memory(d)
    d = memory(BASE)
    call(d, memory(SRC))
    return d


# The same point (x, y) in every form pygame's blit takes it, and numpy's scalars and arrays.
POSITION_FORMS = {
    "floats": lambda x, y: (x, y),
    "list": lambda x, y: [x, y],
    "Vector2": lambda x, y: pygame.Vector2(x, y),
    "FRect": lambda x, y: pygame.FRect(x, y, 30, 30),
    "float 4-tuple": lambda x, y: (x, y, -1.0, 2.5),
    "numpy float64": lambda x, y: (np.float64(x), np.float64(y)),
    "numpy float32": lambda x, y: (np.float32(x), np.float32(y)),
    "float array": lambda x, y: np.array([x, y]),
    "float and int": lambda x, y: (x, int(y)),
}


def as_double(form, x, y):
    """What the form holds as float64 (float32 rounds 2.999999 its own way)."""
    p = form(x, y)
    return float(p[0]), float(p[1])


@pytest.mark.parametrize("kind", ["pygame", "numpy"])
@pytest.mark.parametrize("form", POSITION_FORMS.values(), ids=POSITION_FORMS.keys())
def test_blit_lands_where_pygame_puts_the_same_floats(form, kind):
    for x in VALUES:
        for y in VALUES[::-1]:
            want = reference([(as_double(form, x, y), None)])
            got = ours(kind, lambda d, s: blendmix.blit(d, s, form(x, y)))
            assert np.array_equal(got, want), (x, y)


def test_blit_returns_pygames_rectangle():
    """The rectangle changed; where nothing is, pygame keeps a corner that blendmix does not."""
    for x in VALUES:
        for y in VALUES:
            want = BASE.copy().blit(SRC, (x, y), special_flags=ADD)
            got = blendmix.blit(BASE.copy(), SRC, pygame.Vector2(x, y))
            assert got == tuple(want) if want.w and want.h else got[2] * got[3] == 0, (x, y)


# Areas: FRects of fractional corners and sizes (negative corners included), each given to
# pygame as the FRect and to blendmix in every form.
FRECTS = [(0.5, 0.7, 1.6, 1.6), (1.9, 1.9, 2.9, 2.9), (-0.5, -0.5, 3.5, 3.5),
          (-1.5, -1.5, 3.5, 3.5), (0.0, 0.0, -0.5, 2.0), (0.0, 0.0, 2.999999, 2.0),
          (2.2, -2.7, 9.9, 9.9)]
AREA_FORMS = {
    "FRect": lambda r: pygame.FRect(r),
    "float tuple": lambda r: tuple(r),
    "corner and size": lambda r: ((r[0], r[1]), (r[2], r[3])),
    "Vector2 pairs": lambda r: (pygame.Vector2(r[0], r[1]), pygame.Vector2(r[2], r[3])),
    "float array": lambda r: np.array(r),
    "numpy float32": lambda r: tuple(np.float32(v) for v in r),
}


@pytest.mark.parametrize("kind", ["pygame", "numpy"])
@pytest.mark.parametrize("form", AREA_FORMS.values(), ids=AREA_FORMS.keys())
def test_blit_area_as_pygame_takes_an_frect(form, kind):
    for r in FRECTS:
        for dest in [(1.5, 2.25), (-1.5, 0.0)]:
            want = reference([(dest, tuple(np.ravel(form(r)).astype(float)))])
            got = ours(kind, lambda d, s: blendmix.blit(d, s, dest, form(r)))
            assert np.array_equal(got, want), (r, dest)


def scattered(n, seed):
    """n float positions over and around BASE."""
    return [tuple(float(v) for v in row)
            for row in np.random.default_rng(seed).uniform(-6, 11, (n, 2)).round(3)]


POSITIONS = scattered(40, 3) + [(x, -x) for x in VALUES]

# The same positions as each form of positions= (and points=) takes them.
MANY_FORMS = {
    "list of tuples": lambda ps: list(ps),
    "list of Vector2": lambda ps: [pygame.Vector2(p) for p in ps],
    "list of FRects": lambda ps: [pygame.FRect(p, (2, 2)) for p in ps],
    "tuple of lists": lambda ps: tuple(list(p) for p in ps),
    "generator": lambda ps: (p for p in ps),
    "map": lambda ps: map(pygame.Vector2, ps),
    "float64 array": lambda ps: np.array(ps),
    "float32 array": lambda ps: np.array(ps, np.float32),
    "strided float array": lambda ps: np.array(ps)[:, ::-1].copy()[:, ::-1],
    "big-endian float array": lambda ps: np.array(ps, ">f8"),
}


def doubles(form, ps):
    """The positions as the form holds them, as float64 (float32 rounds them)."""
    return [tuple(float(v) for v in p) for p in np.array(ps, np.float32)] \
        if form is MANY_FORMS["float32 array"] else ps


@pytest.mark.parametrize("kind", ["pygame", "numpy"])
@pytest.mark.parametrize("form", MANY_FORMS.values(), ids=MANY_FORMS.keys())
def test_blits_land_where_pygame_puts_each(form, kind):
    want = reference([(p, None) for p in doubles(form, POSITIONS)])
    got = ours(kind, lambda d, s: blendmix.blits(d, s, form(POSITIONS)))
    assert np.array_equal(got, want)


AREAS_FORMS = {
    "list of FRects": lambda rs: [pygame.FRect(r) for r in rs],
    "list of corner and size": lambda rs: [((r[0], r[1]), (r[2], r[3])) for r in rs],
    "generator of tuples": lambda rs: (tuple(r) for r in rs),
    "float64 array": lambda rs: np.array(rs),
    "list of Rects": lambda rs: [pygame.Rect(int(r[0]), int(r[1]), int(r[2]), int(r[3])) for r in rs],
}


@pytest.mark.parametrize("form", AREAS_FORMS.values(), ids=AREAS_FORMS.keys())
def test_blits_areas_as_pygame_takes_frects(form):
    rng = np.random.default_rng(4)
    rects = [tuple(float(v) for v in r) for r in
             np.column_stack([rng.uniform(-2, 5, (40, 2)), rng.uniform(0, 5, (40, 2))]).round(2)]
    positions = scattered(40, 5)
    want = reference(zip(positions, (pygame.FRect(r) for r in rects)))
    got = ours("numpy", lambda d, s: blendmix.blits(d, s, positions, form(rects)))
    assert np.array_equal(got, want)


@pytest.mark.parametrize("form", MANY_FORMS.values(), ids=MANY_FORMS.keys())
def test_points_hit_the_pixels_pygame_blits_a_pixel_to(form):
    colour = (7, 11, 13, 17)
    dot = pygame.Surface((1, 1), pygame.SRCALPHA, 32)
    dot.fill(colour)
    want = BASE.copy()
    hits = sum(want.blit(dot, p, special_flags=ADD).w for p in doubles(form, POSITIONS))
    for d in (BASE.copy(), memory(BASE)):
        # colour as an int whose bytes in memory order are dot's.
        assert blendmix.points(d, form(POSITIONS), int.from_bytes(memory(dot).tobytes(), "little")) == hits
        assert np.array_equal(d if isinstance(d, np.ndarray) else memory(d), memory(want))


# The one rule on every path: truncated toward zero, then within 32 bits.
EDGES = [(2147483647.9, 2147483647), (-2147483648.9, -2147483648), (-0.9, 0), (0.9, 0)]
PAST = [2147483648.0, -2147483649.0, 1e300, float("inf"), float("-inf"), float("nan")]
PATHS = {
    "blit dest": lambda v: blendmix.blit(np.zeros((2, 2, 4), np.uint8), np.zeros((1, 1, 4), np.uint8), (0, v)),
    "blit area": lambda v: blendmix.blit(np.zeros((2, 2, 4), np.uint8), np.zeros((1, 1, 4), np.uint8),
                                         (0, 0), (v, 0, 1, 1)),
    "positions tuple": lambda v: blendmix.blits(np.zeros((2, 2, 4), np.uint8), np.zeros((1, 1, 4), np.uint8),
                                                [(0, 0), (0, v)]),
    "positions Vector2": lambda v: blendmix.points(np.zeros((2, 2, 4), np.uint8), [pygame.Vector2(0, v)], 1),
    "positions numpy float32": lambda v: blendmix.points(np.zeros((2, 2, 4), np.uint8),
                                                         [(np.float32(0), np.float64(v))], 1),
    "positions float64 array": lambda v: blendmix.points(np.zeros((2, 2, 4), np.uint8),
                                                         np.array([[0, 0], [0, v]]), 1),
    "areas tuple": lambda v: blendmix.blits(np.zeros((2, 2, 4), np.uint8), np.zeros((1, 1, 4), np.uint8),
                                            [(0, 0)], [(v, 0, 1.0, 1)]),
    "areas float64 array": lambda v: blendmix.blits(np.zeros((2, 2, 4), np.uint8),
                                                    np.zeros((1, 1, 4), np.uint8), [(0, 0)],
                                                    np.array([[0, v, 1, 1]])),
}


@pytest.mark.parametrize("path", PATHS.values(), ids=PATHS.keys())
def test_values_past_32_bits_or_not_finite_are_refused_on_every_path(path):
    for v, _ in EDGES:
        path(v)
    for v in PAST:
        with pytest.raises(ValueError, match="must be a finite number within 32 bits, not"):
            path(v)


# Paths that read each coordinate as a Python object.
OBJECT_PATHS = {name: PATHS[name] for name in ["blit dest", "blit area", "positions tuple", "areas tuple"]}


@pytest.mark.parametrize("path", OBJECT_PATHS.values(), ids=OBJECT_PATHS.keys())
def test_non_numbers_are_refused_on_every_path(path):
    for v in ["1", b"1", None, 1j, np.bool_(True), np.array([1.5])]:
        with pytest.raises(TypeError, match="must be a number, not"):
            path(v)


def test_edges_truncate_to_the_int32_ends():
    """Where an edge lands: the sprite's pixel shows at the far end of a view only if the
    coordinate truncated to that end (a source that reaches back from there)."""
    d = np.zeros((1, 1, 4), np.uint8)
    wide = np.zeros((1, 1, 4), np.uint8)
    for v, want in EDGES:
        assert blendmix.blit(d, wide, (v, 0)) == blendmix.blit(d, wide, (want, 0)), v
        assert blendmix.blit(d, np.ones((1, 2, 4), np.uint8), (0, 0), ((v, 0), (2, 1))) == \
            blendmix.blit(d, np.ones((1, 2, 4), np.uint8), (0, 0), ((want, 0), (2, 1)))


@pytest.mark.parametrize("width,refused", [(-0.5, False), (-0.999, False), (-1.0, True), (-1.5, True)])
def test_area_widths_truncate_before_the_sign_is_checked(width, refused):
    """-0.5 is an empty width as pygame takes it; -1.5 is negative, on every path alike."""
    d = np.zeros((2, 2, 4), np.uint8)
    s = np.ones((1, 1, 4), np.uint8)
    calls = [lambda: blendmix.blit(d, s, (0, 0), pygame.FRect(0, 0, width, 1)),
             lambda: blendmix.blits(d, s, [(0, 0)], [(0, 0, width, 1)]),
             lambda: blendmix.blits(d, s, [(0, 0)], [(0, 0, 1, np.float32(width))]),
             lambda: blendmix.blits(d, s, [(0, 0)], np.array([[0, 0, width, 1]]))]
    for call in calls:
        if refused:
            with pytest.raises(ValueError, match="must lie between 0 and 2147483647"):
                call()
        else:
            call()
    assert not d.any()


class Boom(Exception):
    pass


def test_a_generator_is_read_once_and_its_exceptions_pass_unchanged():
    d = np.zeros((4, 4, 4), np.uint8)
    s = np.ones((1, 1, 4), np.uint8)
    gen = (p for p in [(0, 0), (1.5, 1.5)])
    blendmix.blits(d, s, gen)
    assert next(gen, None) is None and d[..., 0].sum() == 2

    raised = TypeError("from inside the generator")

    def failing(error):
        yield (2, 2)
        raise error

    for error in (Boom(), raised):
        before = d.copy()
        for call in (lambda: blendmix.blits(d, s, failing(error)),
                     lambda: blendmix.blits(d, s, [(0, 0)], failing(error)),
                     lambda: blendmix.points(d, failing(error), 1)):
            with pytest.raises(type(error)) as caught:
                call()
            assert caught.value is error
        assert np.array_equal(d, before)


def test_iterables_that_are_no_positions_are_refused_by_row():
    d = np.zeros((2, 2, 4), np.uint8)
    s = np.ones((1, 1, 4), np.uint8)
    with pytest.raises(TypeError, match=r"blits\(\): positions row 1 must be a pair of numbers"):
        blendmix.blits(d, s, iter([(0, 0), 5]))
    with pytest.raises(TypeError, match=r"blits\(\): areas row 0 y must be a number, not str"):
        blendmix.blits(d, s, [(0, 0)], ((0, str(i), 1, 1) for i in range(1)))
    with pytest.raises(ValueError, match=r"points\(\): points row 2 x must be a finite number"):
        blendmix.points(d, map(lambda v: (v, 0), [0, 1, float("nan")]), 1)
    with pytest.raises(TypeError, match=r"points\(\): points must be an \(N, 2\) array of numbers "
                                        r"or an iterable of pairs \(x, y\), not float"):
        blendmix.points(d, 1.5, 1)
    assert not d.any()
