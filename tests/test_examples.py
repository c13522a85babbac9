"""Every script in examples/ runs as a user would run it and prints what its comments promise."""
import os
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import blendmix
from optional_peers import needs_pygame

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"

# Lines each example must print (the showcase is checked on its picture below).
EXPECTED = {
    "blend_numpy.py": [
        "after add at (2, 1), changed (2, 1, 3, 2)",
        "[[40, 60, 0, 255], [180, 160, 100, 255], [220, 160, 100, 255], [255, 160, 100, 255], [200, 60, 0, 255]]",
        "[[80, 90, 0, 127], [100, 90, 0, 127]]",
        "subtract of 20 at (5, 2), clipped to (5, 2, 1, 2)",
        "[[127, 110, 50, 127], [80, 40, 0, 107]]",
        "[[255, 255, 255, 255], [255, 255, 255, 255], [255, 255, 255, 255], [120, 0, 0, 255]]",
    ],
    "blendmix_pygame.py": [
        "sparks on the screen: 19289 of 20000",
        "pixel at (5, 5): (73, 45, 40, 255)",
        "screen locked after drawing: False",
    ],
    "pygame_sprite.py": [
        "pixel at (10, 60), background: (0, 0, 60, 255)",
        "pixel at (55, 60), a glow's centre: (160, 80, 60, 255)",
        "pixel at (70, 60), two outer rings: (80, 40, 60, 255)",
    ],
    "where_blit_lands.py": [
        "(30, 30)               0      Rect(0, 0, 10, 10)     (30, 30) size 10 x 10",
        "(15, 25)               0      Rect(5, 0, 5, 10)      (20, 25) size 5 x 10",
        "(75, 78)               0      Rect(0, 0, 5, 2)       (75, 78) size 5 x 2",
        "(10, 10)               1      nothing to draw",
        "(80, 30)               1      nothing to draw",
    ],
    "light_map.py": [
        "scene pixel at (5, 5), ambient light: (17, 16, 21, 200)",
        "scene pixel at (160, 140), two warm lights: (145, 110, 81, 200)",
        "white light changes nothing: True",
    ],
    "showcase.py": [],
    "game_frame.py": [],
    "blend_modes_gallery.py": [],
}
PICTURES = {"showcase.py", "game_frame.py", "blend_modes_gallery.py"}  # checked on what they draw, below


def run(script, *args, cwd=None):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], capture_output=True,
                          text=True, env=env, cwd=cwd, timeout=120)


def test_every_example_is_checked():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(EXPECTED)


@pytest.mark.parametrize("script", [
    pytest.param(n, marks=needs_pygame if "import pygame" in (EXAMPLES / n).read_text() else ())
    for n in sorted(EXPECTED) if n not in PICTURES])
def test_example_prints_the_documented_result(script, tmp_path):
    result = run(script, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    for line in EXPECTED[script]:
        assert line in lines, result.stdout


def test_showcase_writes_the_labelled_grid(tmp_path):
    from PIL import Image

    out = tmp_path / "grid.png"
    result = run("showcase.py", str(out))
    assert result.returncode == 0, result.stderr
    sys.path.insert(0, str(EXAMPLES))
    try:
        import showcase
    finally:
        sys.path.remove(str(EXAMPLES))
    picture = np.asarray(Image.open(out).convert("RGB"))
    rows = -(-len(list(showcase.tiles())) // showcase.COLUMNS)
    assert picture.shape == (showcase.TITLE + rows * (showcase.H + showcase.LABEL),
                             showcase.COLUMNS * showcase.W, 3)
    # The third tile is rectmix_add of the layer into the test picture.
    base, top = showcase.landscape(), showcase.layer()
    tile = picture[showcase.TITLE:showcase.TITLE + showcase.H, 2 * showcase.W:3 * showcase.W]
    expect = np.minimum(base[..., :3].astype(int) + top[..., :3], 255)
    assert (tile == expect).all()


def test_gallery_draws_each_mode_and_its_over_form(tmp_path):
    """Each tile is the mode's blit of the layer, byte-wise, then with over=True under the soft
    alpha; where that alpha is 0 the over=True tiles show the picture as it was."""
    from PIL import Image

    out = tmp_path / "gallery.png"
    result = run("blend_modes_gallery.py", str(out))
    assert result.returncode == 0, result.stderr
    g = import_example("blend_modes_gallery")
    picture = np.asarray(Image.open(out).convert("RGB"))
    base, top = g.landscape(), g.layer()
    soft = g.soft_alpha(top)
    for i, (over, mode) in enumerate([(o, m) for o in (False, True) for m in g.MODES]):
        x, y = (i % g.COLUMNS) * g.W, g.TITLE + (i // g.COLUMNS) * (g.H + g.LABEL)
        want = base.copy()
        blendmix.blit(want, soft if over else top, mode=mode, over=over)
        assert (picture[y:y + g.H, x:x + g.W] == want[..., :3]).all(), (mode, over)
        if over:
            clear = soft[..., 3] == 0
            assert (picture[y:y + g.H, x:x + g.W][clear] == base[..., :3][clear]).all()


def import_example(name):
    sys.path.insert(0, str(EXAMPLES))
    try:
        return __import__(name)
    finally:
        sys.path.remove(str(EXAMPLES))


@needs_pygame
def test_game_frame_is_lit_where_its_lights_reach(tmp_path):
    from PIL import Image

    out = tmp_path / "frame.png"
    result = run("game_frame.py", "--frames", "2", "--save", str(out))
    assert result.returncode == 0, result.stderr
    game = import_example("game_frame")
    frame = np.asarray(Image.open(out).convert("RGB")).astype(int)
    assert frame.shape == (game.H, game.W, 3)
    scene = game.background_pixels().astype(int)
    # Out of every light's reach the ambient light alone: multiply_255's bytes exactly.
    x, y, w, h = game.DARK
    dark = scene[y:y + h, x:x + w]
    assert np.array_equal(frame[y:y + h, x:x + w],
                          (2 * dark * np.array(game.AMBIENT) + 255) // 510)
    # At the centre of the lantern in the sky the light map saturates: the scene nearly as it is.
    (cx, cy), = [c for c in game.LIGHTS[0][2] if c[1] < game.HORIZON]
    lit = np.s_[cy - 4:cy + 5, cx - 4:cx + 5]
    assert (frame[lit] >= 0.85 * scene[lit]).all() and (frame[lit] <= scene[lit]).all()
    assert frame[lit].mean() / scene[lit].mean() > 3 * frame[y:y + h, x:x + w].mean() / dark.mean()
    # pygame-ce's calls drew the same frame, give or take their rounding.
    differ = float(re.search(r"the two frames differ by ([0-9.]+)", result.stdout).group(1))
    assert differ < 2, result.stdout
    assert "the frame less its background" in result.stdout
