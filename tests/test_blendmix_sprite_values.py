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
