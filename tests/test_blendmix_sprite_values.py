"""blits with one alpha per sprite: the bytes of one blit() per sprite with its own alpha, for
every mode that takes alpha, on one thread and in bands on many, from lists, arrays and
generators; sources without alpha onto targets with it; and the refusals."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

ALPHA_MODES = ["add_alpha", "add_alpha_255", "over", "premultiplied"]


def separate_blits(dst, src, positions, alphas, mode, areas=None):
    for i, ((x, y), a) in enumerate(zip(positions, alphas)):
        area = None if areas is None else tuple(int(v) for v in areas[i])
        blendmix.blit(dst, src, (int(x), int(y)), area, mode=mode, alpha=int(a))


@pytest.mark.parametrize("mode", ALPHA_MODES)
@pytest.mark.parametrize("form", ["list", "array", "generator", "uint8 array"])
def test_one_alpha_per_sprite_is_one_blit_per_sprite(mode, form):
    rng = np.random.default_rng(len(mode) + len(form))
    dst = rng.integers(0, 256, (700, 900, 4), np.uint8)
    sheet = rng.integers(0, 256, (64, 64, 4), np.uint8)
    n = 3000
    positions = rng.integers(-20, 880, (n, 2))
    areas = np.column_stack([rng.integers(0, 32, (n, 2)), rng.integers(1, 33, (n, 2))])
    alphas = rng.integers(0, 256, n)
    given = {"list": alphas.tolist(), "array": alphas, "generator": (int(a) for a in alphas),
             "uint8 array": alphas.astype(np.uint8)}[form]
    want = dst.copy()
    separate_blits(want, sheet, positions, alphas, mode, areas)
    for threads in (1, 8):
        got = dst.copy()
        if form == "generator" and threads == 8:
            given = (int(a) for a in alphas)
        blendmix.blits(got, sheet, positions, areas, mode=mode, alpha=given, threads=threads)
        assert np.array_equal(got, want), threads


@needs_pygame
@pytest.mark.parametrize("mode", ["add_alpha", "add_alpha_255", "over"])
def test_sources_without_alpha_per_sprite(mode):
    """A convert()ed sprite onto an SRCALPHA target: its alpha byte read as 255 (byte rules)
    or the source opaque (pixel rules), sprite by sprite with its own alpha."""
    pygame.display.init()
    pygame.display.set_mode((8, 8), 0, 32)
    rng = np.random.default_rng(2)
    target = pygame.Surface((120, 90), pygame.SRCALPHA, 32)
    target.get_buffer().write(rng.integers(0, 256, (90, 120, 4), np.uint8).tobytes())
    sprite = pygame.Surface((16, 16), 0, 32).convert()
    sprite.get_buffer().write(rng.integers(0, 256, (16, 16, 4), np.uint8).tobytes())
    positions = rng.integers(-8, 110, (200, 2))
    alphas = rng.integers(0, 256, 200)
    want, got = target.copy(), target.copy()
    separate_blits(want, sprite, positions, alphas, mode)
    blendmix.blits(got, sprite, positions, mode=mode, alpha=alphas.tolist())
    assert got.get_buffer().raw == want.get_buffer().raw
    pygame.display.quit()


@pytest.mark.parametrize("alpha,error,message", [
    ([1, 2, 3], ValueError, "blits(): alpha has 3 values for 2 positions"),
    ([1, 256], ValueError, "blits(): alpha row 1 must lie between 0 and 255"),
    ([1, "x"], TypeError, "blits(): alpha row 1 must be an int"),
    ("ab", TypeError, "blits(): alpha must be an int"),
])
def test_refusals_change_nothing(alpha, error, message):
    d = np.full((4, 4, 4), 7, np.uint8)
    with pytest.raises(error) as e:
        blendmix.blits(d, np.ones((2, 2, 4), np.uint8), [(0, 0), (1, 1)], mode="add_alpha",
                       alpha=alpha)
    assert str(e.value).startswith(message), e.value
    assert (d == 7).all()
    with pytest.raises(ValueError, match="alpha applies to modes"):
        blendmix.blits(d, d.copy(), [(0, 0)], mode="max", alpha=[3])


# ---- tint -----------------------------------------------------------------------------------------

def tinted(s, t):
    """s with each byte scaled by the tint's at its place: round(s * t / 255)."""
    return ((2 * s.astype(np.int64) * np.array(t, np.int64) + 255) // 510).astype(np.uint8)


MODES = [m.name for m in blendmix.Mode]


@pytest.mark.parametrize("mode", MODES)
def test_a_tint_is_the_blit_of_a_tinted_source(mode):
    rng = np.random.default_rng(len(mode))
    kw = {"alpha": 170} if mode in ALPHA_MODES else {}
    tint = [int(v) for v in rng.integers(0, 256, 4)]
    for threads in (1, 4):
        dst = rng.integers(0, 256, (600, 700, 4), np.uint8)
        src = rng.integers(0, 256, (590, 680, 4), np.uint8)
        want, got = dst.copy(), dst.copy()
        r1 = blendmix.blit(want, tinted(src, tint), (7, -3), (2, 1, 600, 580), mode=mode, **kw)
        r2 = blendmix.blit(got, src, (7, -3), (2, 1, 600, 580), mode=mode, tint=tint,
                           threads=threads, **kw)
        assert r1 == r2 and np.array_equal(got, want), threads
    colour = [int(v) for v in rng.integers(0, 256, 4)]
    want, got = dst.copy(), dst.copy()
    blendmix.fill(want, tinted(np.array(colour), tint).tolist(), (5, 5, 40, 30), mode=mode, **kw)
    blendmix.fill(got, colour, (5, 5, 40, 30), mode=mode, tint=tint, **kw)
    assert np.array_equal(got, want)


@pytest.mark.parametrize("mode", ["add", "subtract", "multiply_255", "add_alpha_255"])
def test_a_tinted_source_in_dsts_own_memory_is_read_byte_by_byte(mode):
    """A byte rule reads each source byte as it stands when its turn comes, tinted as read."""
    from blend_model import RULES
    rng = np.random.default_rng(5)
    row = rng.integers(0, 256, (1, 30, 4), np.uint8)
    tint = (200, 100, 255, 30)
    factor = 77 if mode in ALPHA_MODES else 0
    want = row.copy().reshape(-1)
    for k in range(4, want.size):
        t = tint[k % 4]
        want[k] = RULES[mode](int(want[k]), (2 * int(want[k - 4]) * t + 255) // 510, factor)
    kw = {"alpha": factor} if mode in ALPHA_MODES else {}
    blendmix.blit(row[:, 1:], row[:, :-1], mode=mode, tint=tint, **kw)
    assert np.array_equal(row.reshape(-1), want)


@pytest.mark.parametrize("mode", ["add", "add_alpha", "over", "multiply_pygame"])
@pytest.mark.parametrize("each", [False, True])
def test_tints_in_blits_one_or_one_per_sprite(mode, each):
    rng = np.random.default_rng(8)
    dst = rng.integers(0, 256, (200, 240, 4), np.uint8)
    sheet = rng.integers(0, 256, (24, 24, 4), np.uint8)
    positions = rng.integers(-10, 230, (300, 2))
    tints = rng.integers(0, 256, (300, 4), np.uint8)
    alphas = rng.integers(0, 256, 300)
    kw = {"alpha": alphas} if mode in ALPHA_MODES else {}
    want = dst.copy()
    for i, (x, y) in enumerate(positions.tolist()):
        t = tints[i] if each else tints[0]
        extra = {"alpha": int(alphas[i])} if mode in ALPHA_MODES else {}
        blendmix.blit(want, tinted(sheet, t.tolist()), (x, y), mode=mode, **extra)
    got = dst.copy()
    blendmix.blits(got, sheet, positions, mode=mode, tint=tints if each else tints[0].tolist(),
                   threads=8, **kw)
    assert np.array_equal(got, want)


@needs_pygame
def test_a_tint_on_pygame_surfaces_is_in_their_channels():
    """A tint given as (r, g, b, a) scales red by r whichever byte red is in."""
    for masks in (None, (0xFF, 0xFF00, 0xFF0000, 0xFF000000)):
        kw = {"masks": masks} if masks else {}
        dst = pygame.Surface((2, 1), pygame.SRCALPHA, 32, **kw)
        src = pygame.Surface((2, 1), pygame.SRCALPHA, 32, **kw)
        src.fill((200, 100, 50, 255))
        blendmix.blit(dst, src, tint=pygame.Color(255, 128, 0, 51))
        assert dst.get_at((0, 0)) == (200, 50, 0, 51)


@pytest.mark.parametrize("call,message", [
    (lambda d: blendmix.blit(d, d.copy(), tint=[[1, 2, 3, 4], [5, 6, 7, 8]]),
     "blit(): tint must be one colour, not 2"),
    (lambda d: blendmix.blits(d, d.copy(), [(0, 0), (1, 1)], tint=[(1, 2, 3, 4)] * 3),
     "blits(): tint has 3 colours for 2 positions"),
    (lambda d: blendmix.fill(d, 5, tint="x"), "fill(): tint"),
])
def test_tint_refusals(call, message):
    d = np.full((4, 4, 4), 7, np.uint8)
    with pytest.raises((ValueError, TypeError)) as e:
        call(d)
    assert str(e.value).startswith(message), e.value
    assert (d == 7).all()
