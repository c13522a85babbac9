"""blendmix.fill: a blit of a solid source of the colour, for every mode, rectangle and path;
pygame-ce's own blended fill as a witness where its flags are our rules; and its refusals."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from blend_model import FACTOR_OPS, OPS, PIXEL_RULES  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

PIXEL_OPS = tuple(PIXEL_RULES)
RECTS = [None, (2, 3, 10, 5), (-4, -2, 9, 7), (15, 10, 20, 20), (0, 0, 0, 5), (40, 0, 3, 3),
         ((1, 1), (4, 4))]


def solid(colour_bytes, w, h):
    return np.ascontiguousarray(np.broadcast_to(np.array(colour_bytes, np.uint8), (h, w, 4)))


@pytest.mark.parametrize("mode", OPS)
@pytest.mark.parametrize("keep", [False, True])
def test_fill_is_a_blit_of_a_solid_source(mode, keep):
    rng = np.random.default_rng(len(mode))
    kw = {"alpha": 201} if mode in FACTOR_OPS else {}
    colour = [int(v) for v in rng.integers(0, 256, 4)]
    for rect in RECTS:
        d = rng.integers(0, 256, (17, 23, 4), np.uint8)
        want = d.copy()
        if rect is None:
            x, y, w, h = 0, 0, 23, 17
        else:
            (x, y), (w, h) = (rect[:2], rect[2:]) if len(rect) == 4 else rect
        expect = blendmix.blit(want, solid(colour, w, h), (x, y), mode=mode, keep_alpha=keep, **kw)
        assert blendmix.fill(d, colour, rect, mode=mode, keep_alpha=keep, **kw) == expect
        assert np.array_equal(d, want), rect
    # Threads, a pixel-value colour, a window of a larger array.
    big = rng.integers(0, 256, (1100, 1300, 4), np.uint8)
    want = big.copy()
    blendmix.blit(want[5:, 7:], solid(colour, 1300, 1100), (3, -2), mode=mode, keep_alpha=keep, **kw)
    value = int.from_bytes(bytes(colour), "little")
    for threads in (1, 4, "auto"):
        got = big.copy()
        blendmix.fill(got[5:, 7:], value, (3, -2, 1300, 1100), mode=mode, keep_alpha=keep,
                      threads=threads, **kw)
        assert np.array_equal(got, want), threads


def test_fill_at_every_offset_and_width_is_a_blit_of_a_solid_source():
    """The vector tables hold fill's colour in a register from d's first vector-aligned pixel
    on and take rows back to back as one; fill's row of the colour lies on the stack up to
    1024 pixels. Widths around the loop's steps at every pixel offset in a vector, whole rows
    and windows, and rows that start off a 4-byte boundary, in every mode."""
    rng = np.random.default_rng(11)
    base = rng.integers(0, 256, (5, 1100 * 4 + 1), np.uint8)
    cases = [(w, x) for w in [1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100]
             for x in range(0, 17, 3)] + [(1023, 1), (1024, 0), (1025, 2), (1090, 5)]
    for mode in OPS:
        kw = {"alpha": 77} if mode in FACTOR_OPS else {}
        colour = [int(v) for v in rng.integers(0, 256, 4)]
        for w, x in cases:
            view = base[:, :4 * (x + w)].reshape(5, x + w, 4)
            skewed = base[:, 1:1 + 4 * (x + w)].reshape(5, x + w, 4)  # rows off 4 bytes
            for rect in [(x, 0, w, 5), None]:
                rx, ry, rw, rh = rect or (0, 0, x + w, 5)
                # A copy's rows lie back to back; the views' are apart.
                for got in [view.copy(), skewed.copy(), skewed]:
                    want = got.copy()
                    blendmix.blit(want, solid(colour, rw, rh), (rx, ry), mode=mode, **kw)
                    blendmix.fill(got, colour, rect, mode=mode, **kw)
                    assert np.array_equal(got, want), (mode, w, x, rect)


@needs_pygame
@pytest.mark.parametrize("flag,mode", [("BLEND_RGBA_ADD", "add"), ("BLEND_RGBA_SUB", "subtract"),
                                       ("BLEND_RGBA_MIN", "min"), ("BLEND_RGBA_MAX", "max"),
                                       ("BLEND_RGB_ADD", "add")])
def test_pygames_blended_fill_gives_the_same_bytes(flag, mode):
    rng = np.random.default_rng(7)
    s = pygame.Surface((37, 29), pygame.SRCALPHA, 32)
    s.get_buffer().write(rng.integers(0, 256, (29, 37, 4), np.uint8).tobytes())
    s.set_clip((3, 2, 30, 20))
    ours, theirs = s.copy(), s.copy()
    colour = pygame.Color(200, 17, 90, 33)
    for rect in [None, (5, 4, 10, 30), (-3, -3, 8, 8)]:
        got = blendmix.fill(ours, colour, rect, mode=mode, keep_alpha=flag.startswith("BLEND_RGB_"))
        assert got == tuple(theirs.fill(colour, rect, special_flags=getattr(pygame, flag)))
    assert pygame.image.tobytes(ours, "RGBA") == pygame.image.tobytes(theirs, "RGBA")


@needs_pygame
def test_colours_in_pygames_forms_on_surfaces():
    for make in (lambda: pygame.Surface((6, 4), pygame.SRCALPHA, 32),
                 lambda: pygame.image.frombytes(bytes(96), (6, 4), "RGBA")):
        s = make()
        for colour in [(10, 20, 30), (10, 20, 30, 40), pygame.Color(10, 20, 30, 40),
                       s.map_rgb((10, 20, 30, 40))]:
            s.fill((0, 0, 0, 0))
            blendmix.fill(s, colour, (1, 1, 2, 2))
            want = (10, 20, 30, 255 if len(colour) == 3 else 40) if not isinstance(colour, int) \
                else (10, 20, 30, 40)
            assert s.get_at((1, 1)) == want and s.get_at((0, 0)) == (0, 0, 0, 0)
        through = sdlsurface.from_pygame(s)
        blendmix.fill(through, (1, 1, 1, 1), (0, 0, 1, 1))
        del through
        assert s.get_at((0, 0)) == (1, 1, 1, 1)


@needs_pygame
@pytest.mark.parametrize("mode", PIXEL_OPS)
def test_a_colours_alpha_on_a_target_without_alpha(mode):
    """A pixel rule reads the alpha of fill's and points' colour, and of a tint, even where
    dst's format has none to map it to (the display): a translucent fill is a blit of a
    translucent solid surface, a tinted blit one of the source tinted first."""
    pygame.display.init()
    screen = pygame.display.set_mode((30, 20), 0, 32)
    rng = np.random.default_rng(3)
    start = rng.integers(0, 256, (20, 30, 4), np.uint8).tobytes()
    colour = (200, 90, 30, 120)
    layer = pygame.Surface((9, 6), pygame.SRCALPHA, 32)
    layer.fill(colour)

    def state(op):
        screen.get_buffer().write(start)
        op()
        return pygame.image.tobytes(screen, "RGBX") + screen.get_buffer().raw

    want = state(lambda: blendmix.blit(screen, layer, (4, 3), mode=mode))
    assert want != state(lambda: None)
    assert state(lambda: blendmix.fill(screen, colour, (4, 3, 9, 6), mode=mode)) == want
    pts = [(x, y) for y in range(3, 9) for x in range(4, 13)]
    assert state(lambda: blendmix.points(screen, pts, pygame.Color(*colour), mode=mode)) == want
    sprite = pygame.Surface((9, 6), pygame.SRCALPHA, 32)
    sprite.get_buffer().write(rng.integers(0, 256, (6, 9, 4), np.uint8).tobytes())
    tint = (255, 255, 255, 90)
    tinted = sprite.copy()  # each byte round(s * t / 255): multiply_255 by the tint
    blendmix.fill(tinted, tint, mode="multiply_255")
    assert tinted.get_buffer().raw != sprite.get_buffer().raw
    faded = state(lambda: blendmix.blit(screen, tinted, (4, 3), mode=mode))
    assert state(lambda: blendmix.blit(screen, sprite, (4, 3), mode=mode, tint=tint)) == faded
    pygame.display.quit()


@pytest.mark.parametrize("args,kw,error,message", [
    (([[1, 2, 3, 4], [5, 6, 7, 8]],), {}, ValueError, "fill(): colour must be one colour"),
    ((1, None), {"mode": "add_alpha"}, ValueError, "fill(): alpha is needed for mode 'add_alpha'"),
    ((1, None), {"mode": "max", "alpha": 3}, ValueError, "fill(): alpha applies to modes"),
    ((1, "rect"), {}, TypeError, "fill(): rect"),
    ((1, (0, 0, -1, 2)), {}, ValueError, "fill(): rect"),
    ((1.5,), {}, TypeError, "fill(): colour"),
    ((1,), {"mode": "nope"}, ValueError, "fill(): mode"),
])
def test_refusals_name_the_argument_and_change_nothing(args, kw, error, message):
    d = np.full((4, 4, 4), 9, np.uint8)
    with pytest.raises(error) as e:
        blendmix.fill(d, *args, **kw)
    assert str(e.value).startswith(message), e.value
    assert (d == 9).all()
