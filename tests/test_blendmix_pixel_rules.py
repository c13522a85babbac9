"""The pixel rules (blendmix.Mode members that read the alpha byte to blend the others, "over"
first) against the model of tests/blend_model.py on every path: all (a, b) pairs of alpha,
windows, threads, sprites, points, kept alpha, pygame-ce and sdlsurface surfaces with alpha in
either end byte, a source sharing its destination's memory; and the README's mode table
against blendmix.Mode."""
import os
import re
from pathlib import Path

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from blend_model import OPS, PIXEL_RULES, RULES, blend_pixel  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

README = Path(__file__).resolve().parent.parent / "README.md"


def model(op, d, s, alpha=3, kept=None):
    """The model over (..., 4) arrays, pixel by pixel."""
    out = np.array([blend_pixel(op, list(dp), list(sp), 0, alpha, kept)
                    for dp, sp in zip(d.reshape(-1, 4).tolist(), s.reshape(-1, 4).tolist())],
                   np.uint8)
    return out.reshape(d.shape)


def over_ints(d, s, alpha=3):
    """"over" in numpy integers, for the sweeps too large for the model (held to it below)."""
    d, s = d.astype(np.int64), s.astype(np.int64)
    a, b = s[..., alpha:alpha + 1], d[..., alpha:alpha + 1]
    rest = b * (255 - a)
    den = np.maximum(255 * a + rest, 1)
    out = (2 * (s * a * 255 + d * rest) + den) // (2 * den)
    out[..., alpha] = (a + (2 * rest + 255) // 510)[..., 0]
    return np.where(a == 0, d, out).astype(np.uint8)


@pytest.fixture(scope="module")
def pairs():
    """Every (a, b) of source and target alpha once, with random colours."""
    rng = np.random.default_rng(7)
    a, b = (x.astype(np.uint8) for x in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    s = rng.integers(0, 256, (256, 256, 4), np.uint8)
    d = rng.integers(0, 256, (256, 256, 4), np.uint8)
    s[..., 3], d[..., 3] = a, b
    return d, s


def test_over_against_the_model_for_every_pair_of_alphas(pairs):
    d, s = pairs
    want = model("over", d, s)
    assert np.array_equal(over_ints(d, s), want)
    got = d.copy()
    blendmix.blit(got, s, mode="over")
    assert np.array_equal(got, want)
    # What the formula promises at the ends: a = 0 leaves dst, a = 255 is the source itself, an
    # opaque target stays opaque.
    assert np.array_equal(got[0], d[0]) and np.array_equal(got[255], s[255])
    assert (got[:, 255, 3] == 255).all()


def test_over_at_the_edges_of_alpha_for_every_colour_pair():
    """Every (s, d) colour pair at a, b in {0, 1, 127, 128, 254, 255}, ties included."""
    edges = [0, 1, 127, 128, 254, 255]
    cs, cd = (x.astype(np.uint8) for x in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    for a in edges:
        for b in edges:
            s = np.stack([cs, cs, cs, np.full_like(cs, a)], -1)
            d = np.stack([cd, cd, cd, np.full_like(cd, b)], -1)
            got = d.copy()
            blendmix.blit(got, s, mode="over")
            assert np.array_equal(got, over_ints(d, s)), (a, b)
    sample = np.random.default_rng(1).integers(0, 256, (2000, 2, 4), np.uint8)
    sample[:6, :, 3] = np.array(edges)[:, None]
    assert np.array_equal(over_ints(sample[:, 0], sample[:, 1]), model("over", sample[:, 0], sample[:, 1]))


@pytest.mark.parametrize("op", PIXEL_RULES)
@pytest.mark.parametrize("threads", [1, 3, "auto"])
def test_windows_and_threads(op, threads):
    rng = np.random.default_rng(len(op))
    for h, w in [(1, 1), (3, 37), (600, 700)]:
        mem = rng.integers(0, 256, (h + 2, w + 3, 4), np.uint8)
        src = rng.integers(0, 256, (h, w, 4), np.uint8)
        want = mem.copy()
        want[1:h + 1, 2:w + 2] = over_ints(want[1:h + 1, 2:w + 2], src)
        got = mem.copy()
        assert blendmix.blit(got[1:, 2:], src, mode=op, threads=threads)[2:] == (w, h)
        assert np.array_equal(got, want), (h, w)


@pytest.mark.parametrize("op", PIXEL_RULES)
@pytest.mark.parametrize("keep", [False, True])
def test_sprites_and_points_in_order(op, keep):
    rng = np.random.default_rng(3)
    dst = rng.integers(0, 256, (40, 50, 4), np.uint8)
    sheet = rng.integers(0, 256, (8, 8, 4), np.uint8)
    pos = rng.integers(-4, 48, (300, 2))
    want = dst.copy()
    for x, y in pos.tolist():
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + 8, 50), min(y + 8, 40)
        if x0 < x1 and y0 < y1:
            want[y0:y1, x0:x1] = model(op, want[y0:y1, x0:x1], sheet[y0 - y:y1 - y, x0 - x:x1 - x],
                                       kept=3 if keep else None)
    for threads in (1, 8):
        got = dst.copy()
        blendmix.blits(got, sheet, pos, mode=op, threads=threads, keep_alpha=keep)
        assert np.array_equal(got, want), threads
    colours = rng.integers(0, 256, (300, 4), np.uint8)
    want = dst.copy()
    for (x, y), c in zip(pos.tolist(), colours):
        if 0 <= x < 50 and 0 <= y < 40:
            want[y, x] = blend_pixel(op, want[y, x].tolist(), c.tolist(), 0, 3, 3 if keep else None)
    got = dst.copy()
    assert blendmix.points(got, pos, colours, mode=op, keep_alpha=keep) == sum(
        0 <= x < 50 and 0 <= y < 40 for x, y in pos.tolist())
    assert np.array_equal(got, want)


@pytest.mark.parametrize("op", PIXEL_RULES)
@pytest.mark.parametrize("shift", [(0, 1), (1, 0), (1, 1), (0, -1), (-1, -1), (0, 0)])
def test_a_source_sharing_dsts_memory_blends_from_a_copy(op, shift):
    rng = np.random.default_rng(5)
    mem = rng.integers(0, 256, (30, 40, 4), np.uint8)
    dy, dx = shift
    src = mem[5:25, 5:35]
    dst = mem[5 + dy:25 + dy, 5 + dx:35 + dx]
    want = mem.copy()
    want[5 + dy:25 + dy, 5 + dx:35 + dx] = model(op, dst, src.copy())
    blendmix.blit(dst, src, mode=op, threads=4)
    assert np.array_equal(mem, want)
    # One row onto itself a byte on: the pixels of a copy, too.
    row = rng.integers(0, 256, 4 * 40 + 1, np.uint8)
    want = row.copy()
    want[1:] = model(op, row[1:].reshape(1, 40, 4), row[:-1].reshape(1, 40, 4).copy()).reshape(-1)
    blendmix.blit(row[1:].reshape(1, 40, 4), row[:-1].reshape(1, 40, 4), mode=op)
    assert np.array_equal(row, want)


@needs_pygame
@pytest.mark.parametrize("masks,alpha", [
    (None, 3),                                            # B, G, R, A
    ((0xFF, 0xFF00, 0xFF0000, 0xFF000000), 3),            # R, G, B, A
    ((0xFF00, 0xFF0000, 0xFF000000, 0xFF), 0),            # A, R, G, B in memory
], ids=["BGRA", "RGBA", "ARGB"])
def test_surfaces_with_alpha_in_either_end_byte(masks, alpha):
    rng = np.random.default_rng(alpha)
    kw = {"masks": masks} if masks else {}

    def surface(w, h):
        s = pygame.Surface((w, h), pygame.SRCALPHA, 32, **kw)
        s.get_buffer().write(rng.integers(0, 256, (h, w, 4), np.uint8).tobytes())
        return s

    def raw(s):
        return np.frombuffer(s.get_buffer().raw, np.uint8).reshape(s.get_height(), s.get_width(), 4)

    dst, src = surface(20, 10), surface(12, 6)
    want = raw(dst).copy()
    want[2:8, 3:15] = model("over", want[2:8, 3:15], raw(src), alpha)
    ours = dst.copy()
    blendmix.blit(ours, src, (3, 2), mode="over")
    assert np.array_equal(raw(ours), want)
    through = dst.copy()
    blendmix.blit(sdlsurface.from_pygame(through), sdlsurface.from_pygame(src), (3, 2), mode="over")
    assert np.array_equal(raw(through), want)


@needs_pygame
def test_formats_without_alpha_are_refused():
    pygame.display.init()
    screen = pygame.display.set_mode((8, 8), 0, 32)
    sprite = pygame.Surface((4, 4), pygame.SRCALPHA, 32)
    opaque = pygame.Surface((4, 4), 0, 32).convert()
    for dst, src, who in [(screen, sprite, "dst"), (sprite.copy(), opaque, "src")]:
        before = pygame.image.tobytes(dst, "RGBA")
        with pytest.raises(ValueError, match=rf"blit\(\): {who} has no alpha channel in its "
                                             "format, which mode 'over' blends by"):
            blendmix.blit(dst, src, mode="over")
        assert pygame.image.tobytes(dst, "RGBA") == before
    with pytest.raises(ValueError, match="alpha applies to modes 'add_alpha' and 'add_alpha_255' only, not 'over'"):
        blendmix.blit(sprite, sprite.copy(), mode="over", alpha=3)
    pygame.display.quit()


def test_the_readme_mode_table_names_every_mode():
    """Each mode once in the README's table, the ones without a point form said to be
    blit's and blits' only, and a pixel rule said to be one."""
    text = README.read_text(encoding="utf-8")
    table = text[text.index("| `mode` | d (destination byte) becomes"):]
    table = table[:table.index("\n\n")]
    rows = {}
    for line in table.splitlines()[2:]:
        names, what = line.split(" | ", 1)
        for name in re.findall(r'`"([a-z0-9_]+)"`', names):
            rows[name] = what
    assert list(rows) == list(OPS) == [m.name for m in blendmix.Mode]
    for name, what in rows.items():
        try:
            blendmix.points(np.zeros((1, 1, 4), np.uint8), [(0, 0)], 0, mode=name)
            has_points = True
        except ValueError:
            has_points = False
        assert ("`blit` and `blits` only" in what) == (not has_points), name
        assert ("A pixel rule" in what) == (name in PIXEL_RULES), name
        assert ("`blendmix` only" in what) == (name not in ("add", "add_alpha", "subtract",
                                                            "multiply", "min", "max")), name
    assert set(RULES) | set(PIXEL_RULES) == set(rows)
