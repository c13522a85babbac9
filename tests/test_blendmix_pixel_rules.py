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
from blend_model import (MIX_OVER_RULES, OPAQUE_SOURCE, OPAQUE_TARGET, OPS,  # noqa: E402
                         PIXEL_RULES, RULES, blend_pixel)
from optional_peers import needs_pygame, pygame  # noqa: E402

README = Path(__file__).resolve().parent.parent / "README.md"


def model(op, d, s, alpha=3, kept=None, opacity=255, flags=0):
    """The model over (..., 4) arrays, pixel by pixel."""
    out = np.array([blend_pixel(op, list(dp), list(sp), 0, alpha, kept, opacity, flags)
                    for dp, sp in zip(d.reshape(-1, 4).tolist(), s.reshape(-1, 4).tolist())],
                   np.uint8)
    return out.reshape(d.shape)


def mul255_ints(x, y):
    t = x * y + 128
    return (t + (t >> 8)) >> 8


def premultiplied_ints(d, s, alpha=3):
    """"premultiplied" in numpy integers (held to the model below)."""
    d, s = d.astype(np.int64), s.astype(np.int64)
    rest = 255 - s[..., alpha:alpha + 1]
    return np.minimum(s + mul255_ints(d, rest), 255).astype(np.uint8)


def over_pygame_ints(d, s, alpha=3):
    """"over_pygame" in numpy integers (held to the model below)."""
    d, s = d.astype(np.int64), s.astype(np.int64)
    a, b = s[..., alpha:alpha + 1], d[..., alpha:alpha + 1]
    out = np.where(b == 0, s, (d * (256 - a) + s * (a + 1)) >> 8)
    out[..., alpha] = np.where(b == 0, a, a + b - a * b // 255)[..., 0]
    return out.astype(np.uint8)


def premultiplied_pygame_ints(d, s, alpha=3):
    d, s = d.astype(np.int64), s.astype(np.int64)
    return np.minimum(s + d - (((d + 1) * s[..., alpha:alpha + 1]) >> 8), 255).astype(np.uint8)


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


def _mixed(mode, d, s):
    """W3C's B(d / 255, s / 255) times 255 as (num + root sqrt(rad)) / den, numpy int64."""
    one, zero = np.ones_like(d), np.zeros_like(d)
    screen = lambda x, y: (255 * (x + y) - x * y, 255 * one)  # noqa: E731

    def hard_light(x, y):
        sn, sd = screen(x, 2 * y - 255)
        return np.where(y <= 127, 2 * x * y, sn), np.where(y <= 127, 255, sd)

    if mode == "soft_light":
        k = 2 * s - 255
        low = s <= 127
        poly = ~low & (d <= 63)
        num = np.where(low, 65025 * d - (255 - 2 * s) * d * (255 - d),
                       np.where(poly, 16581375 * d + k * d * (16 * d * d - 3060 * d + 195075),
                                (255 - k) * d))
        den = np.where(low, 65025, np.where(poly, 16581375, 255))
        root = np.where(low | poly, 0, k)
        return num, den, root, 255 * d
    num, den = {
        "multiply_255": lambda: (d * s, 255 * one),
        "screen": lambda: screen(d, s),
        "overlay": lambda: hard_light(s, d),
        "hard_light": lambda: hard_light(d, s),
        "darken": lambda: (np.minimum(d, s), one),
        "lighten": lambda: (np.maximum(d, s), one),
        "difference": lambda: (np.abs(d - s), one),
        "exclusion": lambda: (255 * (d + s) - 2 * d * s, 255 * one),
        "color_dodge": lambda: (np.where(d == 0, 0, np.where(d >= 255 - s, 255, 255 * d)),
                                np.where((d == 0) | (d >= 255 - s), 1, 255 - s)),
        "color_burn": lambda: (np.where(d == 255, 255, np.where(255 - d >= s, 0,
                                                                255 * (s - (255 - d)))),
                               np.where((d == 255) | (255 - d >= s), 1, s)),
    }[mode]()
    return num, den, zero, zero


def mix_over_ints(mode):
    """A W3C mode with over=True in numpy integers, exact: each colour
    round((a ((255 - b) s + b B) + b (255 - a) d) / (255 a + b (255 - a))) with B the mode's
    unrounded (_mixed); soft light's root decided in Python ints where a double lies near a
    half (held to the model below)."""
    def rule(d, s, alpha=3):
        d, s = d.astype(np.int64), s.astype(np.int64)
        a, b = s[..., alpha:alpha + 1], d[..., alpha:alpha + 1]
        rest = b * (255 - a)
        den = np.maximum(255 * a + rest, 1)
        num, q, root, rad = _mixed(mode, d, s)
        p = a * (255 - b) * s * q + a * b * num + rest * d * q
        m = den * q
        out = (2 * p + m) // (2 * m)
        if root.any():
            qq = a * b * root
            x = (p + qq * np.sqrt(rad.astype(np.float64))) / m
            out = np.where(qq > 0, np.floor(x + 0.5).astype(np.int64), out)
            near = (qq > 0) & (np.abs(x - np.floor(x) - 0.5) < 1e-6)
            for i in zip(*np.nonzero(near)):
                pi, qi, mi, ri = int(p[i]), int(qq[i]), int(m[i]), int(rad[i])
                r = int(out[i])
                # the largest r with (2r - 1) m - 2p <= 2 q sqrt(rad)
                at_least = lambda r: ((2 * r - 1) * mi - 2 * pi <= 0  # noqa: E731
                                      or ((2 * r - 1) * mi - 2 * pi) ** 2 <= 4 * qi * qi * ri)
                while not at_least(r):
                    r -= 1
                while at_least(r + 1):
                    r += 1
                out[i] = r
        out[..., alpha] = (a + (2 * rest + 255) // 510)[..., 0]
        return np.where(a == 0, d, out).astype(np.uint8)
    return rule


def ints(op):
    if op in MIX_OVER_RULES:
        return mix_over_ints(op[:-len("_over")])
    return {"over": over_ints, "premultiplied": premultiplied_ints,
            "over_pygame": over_pygame_ints, "premultiplied_pygame": premultiplied_pygame_ints}[op]


@pytest.mark.parametrize("op", PIXEL_RULES)
def test_against_the_model_for_every_pair_of_alphas(pairs, op):
    d, s = pairs
    if op.startswith("premultiplied"):  # a valid premultiplied source: no colour above alpha
        s = np.minimum(s, s[..., 3:4])
    # The W3C modes' over forms against their integer form alone, which the next test holds to
    # the model on a sample: the model takes seconds a rule for all 65,536 pixels.
    want = ints(op)(d, s) if op in MIX_OVER_RULES else model(op, d, s)
    assert np.array_equal(ints(op)(d, s), want)
    got = d.copy()
    blendmix.blit(got, s, mode=op)
    assert np.array_equal(got, want)
    if op in MIX_OVER_RULES:
        # a = 0 leaves dst; onto a transparent target (b = 0) the source is composited as over.
        over_too = d.copy()
        blendmix.blit(over_too, s, mode="over")
        assert np.array_equal(got[0], d[0]) and np.array_equal(got[:, 0], over_too[:, 0])
        return
    if op.startswith("premultiplied"):
        # Bytes above alpha saturate, never wrap; a of 0 adds the source to dst.
        wild = np.full((1, 256, 4), 250, np.uint8)
        wild[0, :, 3] = np.arange(256)
        tgt = np.full((1, 256, 4), 200, np.uint8)
        blendmix.blit(tgt, wild, mode=op)
        assert np.array_equal(tgt, model(op, np.full((1, 256, 4), 200, np.uint8), wild))
        return
    # What the formulas promise at the ends: a = 255 is the source itself, an opaque target stays
    # opaque; a = 0 leaves dst (over_pygame: where b > 0).
    assert np.array_equal(got[255], s[255]) and (got[:, 255, 3] == 255).all()
    if op == "over_pygame":
        assert np.array_equal(got[0, 1:], d[0, 1:]) and np.array_equal(got[0, 0, :3], s[0, 0, :3])
        return
    assert np.array_equal(got[0], d[0]) and np.array_equal(got[255], s[255])
    assert (got[:, 255, 3] == 255).all()


@pytest.mark.parametrize("op", PIXEL_RULES)
def test_at_the_edges_of_alpha_for_every_colour_pair(op):
    """Every (s, d) colour pair at a, b in {0, 1, 127, 128, 254, 255}, ties included."""
    edges = [0, 1, 127, 128, 254, 255]
    cs, cd = (x.astype(np.uint8) for x in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    for a in edges:
        for b in edges:
            s = np.stack([cs, cs, cs, np.full_like(cs, a)], -1)
            d = np.stack([cd, cd, cd, np.full_like(cd, b)], -1)
            got = d.copy()
            blendmix.blit(got, s, mode=op)
            assert np.array_equal(got, ints(op)(d, s)), (a, b)
    sample = np.random.default_rng(1).integers(0, 256, (2000, 2, 4), np.uint8)
    sample[:6, :, 3] = np.array(edges)[:, None]
    assert np.array_equal(ints(op)(sample[:, 0], sample[:, 1]), model(op, sample[:, 0], sample[:, 1]))


@pytest.mark.parametrize("op", PIXEL_RULES)
@pytest.mark.parametrize("threads", [1, 3, "auto"])
def test_windows_and_threads(op, threads):
    """Row-strided windows against the model; a frame large enough for threads against one
    thread's bytes (the reference loop), with an opacity."""
    rng = np.random.default_rng(len(op))
    for h, w in [(1, 1), (3, 37), (20, 9)]:
        mem = rng.integers(0, 256, (h + 2, w + 3, 4), np.uint8)
        src = rng.integers(0, 256, (h, w, 4), np.uint8)
        want = mem.copy()
        want[1:h + 1, 2:w + 2] = model(op, want[1:h + 1, 2:w + 2], src)
        got = mem.copy()
        assert blendmix.blit(got[1:, 2:], src, mode=op, threads=threads)[2:] == (w, h)
        assert np.array_equal(got, want), (h, w)
    mem = rng.integers(0, 256, (1100, 1300, 4), np.uint8)
    src = rng.integers(0, 256, (1000, 1290, 4), np.uint8)
    one, many = mem.copy(), mem.copy()
    blendmix.blit(one[3:, 5:], src, (2, 1), mode=op, alpha=200)
    blendmix.blit(many[3:, 5:], src, (2, 1), mode=op, alpha=200, threads=threads)
    assert np.array_equal(one, many)
    corner = one[4:14, 7:17]
    assert np.array_equal(corner, model(op, mem[4:14, 7:17], src[:10, :10], opacity=200))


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
@pytest.mark.parametrize("op", PIXEL_RULES)
def test_formats_without_alpha_count_as_opaque(op):
    """The display (no alpha) as target: b is 255 and its fourth byte stays; a convert()ed
    source: a is 255; and alpha= as opacity, else the source's per-surface alpha."""
    pygame.display.init()
    rng = np.random.default_rng(9)
    screen = pygame.display.set_mode((16, 12), 0, 32)
    k = 3  # B, G, R, X: the byte no colour mask covers
    sprite = pygame.Surface((9, 7), pygame.SRCALPHA, 32)
    sprite.get_buffer().write(rng.integers(0, 256, (7, 9, 4), np.uint8).tobytes())
    opaque = pygame.Surface((9, 7), 0, 32).convert()
    opaque.get_buffer().write(rng.integers(0, 256, (7, 9, 4), np.uint8).tobytes())
    translucent = pygame.Surface((16, 12), pygame.SRCALPHA, 32)
    translucent.get_buffer().write(rng.integers(0, 256, (12, 16, 4), np.uint8).tobytes())

    def raw(s):
        w, h = s.get_size()
        return np.lib.stride_tricks.as_strided(np.frombuffer(s.get_buffer().raw, np.uint8),
                                               (h, w, 4), (s.get_pitch(), 4, 1)).copy()

    cases = [(screen, sprite, OPAQUE_TARGET, {}), (translucent, opaque, OPAQUE_SOURCE, {}),
             (screen, opaque, OPAQUE_TARGET | OPAQUE_SOURCE, {}), (translucent, sprite, 0, {"alpha": 77})]
    for dst, src, flags, kw in cases:
        dst.get_buffer().write(rng.integers(0, 256, (12, 16, 4), np.uint8).tobytes())
        want = raw(dst)
        want[2:9, 3:12] = model(op, want[2:9, 3:12], raw(src), k, None, kw.get("alpha", 255), flags)
        blendmix.blit(dst, src, (3, 2), mode=op, **kw)
        assert np.array_equal(raw(dst), want), (flags, kw)
    sprite.set_alpha(90)  # without alpha=, the per-surface alpha is the opacity
    want = raw(translucent)
    # (pygame-ce's BLEND_PREMULTIPLIED reads no per-surface alpha, nor does its form here)
    opacity = 255 if op == "premultiplied_pygame" else 90
    want[0:7, 0:9] = model(op, want[0:7, 0:9], raw(sprite), k, None, opacity)
    blendmix.blit(translucent, sprite, mode=op)
    assert np.array_equal(raw(translucent), want)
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
