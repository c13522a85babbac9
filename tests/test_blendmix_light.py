"""The light-map rules of blendmix: "multiply_255" (round(d * s / 255), exact for every pair,
white its identity) on every path, against its formula, OpenCV and the Python model, and
rules blendmix has beyond the SWIG modules' held to the model on windows, overlaps and threads."""
import numpy as np
import pytest

import blendmix
from blend_model import FACTOR_OPS, RULES
from blendmix_cases import BLENDMIX_ONLY_OPS, window

# Every (d, s) pair once: d in byte order of the destination, s of the source.
D, S = (a.astype(np.uint8) for a in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
PAIRS_D = np.ascontiguousarray(np.stack([D.ravel()] * 4, 1).reshape(256, 256, 4))
PAIRS_S = np.ascontiguousarray(np.stack([S.ravel()] * 4, 1).reshape(256, 256, 4))
WANT = ((2 * D.astype(np.int64) * S + 255) // 510).astype(np.uint8)


def test_the_formula_rounds_every_pair_to_the_nearest():
    exact = D.astype(np.float64) * S / 255
    assert (np.abs(WANT - exact) <= 0.5).all()
    assert not (np.abs(WANT - exact) == 0.5).any()  # no ties to break
    assert (WANT[255] == np.arange(256)).all() and (WANT[:, 255] == np.arange(256)).all()
    assert not WANT[0].any() and not WANT[:, 0].any()


@pytest.mark.parametrize("threads", [1, 3, "auto"])
def test_blit_gives_every_pair(threads):
    d = PAIRS_D.copy()
    blendmix.blit(d, PAIRS_S, mode="multiply_255", threads=threads)
    assert (d == WANT[..., None]).all()


def test_blits_and_points_give_every_pair():
    d = PAIRS_D.copy()
    # Each row of pairs as its own sprite, from a sheet: 256 sprites of 256 x 1.
    positions = np.stack([np.zeros(256), np.arange(256)], 1).astype(np.int64)
    areas = np.stack([np.zeros(256), np.arange(256), np.full(256, 256), np.ones(256)], 1)
    blendmix.blits(d, PAIRS_S, positions, areas.astype(np.int32), mode=blendmix.Mode.multiply_255,
                   threads=4)
    assert (d == WANT[..., None]).all()
    d = PAIRS_D.copy()
    ys, xs = np.mgrid[0:256, 0:256]
    colours = PAIRS_S.reshape(-1, 4)
    assert blendmix.points(d, np.stack([xs.ravel(), ys.ravel()], 1), colours,
                           mode="multiply_255") == 65536
    assert (d == WANT[..., None]).all()


def test_opencv_rounds_the_same():
    cv2 = pytest.importorskip("cv2")
    ours = PAIRS_D.copy()
    blendmix.blit(ours, PAIRS_S, mode="multiply_255")
    theirs = cv2.multiply(PAIRS_D, PAIRS_S, scale=1 / 255)
    assert (ours == theirs).all()


@pytest.mark.parametrize("op", BLENDMIX_ONLY_OPS)
def test_rules_of_blendmix_alone_on_windows_overlaps_and_threads(op):
    """Rules the SWIG modules lack have no reference there: the Python model, byte by byte, on
    row-strided windows, a source overlapping its destination, and threads."""
    rng = np.random.default_rng(len(op))
    rule = RULES[op]
    factor = 173 if op in FACTOR_OPS else 0
    kw = {"alpha": factor} if op in FACTOR_OPS else {}
    model = np.vectorize(lambda d, s: rule(int(d), int(s), factor), otypes=[np.uint8])
    for h, w in [(1, 1), (3, 37), (70, 129)]:
        mem = rng.integers(0, 256, (2 * h + 1, w + 5, 4), np.uint8)
        src = rng.integers(0, 256, (h, w, 4), np.uint8)
        win = window(rng, mem, h, w)
        want = mem.copy()
        want[win] = model(want[win], src)
        for threads in (1, 2, 8):
            got = mem.copy()
            assert blendmix.blit(got[win], src, mode=op, threads=threads, **kw) == (0, 0, w, h)
            assert (got == want).all(), (h, w, threads)
    # One row blended into itself a pixel to the right: each byte read as it stands then.
    row = rng.integers(0, 256, (1, 40, 4), np.uint8)
    want = row.copy().reshape(-1)
    for k in range(4, want.size):
        want[k] = rule(int(want[k]), int(want[k - 4]), factor)
    blendmix.blit(row[:, 1:], row[:, :-1], mode=op, threads=8, **kw)
    assert (row.reshape(-1) == want).all()


# ---- keep_alpha ---------------------------------------------------------------------------------

import os  # noqa: E402

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
from optional_peers import needs_pygame, pygame  # noqa: E402

MODES = [m.name for m in blendmix.Mode]
BYTE_MODES = [m for m in MODES if m in RULES]  # a pixel rule's colours read the alpha it keeps
KW = {op: {"alpha": 150} for op in FACTOR_OPS}


def random_surface(rng, kind, size=(13, 7)):
    """A pygame surface with random bytes: B, G, R, A (SRCALPHA) or R, G, B, A (a loaded image)."""
    w, h = size
    raw = rng.integers(0, 256, (h, w, 4), np.uint8).tobytes()
    if kind == "R, G, B, A":
        return pygame.image.frombytes(raw, size, "RGBA")
    s = pygame.Surface(size, pygame.SRCALPHA, 32)
    s.get_buffer().write(raw)  # random bytes: any order reads as random
    return s


def surface_bytes(s):
    return np.frombuffer(s.get_buffer().raw, np.uint8).reshape(s.get_height(), s.get_pitch())[:, :4 * s.get_width()].reshape(s.get_height(), s.get_width(), 4)


def alpha_byte(s):
    return int(np.log2(s.get_masks()[3] or 0xFF000000)) // 8


@needs_pygame
@pytest.mark.parametrize("mode", BYTE_MODES)
@pytest.mark.parametrize("kind", ["B, G, R, A", "R, G, B, A"])
def test_keep_alpha_on_surfaces_is_the_blend_with_alpha_untouched(kind, mode):
    """Blit, blits and points with keep_alpha=True: the colour bytes of the same call without
    it, the alpha byte exactly as it was, whichever byte of the format holds alpha."""
    rng = np.random.default_rng([MODES.index(mode), len(kind)])
    pygame.display.init()
    for call in ("blit", "blits", "points"):
        dst = random_surface(rng, kind)
        src = random_surface(rng, kind, (6, 5))
        plain, kept = dst.copy(), dst.copy()
        if call == "points":
            if mode in FACTOR_OPS:
                continue
            pts, colours = rng.integers(-2, 14, (40, 2)), rng.integers(0, 2**32, 40, np.uint32)
            blendmix.points(plain, pts, colours, mode=mode)
            blendmix.points(kept, pts, colours, mode=mode, keep_alpha=True)
        else:
            pos = rng.integers(-3, 6, (5, 2))
            for d, keep in ((plain, False), (kept, True)):
                if call == "blit":
                    blendmix.blit(d, src, tuple(pos[0]), mode=mode, keep_alpha=keep, **KW.get(mode, {}))
                else:
                    blendmix.blits(d, src, pos, mode=mode, keep_alpha=keep, threads=2, **KW.get(mode, {}))
        a = alpha_byte(dst)
        before, with_alpha, without = surface_bytes(dst), surface_bytes(plain), surface_bytes(kept)
        assert (without[..., a] == before[..., a]).all(), call
        colour = [i for i in range(4) if i != a]
        assert (without[..., colour] == with_alpha[..., colour]).all(), call
        assert (with_alpha != before).any()


PYGAME_RGB = {"add": "BLEND_RGB_ADD", "subtract": "BLEND_RGB_SUB", "min": "BLEND_RGB_MIN",
              "max": "BLEND_RGB_MAX"}


@needs_pygame
@pytest.mark.parametrize("mode", PYGAME_RGB)
@pytest.mark.parametrize("target", ["surface", "display"])
def test_keep_alpha_gives_pygames_rgb_blends(mode, target):
    """pygame-ce's BLEND_RGB_* family leaves the destination's alpha alone: the same bytes."""
    rng = np.random.default_rng(MODES.index(mode))
    pygame.display.init()
    if target == "display":
        ours = pygame.display.set_mode((13, 7), 0, 32)
        theirs = pygame.Surface((13, 7), 0, ours)
    else:
        ours = random_surface(rng, "B, G, R, A")
        theirs = ours.copy()
    start = random_surface(rng, "B, G, R, A")
    ours.blit(start, (0, 0))
    theirs.blit(start, (0, 0))
    src = random_surface(rng, "B, G, R, A", (9, 5))
    flag = getattr(pygame, PYGAME_RGB[mode])
    for dest in [(0, 0), (-3, 2), (7, 4)]:
        theirs.blit(src, dest, special_flags=flag)
        blendmix.blit(ours, src, dest, mode=mode, keep_alpha=True)
    assert surface_bytes(ours).tobytes() == surface_bytes(theirs).tobytes()


def test_keep_alpha_on_arrays_keeps_byte_3():
    rng = np.random.default_rng(3)
    for shape_of in (lambda a: a, lambda a: a.view(np.uint32)[..., 0]):
        d = rng.integers(0, 256, (6, 9, 4), np.uint8)
        before = d.copy()
        blendmix.blit(shape_of(d), rng.integers(0, 256, (6, 9, 4), np.uint8), mode="add",
                      keep_alpha=True)
        assert (d[..., 3] == before[..., 3]).all() and (d[..., :3] >= before[..., :3]).all()
        blendmix.points(shape_of(d), [(1, 1)], 0xFFFFFFFF, keep_alpha=True)
        assert d[1, 1].tolist() == [255, 255, 255, before[1, 1, 3]]
    with pytest.raises(TypeError, match=r"blit\(\): keep_alpha must be True or False, not int"):
        blendmix.blit(d, d, keep_alpha=1)


# ---- add_alpha_255 ------------------------------------------------------------------------------

def test_add_alpha_255_for_every_source_byte_and_alpha():
    """min(d + round(s * a / 255), 255) for all 65,536 (s, a), on a row of target bytes each."""
    rng = np.random.default_rng(11)
    d0 = rng.integers(0, 256, (256, 256, 4), np.uint8)
    s = np.broadcast_to(np.arange(256, dtype=np.uint8)[None, :, None], (256, 256, 4))
    s = np.ascontiguousarray(s)
    for a in range(256):
        got = d0.copy()
        blendmix.blit(got, s, mode="add_alpha_255", alpha=a, threads=1 + a % 3)
        scaled = (2 * s.astype(np.int64) * a + 255) // 510
        assert np.array_equal(got, np.minimum(d0 + scaled, 255).astype(np.uint8)), a
        assert (np.abs(scaled - s.astype(np.float64) * a / 255) < 0.5).all()  # no ties


@needs_pygame
def test_add_alpha_255_at_full_alpha_is_add():
    rng = np.random.default_rng(12)
    d = rng.integers(0, 256, (300, 400, 4), np.uint8)
    s = rng.integers(0, 256, (60, 70, 4), np.uint8)
    pos = rng.integers(-30, 390, (50, 2))
    for threads in (1, 8):
        want, got = d.copy(), d.copy()
        blendmix.blits(want, s, pos, mode="add", threads=threads)
        blendmix.blits(got, s, pos, mode="add_alpha_255", alpha=255, threads=threads)
        assert np.array_equal(got, want)
    pygame.display.init()
    sprite = pygame.Surface((70, 60), pygame.SRCALPHA, 32)
    sprite.get_buffer().write(s.tobytes())
    sprite.set_alpha(255)  # the per-surface alpha serves where alpha= is not given
    a, b = random_surface(rng, "B, G, R, A", (400, 300)), None
    b = a.copy()
    blendmix.blit(a, sprite, (5, 7), mode="add")
    blendmix.blit(b, sprite, (5, 7), mode="add_alpha_255")
    assert pygame.image.tobytes(a, "RGBA") == pygame.image.tobytes(b, "RGBA")


# ---- multiply_pygame ----------------------------------------------------------------------------

def test_multiply_pygame_for_every_pair():
    d = PAIRS_D.copy()
    blendmix.blit(d, PAIRS_S, mode="multiply_pygame", threads=3)
    want = (D.astype(np.int64) * S + 255) >> 8
    assert (d == want[..., None]).all()


@needs_pygame
@pytest.mark.parametrize("target", ["SRCALPHA", "display format"])
@pytest.mark.parametrize("source", ["SRCALPHA", "display format"])
@pytest.mark.parametrize("keep", [False, True])
def test_multiply_pygame_gives_pygames_bytes(target, source, keep):
    """BLEND_RGBA_MULT (keep_alpha: BLEND_RGB_MULT) byte for byte, the fourth byte included,
    on random surfaces of both target kinds, sources with and without alpha, clipped sprites."""
    rng = np.random.default_rng([len(target), len(source), keep])
    pygame.display.init()
    screen = pygame.display.set_mode((8, 8), 0, 32)

    def make(size, kind):
        s = pygame.Surface(size, pygame.SRCALPHA, 32) if kind == "SRCALPHA" else \
            pygame.Surface(size, 0, screen)
        s.get_buffer().write(rng.integers(0, 256, (size[1], size[0], 4), np.uint8).tobytes())
        return s

    ours = make((50, 40), target)
    theirs = ours.copy()
    flag = pygame.BLEND_RGB_MULT if keep else pygame.BLEND_RGBA_MULT
    for _ in range(6):
        src = make(tuple(int(v) for v in rng.integers(1, 30, 2)), source)
        dest = tuple(int(v) for v in rng.integers(-10, 45, 2))
        theirs.blit(src, dest, special_flags=flag)
        blendmix.blit(ours, src, dest, mode="multiply_pygame", keep_alpha=keep)
    assert ours.get_buffer().raw == theirs.get_buffer().raw
