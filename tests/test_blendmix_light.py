"""The light-map rules of blendmix: "multiply_255" (round(d * s / 255), exact for every pair,
white its identity) on every path, against its formula, OpenCV and the Python model, and
rules blendmix has beyond the SWIG modules' held to the model on windows, overlaps and threads."""
import numpy as np
import pytest

import blendmix
from blend_model import RULES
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
    model = np.vectorize(lambda d, s: rule(int(d), int(s), 0), otypes=[np.uint8])
    for h, w in [(1, 1), (3, 37), (70, 129)]:
        mem = rng.integers(0, 256, (2 * h + 1, w + 5, 4), np.uint8)
        src = rng.integers(0, 256, (h, w, 4), np.uint8)
        win = window(rng, mem, h, w)
        want = mem.copy()
        want[win] = model(want[win], src)
        for threads in (1, 2, 8):
            got = mem.copy()
            assert blendmix.blit(got[win], src, mode=op, threads=threads) == (0, 0, w, h)
            assert (got == want).all(), (h, w, threads)
    # One row blended into itself a pixel to the right: each byte read as it stands then.
    row = rng.integers(0, 256, (1, 40, 4), np.uint8)
    want = row.copy().reshape(-1)
    for k in range(4, want.size):
        want[k] = rule(int(want[k]), int(want[k - 4]), 0)
    blendmix.blit(row[:, 1:], row[:, :-1], mode=op, threads=8)
    assert (row.reshape(-1) == want).all()
