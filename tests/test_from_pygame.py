"""sdlsurface.from_pygame: what it carries of the pygame surface (channel masks, per-surface
alpha, clip rectangle), held to blendmix's own reading of the same pygame surface, and its
check against pygame freeing the pixels under it (Surface.__init__ of the surface or of any
surface it is a subsurface of, display changes)."""
import contextlib
import copy
import json
import os
import subprocess
import sys
import textwrap

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from optional_peers import pygame  # noqa: E402

pytestmark = pytest.mark.skipif(pygame is None, reason="pygame-ce is not installed")

# Every 32-bit layout of whole bytes pygame-ce makes, named by its bytes in address order on a
# little-endian machine (X: a byte of no channel); the masks are pygame's, in machine order.
LAYOUTS = {
    "BGRA": (0xFF0000, 0xFF00, 0xFF, 0xFF000000),
    "RGBA": (0xFF, 0xFF00, 0xFF0000, 0xFF000000),
    "ARGB": (0xFF00, 0xFF0000, 0xFF000000, 0xFF),
    "ABGR": (0xFF000000, 0xFF0000, 0xFF00, 0xFF),
    "BGRX": (0xFF0000, 0xFF00, 0xFF, 0),
    "RGBX": (0xFF, 0xFF00, 0xFF0000, 0),
    "XRGB": (0xFF00, 0xFF0000, 0xFF000000, 0),
    "XBGR": (0xFF000000, 0xFF0000, 0xFF00, 0),
}
# With and without SRCALPHA: pygame keeps an alpha mask given without it, but no blending.
FORMATS = [(name, flags) for name in LAYOUTS for flags in (0, 0x00010000)]
FORMAT_IDS = [f"{name}-{'srcalpha' if flags else 'plain'}" for name, flags in FORMATS]


def make(name, flags=0, size=(6, 5)):
    s = pygame.Surface(size, flags, 32, masks=LAYOUTS[name])
    s.fill(0)
    return s


def pixel(s, at):
    return pygame.Surface.get_at_mapped(s, at) & 0xFFFFFFFF


def mapped(s, colour):
    return s.map_rgb(colour) & 0xFFFFFFFF


@pytest.mark.parametrize("name,flags", FORMATS, ids=FORMAT_IDS)
def test_points_write_what_map_rgb_gives(name, flags):
    s = make(name, flags)
    blendmix.points(sdlsurface.from_pygame(s), [(1, 2), (4, 0)], [(1, 2, 3, 4), (200, 100, 50)])
    assert pixel(s, (1, 2)) == mapped(s, (1, 2, 3, 4))
    assert pixel(s, (4, 0)) == mapped(s, (200, 100, 50))


@pytest.mark.parametrize("name,flags", FORMATS, ids=FORMAT_IDS)
def test_keep_alpha_keeps_the_byte_the_masks_give_alpha(name, flags):
    s = make(name, flags)
    s.fill(s.map_rgb((10, 20, 30, 40)))
    reference = s.copy()
    ones = np.ones((2, 3, 4), np.uint8)
    over = sdlsurface.from_pygame(s)
    assert blendmix.blit(over, ones, (1, 1), keep_alpha=True) == (1, 1, 3, 2)
    blendmix.blit(reference, ones, (1, 1), keep_alpha=True)
    del over
    assert pixel(s, (2, 2)) == mapped(s, (11, 21, 31, 40))
    assert pygame.image.tobytes(s, "RGBA") == pygame.image.tobytes(reference, "RGBA")


@pytest.mark.parametrize("dst_name", LAYOUTS)
def test_channel_orders_refused_as_between_the_pygame_surfaces(dst_name):
    """A blit between layouts whose colours lie at different bytes is refused with the same
    words whether either side is the pygame surface or a surface from_pygame made over it."""
    for src_name in LAYOUTS:
        dst, src = make(dst_name), make(src_name)
        src.fill(src.map_rgb((1, 2, 3)))

        def outcome(d, s):
            try:
                return blendmix.blit(d, s)
            except ValueError as e:
                return str(e)

        want = outcome(dst.copy(), src)
        assert (want == (0, 0, 6, 5)) == (LAYOUTS[dst_name][:3] == LAYOUTS[src_name][:3])
        assert outcome(sdlsurface.from_pygame(dst.copy()), src) == want, src_name
        assert outcome(dst.copy(), sdlsurface.from_pygame(src)) == want, src_name
        assert outcome(sdlsurface.from_pygame(dst.copy()), sdlsurface.from_pygame(src)) == want


