"""The W3C separable blend modes (screen ... normal): every (d, s) pair on every path against the
exact model (tests/blend_model.py), the roundings at the closest calls, the peers that give the
same bytes, and "darken"/"lighten" as further names of min and max."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from blend_model import ALIASES, RULES, W3C_RULES, pair_table  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

W3C = tuple(W3C_RULES)

# A 256 x 256 image pair whose 262,144 bytes hold every (d, s) four times, each time at another
# byte of the pixel (the quarter q of the bytes starts q pairs later), so that every pair meets
# every place in a vector's 32-bit lanes.
_k = np.arange(4 * 65536)
PAIR = (_k + _k // 65536) % 65536
PAIRS_D = (PAIR >> 8).astype(np.uint8).reshape(256, 256, 4)
PAIRS_S = (PAIR & 255).astype(np.uint8).reshape(256, 256, 4)


def table(op):
    return np.frombuffer(pair_table(op), np.uint8)


def want(op, d=PAIRS_D, s=PAIRS_S):
    return table(op)[d.astype(np.intp) * 256 + s]


@pytest.mark.parametrize("op,d,s,result", [
    # 255 * 1 / 2 = 127.5: a tie, rounded up; burn's 255 - 127.5 likewise.
    ("color_dodge", 1, 253, 128), ("color_burn", 254, 2, 128),
    ("color_dodge", 0, 255, 0), ("color_dodge", 1, 255, 255),
    ("color_burn", 255, 0, 255), ("color_burn", 254, 0, 0),
    # soft light's closest calls, placed by a 50-digit decimal computation: 52 - 12.4999923...
    # and 180 + 23.4999970... (the square-root branch), 7 + 9.49972 (Cb <= 1/4).
    ("soft_light", 52, 89, 40), ("soft_light", 180, 215, 203), ("soft_light", 7, 192, 16),
    ("soft_light", 255, 200, 255), ("soft_light", 64, 255, 128),
    ("hard_light", 200, 127, 199), ("hard_light", 200, 128, 200), ("overlay", 127, 200, 199),
    ("screen", 128, 128, 192), ("exclusion", 128, 128, 127), ("exclusion", 255, 255, 0),
    ("difference", 3, 250, 247), ("normal", 9, 200, 200),
])
def test_the_model_at_its_edges_and_closest_roundings(op, d, s, result):
    assert RULES[op](d, s, 0) == result
    got = np.full((1, 1, 4), d, np.uint8)
    blendmix.blit(got, np.full((1, 1, 4), s, np.uint8), mode=op)
    assert (got == result).all()


def test_the_model_keeps_the_modes_identities():
    """Symmetries and identities of the W3C functions, on the exact tables."""
    t = {op: table(op).reshape(256, 256) for op in W3C}
    v = np.arange(256)
    for op in ("screen", "difference", "exclusion"):
        assert (t[op] == t[op].T).all(), op
    assert (t["overlay"] == t["hard_light"].T).all()
    assert (t["normal"] == v[None, :]).all()
    assert (t["screen"][:, 0] == v).all() and (t["screen"][:, 255] == 255).all()
    assert (t["exclusion"][:, 0] == v).all() and (t["exclusion"][:, 255] == 255 - v).all()
    # hard light at s = 255 and 0 is screen and multiply by the extremes.
    assert (t["hard_light"][:, 255] == 255).all() and (t["hard_light"][:, 0] == 0).all()
    assert (t["soft_light"][:, 128] - v <= 1).all() and (t["soft_light"][0] == 0).all()


@pytest.mark.parametrize("op", W3C)
@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("keep", [False, True])
def test_blit_gives_every_pair(op, threads, keep):
    # Four copies of the pairs: a megabyte, enough for more than one thread.
    d, s = np.tile(PAIRS_D, (2, 2, 1)), np.tile(PAIRS_S, (2, 2, 1))
    blendmix.blit(d, s, mode=op, threads=threads, keep_alpha=keep)
    expect = want(op)
    if keep:
        expect[..., 3] = PAIRS_D[..., 3]
    assert np.array_equal(d, np.tile(expect, (2, 2, 1)))


@pytest.mark.parametrize("op", W3C)
def test_blits_points_and_fill_give_every_pair(op):
    expect = want(op)
    d = PAIRS_D.copy()
    # Each row as its own sprite of a sheet, some of them short (the tails of the row loop).
    widths = np.where(np.arange(256) % 3 == 0, 256, np.arange(256) % 61 + 1)
    positions = np.stack([np.zeros(256), np.arange(256)], 1).astype(np.int64)
    areas = np.stack([np.zeros(256), np.arange(256), widths, np.ones(256)], 1).astype(np.int32)
    blendmix.blits(d, PAIRS_S, positions, areas, mode=blendmix.Mode[op], threads=4)
    covered = np.arange(256)[None, :] < widths[:, None]
    assert np.array_equal(d[covered], expect[covered])
    assert np.array_equal(d[~covered], PAIRS_D[~covered])
    d = PAIRS_D.copy()
    ys, xs = np.mgrid[0:256, 0:256]
    assert blendmix.points(d, np.stack([xs.ravel(), ys.ravel()], 1), PAIRS_S.reshape(-1, 4),
                           mode=op) == 65536
    assert np.array_equal(d, expect)
    # fill: row s of a target holding every d, filled with the colour (s, s, s, s).
    d = np.ascontiguousarray(np.broadcast_to(np.arange(256, dtype=np.uint8)[None, :, None],
                                             (256, 256, 4)))
    for s in range(256):
        blendmix.fill(d, (s, s, s, s), (0, s, 256, 1), mode=op, threads=1 + s % 2)
    assert np.array_equal(d[..., 0], table(op).reshape(256, 256).T)
    assert (d == d[..., :1]).all()


def _surfaces(kind, d, s):
    """dst and src over the pairs as SDL or pygame-ce surfaces, and a reader of dst's bytes."""
    if kind == "sdlsurface":
        dst, src = sdlsurface.from_buffer(d), sdlsurface.from_buffer(s.copy())
        return dst, src, lambda: d
    pygame.display.init()
    dst = pygame.Surface((256, 256), pygame.SRCALPHA, 32)
    src = pygame.Surface((256, 256), pygame.SRCALPHA, 32)
    dst.get_buffer().write(d.tobytes())
    src.get_buffer().write(s.tobytes())
    return dst, src, lambda: np.frombuffer(dst.get_buffer().raw, np.uint8).reshape(256, 256, 4)


