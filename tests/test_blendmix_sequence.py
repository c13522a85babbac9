"""blits(dst, [(src, dest), (src, dest, area), ...]): every item with its own source, the bytes of
one blit() per item in order for every mode, from every kind of source of one format, with
alpha= and tint= one or one per item, each source's own per-surface alpha, keep_alpha, threads
and changed=True; sources in dst's own memory; the refusals, which change nothing; and Python
code of the items that re-initialises a surface another item names."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

MODES = [m.name for m in blendmix.Mode]


def takes_alpha(mode):
    try:
        blendmix.blit(np.zeros((1, 1, 4), np.uint8), np.zeros((1, 1, 4), np.uint8), mode=mode,
                      alpha=1)
    except ValueError:
        return False
    return True


FACTOR_MODES = [m for m in MODES if takes_alpha(m)]
# The modes that blend by a factor which, without alpha=, an array source cannot give.
NEED_ALPHA = ["add_alpha", "add_alpha_255"]


def separate(dst, items, **kw):
    """One blit() per item in order, item i with alpha[i] and tint[i] where they are lists;
    the rectangles they return."""
    alpha, tint = kw.pop("alpha", None), kw.pop("tint", None)
    out = []
    for i, item in enumerate(items):
        src, dest, area = (list(item) + [None])[:3]
        one = dict(kw)
        if alpha is not None:
            one["alpha"] = alpha[i] if isinstance(alpha, list) else alpha
        if tint is not None:
            one["tint"] = tint[i] if isinstance(tint, list) else tint
        out.append(blendmix.blit(dst, src, dest, area, **one))
    return out


def array_items(rng, n=60):
    """Items of every array and buffer kind and every item shape, one format (none)."""
    sheet = rng.integers(0, 256, (24, 30, 4), np.uint8)
    words = rng.integers(0, 2 ** 32, (9, 7), np.uint32)
    kinds = [sheet, sheet[3:, 5:], words, memoryview(rng.integers(0, 256, (5, 6, 4), np.uint8)),
             np.broadcast_to(sheet[:1], (6, 30, 4)),
             memoryview(rng.integers(0, 256, 36, np.uint8).tobytes()).cast("B", (3, 3, 4))]
    items = []
    for i in range(n):
        src = kinds[i % len(kinds)]
        dest = [(int(rng.integers(-10, 70)), int(rng.integers(-10, 50))),
                [float(rng.integers(-10, 70)) + 0.7, int(rng.integers(-10, 50))],
                np.array([rng.integers(-10, 70), rng.integers(-10, 50)])][i % 3]
        shape = i % 4
        if shape == 0:
            items.append((src, dest))
        elif shape == 1:
            items.append((src, dest, (int(rng.integers(0, 3)), 1, int(rng.integers(0, 9)), 5)))
        elif shape == 2:
            items.append([src, dest, None])
        else:
            items.append((src, dest, ((1, 0), (4.5, 2))))
    return items


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("variant", ["plain", "alpha each", "tint each", "keep_alpha", "threads"])
def test_items_are_one_blit_each_in_order(mode, variant):
    rng = np.random.default_rng(MODES.index(mode) * 7 + len(variant))
    items = array_items(rng)
    n = len(items)
    kw = {"mode": mode}
    if mode in NEED_ALPHA or (variant == "alpha each" and mode in FACTOR_MODES):
        kw["alpha"] = [int(a) for a in rng.integers(0, 256, n)] if variant == "alpha each" else 77
    if variant == "tint each":
        kw["tint"] = [tuple(int(v) for v in rng.integers(0, 256, 4)) for _ in range(n)]
    if variant == "keep_alpha":
        kw["keep_alpha"] = True
    dst = rng.integers(0, 256, (60, 80, 4), np.uint8)
    want = dst.copy()
    rects = separate(want, items, **dict(kw))
    threads = 8 if variant == "threads" else 1
    got = blendmix.blits(dst, items, threads=threads, changed=True, **kw)
    assert np.array_equal(dst, want)
    assert got == rects


def test_items_from_a_generator_and_an_empty_sequence():
    rng = np.random.default_rng(1)
    items = array_items(rng, 30)
    dst = rng.integers(0, 256, (60, 80, 4), np.uint8)
    want = dst.copy()
    separate(want, items, mode="max")
    assert blendmix.blits(dst, (it for it in items), mode="max") is None
    assert np.array_equal(dst, want)
    assert blendmix.blits(dst, [], changed=True) == [] and blendmix.blits(dst, iter(())) is None
    assert np.array_equal(dst, want)


@pytest.mark.parametrize("mode", ["add", "over", "premultiplied", "multiply"])
def test_many_large_sprites_in_bands_on_threads(mode):
    """Enough pixels for the bands: several sheets, overlapping sprites, per-item alpha."""
    rng = np.random.default_rng(4)
    sheets = [rng.integers(0, 256, (h, w, 4), np.uint8) for h, w in [(64, 64), (40, 90), (7, 130)]]
    items = [(sheets[i % 3], (int(rng.integers(-40, 700)), int(rng.integers(-40, 500))))
             for i in range(1500)]
    alpha = [int(a) for a in rng.integers(0, 256, len(items))] if mode in FACTOR_MODES else None
    dst = rng.integers(0, 256, (500, 700, 4), np.uint8)
    want = dst.copy()
    separate(want, items, mode=mode, alpha=alpha)
    for threads in (8, "auto"):
        got = dst.copy()
        blendmix.blits(got, items, mode=mode, alpha=alpha, threads=threads)
        assert np.array_equal(got, want), threads


@pytest.mark.parametrize("mode", ["add", "subtract", "over", "multiply_255"])
@pytest.mark.parametrize("threads", [1, 8])
def test_sources_in_dsts_own_memory(mode, threads):
    """Items reading windows of dst that earlier items wrote: each as it stands at its turn,
    whatever threads= says."""
    rng = np.random.default_rng(6)
    dst = rng.integers(0, 256, (300, 400, 4), np.uint8)
    want = dst.copy()
    other = rng.integers(0, 256, (50, 50, 4), np.uint8)
    items, wanted = [], []
    for i in range(300):
        x, y = int(rng.integers(0, 340)), int(rng.integers(0, 240))
        dest = (int(rng.integers(-20, 380)), int(rng.integers(-20, 280)))
        items.append((dst[y:y + 60, x:x + 60] if i % 2 else other, dest))
        wanted.append((want[y:y + 60, x:x + 60] if i % 2 else other, dest))
    separate(want, wanted, mode=mode)
    blendmix.blits(dst, items, mode=mode, threads=threads)
    assert np.array_equal(dst, want)


# ---- pygame-ce and sdlsurface sources of one format ---------------------------------------------

def randomised(surface, rng):
    w, h = surface.get_size()
    for y in range(h):
        for x in range(w):
            surface.set_at((x, y), tuple(int(v) for v in rng.integers(0, 256, 4)))
    return surface


@needs_pygame
@pytest.mark.parametrize("mode", MODES)
def test_surfaces_of_every_kind_with_their_own_per_surface_alpha(mode):
    """pygame Surfaces, subsurfaces, a Surface subclass (the get_view() road) and sdlsurface
    Surfaces of one format; with alpha= not given, each item's own per-surface alpha where the
    mode takes it."""
    rng = np.random.default_rng(MODES.index(mode))

    class Sub(pygame.Surface):
        pass

    big = randomised(pygame.Surface((20, 16), pygame.SRCALPHA, 32), rng)
    kinds = [randomised(pygame.Surface((9, 7), pygame.SRCALPHA, 32), rng), big,
             big.subsurface((3, 2, 10, 9)), randomised(Sub((6, 6), pygame.SRCALPHA, 32), rng),
             sdlsurface.from_pygame(randomised(pygame.Surface((5, 8), pygame.SRCALPHA, 32), rng))]
    for i, k in enumerate(kinds[:4]):
        k.set_alpha(40 + 50 * i)
    dst = randomised(pygame.Surface((48, 40), pygame.SRCALPHA, 32), rng)
    dst.set_clip((2, 3, 40, 30))
    items = [(kinds[i % 5], (int(rng.integers(-8, 48)), int(rng.integers(-8, 40))),
              pygame.Rect(1, 1, 5, 4) if i % 3 == 0 else None) for i in range(40)]
    want = dst.copy()
    want.set_clip(dst.get_clip())
    rects = separate(want, items, mode=mode)
    assert blendmix.blits(dst, items, mode=mode, changed=True) == rects
    assert pygame.image.tobytes(dst, "RGBA") == pygame.image.tobytes(want, "RGBA")
    assert not any(k.get_locked() for k in kinds[:4]) and not dst.get_locked()


@needs_pygame
@pytest.mark.parametrize("mode", MODES)
def test_sources_without_alpha_onto_a_target_with_it(mode):
    """Several surfaces without alpha (their fourth byte read as 255, or the source opaque),
    some with a per-surface alpha, onto an SRCALPHA target: on one thread and in bands, Rect and
    FRect dests among the items."""
    rng = np.random.default_rng(40 + MODES.index(mode))
    sprites = [randomised(pygame.Surface((w, h), 0, 32), rng) for w, h in [(40, 40), (64, 20), (9, 50)]]
    sprites[1].set_alpha(90)
    dst = pygame.Surface((400, 300), pygame.SRCALPHA, 32)
    dst.get_buffer().write(rng.integers(0, 256, (300, 400, 4), np.uint8).tobytes())
    items = []
    for i in range(600):
        x, y = int(rng.integers(-30, 400)), int(rng.integers(-30, 300))
        dest = [(x, y), pygame.Rect(x, y, 3, 3), pygame.FRect(x + 0.5, y, 1, 1)][i % 3]
        items.append((sprites[i % 3], dest) if i % 4 else (sprites[i % 3], dest, (2, 2, 30, 30)))
    alpha = 200 if mode in NEED_ALPHA else None
    want = dst.copy()
    separate(want, items, mode=mode, alpha=alpha)
    for threads in (1, 8):
        got = dst.copy()
        blendmix.blits(got, items, mode=mode, alpha=alpha, threads=threads)
        assert got.get_buffer().raw == want.get_buffer().raw, threads


@needs_pygame
def test_a_surface_among_the_items_blends_into_itself():
    rng = np.random.default_rng(3)
    dst = randomised(pygame.Surface((30, 20), pygame.SRCALPHA, 32), rng)
    spot = randomised(pygame.Surface((6, 6), pygame.SRCALPHA, 32), rng)
    items = [(dst, (3, 2), (0, 0, 12, 10)), (spot, (1, 1)), (dst.subsurface((5, 5, 8, 8)), (0, 0)),
             (dst, (-4, 1))]
    want = dst.copy()
    wanted = [(want if s is dst else want.subsurface((5, 5, 8, 8)) if s.get_parent() is dst else s,
               *rest) for s, *rest in items]
    separate(want, wanted, mode="add")
    blendmix.blits(dst, items, mode="add", threads=4)
    assert pygame.image.tobytes(dst, "RGBA") == pygame.image.tobytes(want, "RGBA")


# ---- refusals --------------------------------------------------------------------------------

A = np.full((3, 3, 4), 9, np.uint8)


def surface(flags=0, masks=None):
    if masks:
        return pygame.Surface((3, 3), flags, 32, masks)
    return pygame.Surface((3, 3), flags, 32)


REFUSED = {
    "not iterable": (lambda: 5, {}, TypeError,
                     "blits(): src must be a source with positions, or an iterable of (src, dest)"),
    "one source without positions": (lambda: A, {}, TypeError, "blits(): positions is missing"),
    "items with positions": (lambda: [(A, (0, 0))], {"positions": [(0, 0)]}, TypeError,
                             "blits(): positions goes with one src, not a list: a sequence of "
                             "(src, dest) items takes none"),
    "areas with items": (lambda: [(A, (0, 0))], {"areas": [(0, 0, 1, 1)]}, TypeError,
                         "blits(): areas goes with positions"),
    "an int item": (lambda: [(A, (0, 0)), 3], {}, TypeError,
                    "blits(): sequence item 1 must be a tuple (src, dest) or (src, dest, area), "
                    "not int"),
    "a 1-tuple": (lambda: [(A,)], {}, ValueError, "blits(): sequence item 0 must be a tuple "
                  "(src, dest) or (src, dest, area), not a sequence of 1 items"),
    "a 4-tuple": (lambda: [(A, (0, 0)), (A, (0, 0), None, 0)], {}, ValueError,
                  "blits(): sequence item 1 must be a tuple"),
    "a bad src": (lambda: [(A, (0, 0)), ("x", (0, 0))], {}, TypeError,
                  "blits(): sequence item 1: src must be a numpy array"),
    "a bad dest": (lambda: [(A, (0, 0)), (A, ("1", 0))], {}, TypeError,
                   "blits(): sequence item 1: dest x must be a number, not str"),
    "a negative area": (lambda: [(A, (0, 0), (0, 0, 1, 1)), (A, (0, 0), (0, 0, -1, 1))], {},
                        ValueError, "blits(): sequence item 1: area width must lie between 0"),
    "alpha of another length": (lambda: [(A, (0, 0))] * 3, {"mode": "add_alpha", "alpha": [1, 2]},
                                ValueError, "blits(): alpha has 2 values for 3 items"),
    "tint of another length": (lambda: [(A, (0, 0))] * 3, {"tint": [(1, 1, 1, 1), (2, 2, 2, 2)]},
                               ValueError,
                               "blits(): tint has 2 colours for 3 items"),
    "alpha needed": (lambda: [(A, (0, 0))] * 2, {"mode": "add_alpha"}, ValueError,
                     "blits(): sequence item 0: alpha is needed for mode 'add_alpha'"),
    "a read-only dst": (lambda: [(A, (0, 0))], {"dst": b"\0" * 64}, ValueError,
                        "blits(): dst is read-only"),
}
PYGAME_REFUSED = {
    "an array after a surface": (lambda: [(surface(pygame.SRCALPHA), (0, 0)), (A, (1, 1))], {},
                                 ValueError, "blits(): sequence item 1: src is an array or "
                                 "buffer, with no format, item 0's src a surface of channels"),
    "with alpha and without": (lambda: [(surface(pygame.SRCALPHA), (0, 0))] * 2 + [(surface(), (1, 1))],
                               {}, ValueError, "blits(): sequence item 2: src is a surface of "
                               "channels B, G, R, X in memory, item 0's src a surface of channels "
                               "B, G, R, A"),
    "another channel order": (lambda: [(surface(pygame.SRCALPHA), (0, 0)),
                                       (surface(pygame.SRCALPHA, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
                                        (0, 0))], {}, ValueError,
                              "blits(): sequence item 1: src is a surface of channels R, G, B, A"),
    "one format unlike dst's": (lambda: [(surface(pygame.SRCALPHA, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
                                          (0, 0))] * 2, {"dst": "surface"}, ValueError,
                                "blits(): sequence item 0: src holds its colour channels in the "
                                "order R, G, B, A"),
    "a 16-bit surface": (lambda: [(surface(pygame.SRCALPHA), (0, 0)),
                                  (pygame.Surface((3, 3), 0, 16), (0, 0))], {}, ValueError,
                         "blits(): sequence item 1: src is a pygame.Surface of 2-byte pixels"),
    "an item's surface without alpha": (
        lambda: [(surface(), (0, 0)), (surface(), (1, 1))], {"mode": "add_alpha", "set_alpha": True},
        ValueError,
        "blits(): sequence item 1: alpha is needed for mode 'add_alpha'"),
}


@pytest.mark.parametrize("name", [*REFUSED, *(pytest.param(n, marks=needs_pygame) for n in PYGAME_REFUSED)])
def test_refusals_change_nothing(name):
    make, kw, error, message = {**REFUSED, **PYGAME_REFUSED}[name]
    kw = dict(kw)
    src = make()
    if kw.pop("set_alpha", False):
        src[0][0].set_alpha(100)
    dst = kw.pop("dst", None)
    if dst == "surface":
        dst = pygame.Surface((8, 8), pygame.SRCALPHA, 32)
        dst.fill((1, 2, 3, 4))
        before = pygame.image.tobytes(dst, "RGBA")
    elif dst is None:
        dst = np.full((8, 8, 4), 5, np.uint8)
        before = dst.tobytes()
    else:
        before = bytes(dst)
    with pytest.raises(error) as e:
        blendmix.blits(dst, src, **kw)
    assert str(e.value).startswith(message), e.value
    now = pygame.image.tobytes(dst, "RGBA") if pygame and isinstance(dst, pygame.Surface) else bytes(dst)
    assert now == before


# ---- hostile items ---------------------------------------------------------------------------

class Boom(Exception):
    pass


class Calling:
    """An int whose __index__ calls f first."""

    def __init__(self, value, f):
        self.value, self.f = value, f

    def __index__(self):
        self.f()
        return self.value


def test_foreign_exceptions_pass_through_and_change_nothing():
    def exploding():
        yield (A, (0, 0))
        raise Boom

    def index():
        raise Boom

    dst = np.zeros((4, 4, 4), np.uint8)
    for items in (exploding(), [(A, (0, 0)), (A, (Calling(0, index), 0))],
                  [(A, (0, 0)), (A, (0, 0), (0, 0, Calling(1, index), 1))]):
        with pytest.raises(Boom):
            blendmix.blits(dst, items)
    assert not dst.any()


def test_items_are_read_as_they_stood_when_the_call_began():
    """A dest's __index__ that empties the list of items: the items as they were; one that
    empties an item (a list) before its turn: that item refused, nothing blended."""
    dst = np.zeros((4, 4, 4), np.uint8)
    one = np.ones((1, 1, 4), np.uint8)
    items = [(one, (Calling(0, lambda: items.clear()), 0)), [one, (3, 3)]]
    blendmix.blits(dst, items)
    assert dst[0, 0, 0] == 1 and dst[3, 3, 0] == 1 and dst.sum() == 8
    item = [one, (3, 3)]
    with pytest.raises(ValueError, match="sequence item 1 must be a tuple .* not a sequence of 0"):
        blendmix.blits(dst, [(one, (Calling(0, item.clear), 0)), item])
    assert dst.sum() == 8


def tricky(victim, reinit, size=(6, 5)):
    """A Surface subclass whose get_view() re-initialises `victim` first."""
    class Tricky(pygame.Surface):
        def get_view(self, kind="2"):
            reinit(victim)
            return pygame.Surface.get_view(self, kind)
    t = Tricky(size, pygame.SRCALPHA, 32)
    t.fill((9, 9, 9, 9))
    return t


@needs_pygame
@pytest.mark.parametrize("victim", ["an earlier item's src", "dst"])
def test_a_later_items_code_reinitialising_a_surface_to_another_format(victim):
    dst = pygame.Surface((8, 6), pygame.SRCALPHA, 32)
    dst.fill((1, 1, 1, 1))
    src = pygame.Surface((4, 4), pygame.SRCALPHA, 32)
    target = src if victim != "dst" else dst
    seen = {}

    def change(s):
        s.__init__(s.get_size(), 0, 8)
        seen["dst"] = pygame.image.tobytes(dst, "P" if dst.get_bitsize() == 8 else "RGBA")

    items = [(src, (0, 0)), (tricky(target, change), (1, 1)), (src, (2, 2))]
    name = "src" if victim != "dst" else "dst"
    where = "sequence item 0: " if victim != "dst" else ""
    with pytest.raises(ValueError, match=f"blits\\(\\): {where}{name} is a pygame.Surface whose "
                                         "pixel format changed while the call read its arguments"):
        blendmix.blits(dst, items, changed=True)
    assert pygame.image.tobytes(dst, "P" if dst.get_bitsize() == 8 else "RGBA") == seen["dst"]


@needs_pygame
def test_a_later_dests_code_reinitialising_an_earlier_items_surface():
    """Items are read before their sources: a surface re-initialised by a later item's dest is
    read as it then stands, refused at another depth, blended at its new size."""
    dst = pygame.Surface((12, 10), pygame.SRCALPHA, 32)
    src = pygame.Surface((3, 3), pygame.SRCALPHA, 32)
    items = [(src, (0, 0)), (src, (Calling(4, lambda: src.__init__((3, 3), 0, 8)), 0))]
    with pytest.raises(ValueError, match="sequence item 0: src is a pygame.Surface of 1-byte pixels"):
        blendmix.blits(dst, items)
    assert not any(pygame.image.tobytes(dst, "RGBA"))

    def grow():
        src.__init__((5, 4), pygame.SRCALPHA, 32)
        src.fill((3, 3, 3, 3))

    items = [(src, (0, 0)), (src, (Calling(6, grow), 5))]
    assert blendmix.blits(dst, items, changed=True) == [(0, 0, 5, 4), (6, 5, 5, 4)]
    assert dst.get_at((4, 3)) == (3, 3, 3, 3) and dst.get_at((10, 8)) == (3, 3, 3, 3)


@needs_pygame
def test_a_later_items_code_reinitialising_a_surface_to_its_format_blends_the_new_pixels():
    dst = pygame.Surface((12, 10), pygame.SRCALPHA, 32)
    src = pygame.Surface((3, 3), pygame.SRCALPHA, 32)
    src.fill((1, 1, 1, 1))

    def grow(s):
        s.__init__((5, 5), pygame.SRCALPHA, 32)
        s.fill((2, 2, 2, 2))

    items = [(src, (0, 0)), (tricky(src, grow, (1, 1)), (11, 9)), (src, (6, 4))]
    assert blendmix.blits(dst, items, changed=True) == [(0, 0, 5, 5), (11, 9, 1, 1), (6, 4, 5, 5)]
    assert dst.get_at((4, 4)) == (2, 2, 2, 2) and dst.get_at((6, 4)) == (2, 2, 2, 2)
    assert dst.get_at((11, 9)) == (9, 9, 9, 9) and dst.get_at((5, 0)) == (0, 0, 0, 0)