@pytest.mark.parametrize("alpha", [None, 77, 0, 255])
def test_per_surface_alpha_is_carried(alpha):
    s = make("RGBA", pygame.SRCALPHA)
    s.fill((8, 16, 32, 255))
    s.set_alpha(alpha)
    over = sdlsurface.from_pygame(s)
    # No per-surface alpha reads as an SDL-made surface's: opaque.
    assert over.alpha == (sdlsurface.Surface(1, 1).alpha if alpha is None else alpha)
    assert over.alpha == (255 if alpha is None else alpha)
    if alpha is not None:
        want, got = np.zeros((5, 6, 4), np.uint8), np.zeros((5, 6, 4), np.uint8)
        blendmix.blit(want, s, mode="add_alpha")
        blendmix.blit(got, over, mode="add_alpha")
        assert (got == want).all() and got.any() == (alpha > 0)
        assert copy.copy(over).alpha == alpha


@pytest.mark.parametrize("name", LAYOUTS)
def test_copy_and_view_keep_the_masks(name):
    s = make(name, pygame.SRCALPHA)
    s.fill(s.map_rgb((5, 6, 7, 8)))
    over = sdlsurface.from_pygame(s)
    twin = copy.copy(over)
    as_bytes = int(mapped(s, (5, 6, 7, 8))).to_bytes(4, sys.byteorder)
    assert np.asarray(over.view())[3, 2].tobytes() == as_bytes
    assert (np.asarray(twin.view()) == np.asarray(over.view())).all()
    blendmix.points(twin, [(0, 0)], (1, 2, 3, 4), mode="add")
    assert twin.get_pixel(0, 0) == int(mapped(s, (6, 8, 10, 12))).to_bytes(4, sys.byteorder)
    swapped = LAYOUTS[name][:3] != LAYOUTS["BGRA"][:3]
    with pytest.raises(ValueError, match="holds its colour channels in the order") if swapped \
            else contextlib.nullcontext():
        blendmix.blit(twin, make("BGRA"))


@pytest.mark.parametrize("flags", [0, 0x00010000], ids=["plain", "srcalpha"])
def test_layouts_of_other_than_whole_bytes_are_refused(flags):
    s = pygame.Surface((4, 3), flags, 32, masks=(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000))
    with pytest.raises(ValueError) as e:
        sdlsurface.from_pygame(s)
    assert str(e.value) == (
        "cannot make a surface over this buffer: the pygame surface's channel masks (R "
        "0x3FF00000, G 0x000FFC00, B 0x000003FF, A 0xC0000000) do not each take one whole "
        "byte of their own; convert() or convert_alpha() it first")
    assert not s.get_locked()


@pytest.mark.parametrize("masks", [
    (0xFF, 0xFF, 0xFF00, 0), (0xFF, 0xFF00, 0xFF0000, 0xFF), (0xFFFF, 0xFF0000, 0xFF000000, 0),
    (0, 0xFF00, 0xFF0000, 0xFF000000)], ids=["two-colours-share", "alpha-shares", "wide", "none"])
def test_masks_given_to_the_module_are_checked(masks):
    """_from_pygame is the module's own; a layout pygame refuses to make is refused there too."""
    with pytest.raises(ValueError, match="channel masks .* do not each take one whole byte"):
        sdlsurface._from_pygame(bytearray(16), 2, 2, 8, lambda: (None, 0), *masks, False)


CLIPS = {
    "whole": None,
    "inside": (5, 4, 10, 8),
    "partly outside": (30, 20, 20, 20),
    "over the top left": (-10, -10, 15, 15),
    "wholly right": (60, 5, 10, 10),
    "wholly left": (-20, 5, 10, 10),
    "wholly above": (5, -20, 10, 10),
    "wholly below": (5, 40, 10, 10),
    "beyond both": (60, 60, 10, 10),
    "empty": (10, 10, 0, 0),
    "empty row": (3, 3, 20, 0),
}


@pytest.mark.parametrize("clip", CLIPS.values(), ids=CLIPS.keys())
def test_clip_blits_as_into_the_pygame_surface(clip):
    target = pygame.Surface((40, 30), pygame.SRCALPHA, 32)
    target.fill((0, 0, 0, 0))
    target.set_clip(clip)
    reference = target.copy()
    reference.set_clip(clip)
    sprite = np.full((12, 16, 4), 7, np.uint8)
    over = sdlsurface.from_pygame(target)
    for at in [(0, 0), (4, 3), (28, 22), (-6, -4)]:
        assert blendmix.blit(over, sprite, at) == blendmix.blit(reference, sprite, at), at
    assert blendmix.blits(over, sprite, [(9, 9), (30, 1)], changed=True) == blendmix.blits(
        reference, sprite, [(9, 9), (30, 1)], changed=True)
    del over
    assert pygame.image.tobytes(target, "RGBA") == pygame.image.tobytes(reference, "RGBA")