@pytest.mark.parametrize("kind", ["sdlsurface", pytest.param("pygame", marks=needs_pygame)])
@pytest.mark.parametrize("op", W3C)
def test_surfaces_give_every_pair(kind, op):
    """On SDL and pygame-ce surfaces, with and without keep_alpha (the alpha byte: 3 there)."""
    for keep in (False, True):
        dst, src, read = _surfaces(kind, PAIRS_D.copy(), PAIRS_S)
        blendmix.blit(dst, src, mode=op, keep_alpha=keep, threads=2)
        expect = want(op)
        if keep:
            expect[..., 3] = PAIRS_D[..., 3]
        assert np.array_equal(read(), expect), keep


@pytest.mark.parametrize("peer,op", [("cv2.absdiff", "difference"),
                                     ("ImageChops.difference", "difference"),
                                     ("ImageChops.darker", "darken"),
                                     ("ImageChops.lighter", "lighten")])
def test_peers_that_give_the_same_bytes(peer, op):
    """The peers measured exact on every pair; the others (Pillow's screen, multiply, overlay,
    hard_light and soft_light) truncate or use other formulas and differ by design."""
    d, s = PAIRS_D[..., 0].copy(), PAIRS_S[..., 0].copy()
    if peer.startswith("cv2"):
        cv2 = pytest.importorskip("cv2")
        theirs = cv2.absdiff(d, s)
    else:
        chops = pytest.importorskip("PIL.ImageChops")
        image = pytest.importorskip("PIL.Image")
        theirs = np.asarray(getattr(chops, peer.split(".")[1])(image.fromarray(d, "L"),
                                                                image.fromarray(s, "L")))
    ours = PAIRS_D.copy()
    blendmix.blit(ours, PAIRS_S, mode=op)
    assert np.array_equal(ours[..., 0], theirs)


