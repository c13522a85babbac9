"""The modes that give pygame-ce's own bytes, against pygame-ce itself: over_pygame (its blit of
a source with per-pixel alpha, no flags, set_alpha included) and premultiplied_pygame
(BLEND_PREMULTIPLIED), onto targets with and without alpha, every byte compared (the fourth
byte of a target without alpha too), at widths that take pygame-ce's narrow and wide loops."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

pytestmark = needs_pygame

# mode: pygame-ce's special_flags for it
FLAGS = {"over_pygame": 0, "premultiplied_pygame": "BLEND_PREMULTIPLIED"}
EDGES = [0, 1, 2, 127, 128, 254, 255]


def surface(pixels, with_alpha):
    h, w = pixels.shape[:2]
    s = pygame.Surface((w, h), pygame.SRCALPHA if with_alpha else 0, 32)
    assert s.get_pitch() == 4 * w
    s.get_buffer().write(np.ascontiguousarray(pixels).tobytes())
    return s


def raw(s):
    return np.frombuffer(s.get_buffer().raw, np.uint8).reshape(s.get_height(), s.get_width(), 4)


def theirs_and_ours(mode, dst, src, opacity=None, **kw):
    """pygame-ce's blit and blendmix's, from the same two surfaces."""
    if opacity is not None:
        src.set_alpha(opacity)
    flags = getattr(pygame, FLAGS[mode]) if FLAGS[mode] else 0
    theirs, ours = dst.copy(), dst.copy()
    theirs.blit(src, (0, 0), special_flags=flags)
    blendmix.blit(ours, src, mode=mode, **kw)
    return raw(theirs), raw(ours)


def premultiplied(pixels):
    """The pixels with no colour above their alpha (B, G, R, A)."""
    pixels[..., :3] = np.minimum(pixels[..., :3], pixels[..., 3:4])
    return pixels


@pytest.mark.parametrize("target_alpha", [True, False], ids=["SRCALPHA", "no alpha"])
@pytest.mark.parametrize("mode", FLAGS)
def test_every_colour_pair_at_the_edges_of_alpha(mode, target_alpha):
    """Every (s, d) at source and target alpha 0, 1, 2, 127, 128, 254, 255."""
    cs, cd = (x.astype(np.uint8) for x in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    for a in EDGES:
        s = np.stack([cs, cd, cs, np.full_like(cs, a)], -1)
        if mode == "premultiplied_pygame":
            s = premultiplied(s)
        src = surface(s, True)
        for b in EDGES if target_alpha else [np.uint8(77)]:
            d = np.stack([cd, cs, cd, np.full_like(cd, b)], -1)
            theirs, ours = theirs_and_ours(mode, surface(d, target_alpha), src)
            assert np.array_equal(ours, theirs), (a, b)


@pytest.mark.parametrize("target_alpha", [True, False], ids=["SRCALPHA", "no alpha"])
@pytest.mark.parametrize("mode", FLAGS)
def test_random_surfaces_of_every_width_and_set_alpha(mode, target_alpha):
    rng = np.random.default_rng(11)
    for w in [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100]:
        for opacity in [None, 255, 254, 128, 1, 0]:
            s = rng.integers(0, 256, (3, w, 4), np.uint8)
            s[0, :, 3] = rng.choice(EDGES, w)
            if mode == "premultiplied_pygame":
                s = premultiplied(s)
            d = rng.integers(0, 256, (3, w, 4), np.uint8)
            d[1, :, 3] = rng.choice(EDGES, w)
            theirs, ours = theirs_and_ours(mode, surface(d, target_alpha), surface(s, True), opacity)
            assert np.array_equal(ours, theirs), (w, opacity)


@pytest.mark.parametrize("mode", FLAGS)
def test_sprites_threads_and_fblits(mode):
    """blits of a sprite sheet, on one thread and on several, against pygame-ce's fblits of the
    same frames (subsurfaces of the sheet: its fblits takes no areas); alpha= matches set_alpha
    for over_pygame."""
    rng = np.random.default_rng(12)
    sheet = rng.integers(0, 256, (16, 64, 4), np.uint8)
    if mode == "premultiplied_pygame":
        sheet = premultiplied(sheet)
    src = surface(sheet, True)
    flags = getattr(pygame, FLAGS[mode]) if FLAGS[mode] else 0
    for target_alpha in (True, False):
        dst = surface(rng.integers(0, 256, (300, 400, 4), np.uint8), target_alpha)
        pos = rng.integers(-20, 400, (500, 2))
        areas = np.column_stack([rng.integers(0, 4, 500) * 16, np.zeros(500, int),
                                 np.full(500, 16), np.full(500, 16)])
        theirs = dst.copy()
        frames = [src.subsurface((16 * i, 0, 16, 16)) for i in range(4)]
        theirs.fblits([(frames[r[0] // 16], (int(x), int(y))) for (x, y), r in zip(pos, areas)],
                      flags)
        for threads in (1, 6):
            ours = dst.copy()
            blendmix.blits(ours, src, pos, areas, mode=mode, threads=threads)
            assert np.array_equal(raw(ours), raw(theirs)), (target_alpha, threads)
    if mode == "over_pygame":
        dst = surface(rng.integers(0, 256, (40, 70, 4), np.uint8), True)
        theirs, ours = dst.copy(), dst.copy()
        src.set_alpha(140)
        theirs.blit(src, (3, 4))
        src.set_alpha(None)
        blendmix.blit(ours, src, (3, 4), mode=mode, alpha=140)
        assert np.array_equal(raw(ours), raw(theirs))


def test_the_correct_forms_differ_from_pygames_where_it_rounds_its_own_way():
    """What the pygame forms are for: over and premultiplied are correctly rounded and so not
    pygame-ce's bytes everywhere (about a fifth of all (s, a, d) on an opaque target)."""
    cs, cd = (x.astype(np.uint8) for x in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    s = np.stack([cs, cs, cs, np.full_like(cs, 100)], -1)
    d = np.stack([cd, cd, cd, np.full_like(cd, 255)], -1)
    exact, like = d.copy(), d.copy()
    blendmix.blit(exact, s, mode="over")
    blendmix.blit(like, s, mode="over_pygame")
    off = exact[..., :3].astype(int) - like[..., :3]
    assert set(np.unique(off)) <= {-1, 0, 1} and 0.1 < (off != 0).mean() < 0.4