# A fresh interpreter: a fault here writes freed memory.
FREED = """
import json, os
os.environ["SDL_VIDEODRIVER"] = "dummy"
import numpy as np, pygame, sdlsurface, blendmix, _rectmix, _dotmix
S = pygame.Surface
if {display}:
    pygame.display.init()
    root = pygame.display.set_mode((64, 48), 0, 32)
else:
    root = S((64, 48), pygame.SRCALPHA, 32)
chain = [root]
for _ in range({depth}):
    w, h = S.get_size(chain[-1])
    chain.append(chain[-1].subsurface((1, 1, w - 2, h - 2)))
over = sdlsurface.from_pygame(chain[-1])
early = over.view() if not {display} else None
sdl = sdlsurface.Surface(4, 4)
sdl.fill((1, 1, 1, 1))
array = np.zeros((4, 4, 4), np.uint8)
{change}
calls = [
    lambda: blendmix.blit(over, array),
    lambda: blendmix.blit(array, over),
    lambda: blendmix.blits(over, array, [(0, 0)]),
    lambda: blendmix.blits(array, over, [(0, 0)]),
    lambda: blendmix.points(over, [(0, 0)], 1),
    lambda: _rectmix.rectmix_add(sdl, None, over, None),
    lambda: _rectmix.rectmix_add(over, None, sdl, None),
    lambda: _dotmix.dotmix_add(over, sdlsurface.Uint32(1), sdlsurface.Sint16(0), sdlsurface.Sint16(0)),
    lambda: over.view(),
    lambda: over.fill(b"abcd"),
] + ([lambda: memoryview(early)] if early is not None else [])
out, messages = [], set()
for call in calls:
    try:
        call()
        out.append("used")
    except (ValueError, BufferError) as e:
        gone = "the pygame surface's pixels are gone: " in str(e)
        out.append("gone" if gone else str(e))
        messages.add(str(e).split("gone: ", 1)[-1])
print(json.dumps([out, sorted(messages), bool(array.any()), sdl.tobytes() == bytes([1]) * 64]))
"""

REINIT = "S.__init__(chain[{level}], (70, 50), pygame.SRCALPHA, 32)"
SURFACE_GONE = ("pygame freed them when the surface, or a surface it is a subsurface of, was "
                "re-initialised (Surface.__init__) after this surface was made over it")
DISPLAY_GONE = ("pygame replaced or freed its display surface (set_mode, display.quit or quit) "
                "after this surface was made over it")
FREED_CASES = [(False, depth, REINIT.format(level=level), SURFACE_GONE)
               for depth in range(4) for level in range(depth + 1)] + [
    (False, 2, "S.__init__(chain[1], (62, 46), 0, 32)", SURFACE_GONE),  # same size, no alpha
    (True, 0, "pygame.display.set_mode((128, 96), 0, 32)", DISPLAY_GONE),
    (True, 3, "pygame.display.set_mode((128, 96), 0, 32)", DISPLAY_GONE),
    (True, 3, "pygame.display.quit()", DISPLAY_GONE),
    (True, 3, REINIT.format(level=2), SURFACE_GONE),  # a subsurface of the display
]


def run_freed(display, depth, change):
    out = subprocess.run([sys.executable, "-c", FREED.format(display=display, depth=depth,
                                                             change=change)],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-3000:]
    return json.loads(out.stdout)


@pytest.mark.parametrize("display,depth,change,message", FREED_CASES,
                         ids=[f"{'display' if d else 'plain'}-depth{n}-{c.split('(')[0]}"
                              f"{c.split('[')[1][0] if '[' in c else ''}"
                              for d, n, c, _ in FREED_CASES])
def test_every_use_is_refused_once_pygame_freed_the_pixels(display, depth, change, message):
    results, messages, array_touched, sdl_unchanged = run_freed(display, depth, change)
    # A view of the display was never given; the others ask afresh and are refused.
    assert results == ["gone"] * (10 if display else 11)
    assert messages == [message]
    assert not array_touched and sdl_unchanged


@pytest.mark.parametrize("depth", [0, 3])
def test_surfaces_left_alone_stay_usable(depth):
    # Re-initing a surface the result is not over (the root's other subsurface) changes nothing.
    change = "other = root.subsurface((0, 0, 2, 2)); S.__init__(other, (3, 3))"
    results, messages, array_touched, sdl_unchanged = run_freed(False, depth, change)
    assert results == ["used"] * 11 and messages == []


def test_a_subsurface_whose_parent_moved_before_it_was_taken():
    out = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import pygame, sdlsurface
        root = pygame.Surface((2048, 2048), pygame.SRCALPHA, 32)
        sub = root.subsurface((3, 2, 10, 10))
        inner = sub.subsurface((1, 1, 4, 4))
        sdlsurface.from_pygame(inner)  # fine while the parent stands
        root.__init__((2048, 2048), pygame.SRCALPHA, 32)  # pygame leaves sub's address stale
        for s in (sub, inner):
            try:
                sdlsurface.from_pygame(s)
                raise SystemExit("a stale subsurface was taken")
            except ValueError as e:
                assert "pixels are gone" in str(e), e
        print("ok")
    """)], capture_output=True, text=True, timeout=60,
        env=dict(os.environ, SDL_VIDEODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1"))
    assert out.returncode == 0 and "ok" in out.stdout, out.stderr[-3000:]