def test_darken_and_lighten_are_min_and_max():
    assert blendmix.Mode.darken is blendmix.Mode.min and blendmix.Mode["lighten"] is blendmix.Mode.max
    assert "darken" not in [m.name for m in blendmix.Mode]  # each member once
    for alias, op in ALIASES.items():
        assert getattr(blendmix.Mode, alias) is blendmix.Mode[op]
        for call in ("blit", "points", "fill"):
            results = []
            for mode in (alias, op, blendmix.Mode[alias]):
                d = PAIRS_D.copy()
                if call == "blit":
                    blendmix.blit(d, PAIRS_S, mode=mode)
                elif call == "points":
                    blendmix.points(d, [(3, 4), (200, 9)], 0x80402010, mode=mode)
                else:
                    blendmix.fill(d, (1, 90, 180, 250), (5, 5, 100, 100), mode=mode)
                results.append(d)
            assert np.array_equal(results[0], results[1]) and np.array_equal(results[1], results[2])
    with pytest.raises(ValueError, match="mode must be one of 'add', "):
        blendmix.blit(PAIRS_D.copy(), PAIRS_S, mode="darker")


# ---- over=True: the modes composited by the source's alpha (their rules, "screen_over", are
# held to the model on every path by test_blendmix_pixel_rules.py).

OVER = ["multiply_255"] + [m for m in W3C if m != "normal"] + ["darken", "lighten"]


@pytest.mark.parametrize("op", OVER)
def test_over_at_full_alphas_is_the_byte_wise_mode(op):
    """a = b = 255: the mixed colour is B itself, rounded once: the byte rule's colours (its
    alpha byte stays 255)."""
    d, s = PAIRS_D.copy(), PAIRS_S.copy()
    d[..., 3] = s[..., 3] = 255
    got = d.copy()
    blendmix.blit(got, s, mode=op, over=True)
    byte_wise = d.copy()
    blendmix.blit(byte_wise, s, mode=op)
    assert np.array_equal(got[..., :3], byte_wise[..., :3]) and (got[..., 3] == 255).all()


@pytest.mark.parametrize("call", [
    lambda d, s, **k: blendmix.blit(d, s, **k),
    lambda d, s, **k: blendmix.blits(d, s, [(0, 0), (1, 1)], **k),
    lambda d, s, **k: blendmix.points(d, [(0, 0), (2, 1)], s[0, 0].tobytes(), **k),
    lambda d, s, **k: blendmix.fill(d, s[0, 0].tobytes(), (1, 0, 2, 2), **k),
], ids=["blit", "blits", "points", "fill"])
def test_over_true_is_the_over_form_on_every_function(call):
    rng = np.random.default_rng(5)
    d = rng.integers(0, 256, (3, 4, 4), np.uint8)
    s = rng.integers(0, 256, (3, 4, 4), np.uint8)
    for mode, rule in [("screen", "screen_over"), ("darken", "darken_over"),
                       (blendmix.Mode.max, "lighten_over"), ("normal", "over")]:
        got, want = d.copy(), d.copy()
        call(got, s, mode=mode, over=True)
        call(want, s, mode=rule)
        assert np.array_equal(got, want), mode
    same = d.copy()
    call(same, s, mode="screen", over=False)
    call(d, s, mode="screen")
    assert np.array_equal(same, d)


@pytest.mark.parametrize("kw,error,message", [
    (dict(mode="add", over=True), ValueError,
     r"over must be False for mode 'add': over=True takes mode 'min', 'max', 'multiply_255', "
     r"'screen', .*'normal'"),
    (dict(mode="screen_over", over=True), ValueError, "over must be False for mode 'screen_over'"),
    (dict(mode="over", over=True), ValueError, "over must be False for mode 'over'"),
    (dict(mode="screen", over="yes"), TypeError, "over must be"),
])
def test_over_true_refused(kw, error, message):
    d = np.zeros((2, 2, 4), np.uint8)
    with pytest.raises(error, match=message):
        blendmix.blit(d, np.full((2, 2, 4), 9, np.uint8), **kw)
    assert not d.any()
