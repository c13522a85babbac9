"""pygame-ce surfaces whose state changes under a call: Python code the call runs (a finalizer
of the cyclic collector, another argument's get_view()) re-initialising a surface already read,
subsurfaces whose parent's pixels moved, arrays over pygame's pixels freed by another thread
while a call reads them; and sources without alpha onto targets with it, whose alpha byte
reads as 255 as pygame-ce reads it. The crashes run in fresh interpreters under a time limit."""
import os
import subprocess
import sys
import textwrap

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

pygame = pytest.importorskip("pygame", reason="pygame-ce is not installed")

import blendmix  # noqa: E402
from blend_model import FACTOR_OPS, RULES  # noqa: E402

LIMIT = 60
CHANGED = "pixel format changed while the call read its arguments"
OUTSIDE = "subsurface that no longer lies inside its parent"


def run_child(code):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", PYGAME_HIDE_SUPPORT_PROMPT="1")
    try:
        out = subprocess.run([sys.executable, "-X", "faulthandler", "-c", textwrap.dedent(code)],
                             capture_output=True, text=True, timeout=LIMIT, env=env)
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"hung for {LIMIT} s:\n{e.stdout}\n{e.stderr}")
    assert out.returncode == 0, f"exit {out.returncode}\n{out.stdout}\n{out.stderr[-4000:]}"
    return out.stdout


def pixels(surface):
    """The surface's bytes in address order, (h, w, 4), a copy."""
    w, h = surface.get_size()
    pitch = surface.get_pitch()
    raw = np.frombuffer(surface.get_buffer().raw, np.uint8)
    return np.lib.stride_tricks.as_strided(raw, (h, w, 4), (pitch, 4, 1)).copy()


def set_pixels(surface, values):
    w, h = surface.get_size()
    view = np.asarray(surface.get_view("2")).view(np.uint32).T  # (h, w) items of 4 bytes
    view[...] = np.ascontiguousarray(values).view(np.uint32).reshape(h, w)
    del view


# ---------------------------------------------------------------------------------------------
# A finalizer re-initialises src in the middle of a call. The collector is made to run at every
# point of the call in turn (each threshold a different allocation); whatever the point, the
# call either blends the 32-bit surface or refuses, never reads a 1-byte surface as 4 bytes
# (which the sanitizer build reports, and which here leaves zeros in dst).

FINALIZER = """
import gc, numpy as np, pygame, blendmix
W = 256
dst = pygame.Surface((W, W), pygame.SRCALPHA, 32)
src = pygame.Surface((W, W), pygame.SRCALPHA, 32)
class Bomb:
    def __init__(self): self.me = self
    def __del__(self): src.__init__((W, W), 0, 8)
src.fill((1, 2, 3, 4))
src.set_alpha(255)
CALL
want = dst.get_at((W - 1, W - 1))
outcomes = set()
for threshold in range(1, 40):
    src.__init__((W, W), pygame.SRCALPHA, 32)
    src.fill((1, 2, 3, 4))
    src.set_alpha(255)
    dst.fill((0, 0, 0, 0))
    gc.collect()
    gc.set_threshold(threshold, 1000, 1000)
    Bomb()
    try:
        CALL
        outcome = "blended"
        assert dst.get_at((W - 1, W - 1)) == want, dst.get_at((W - 1, W - 1))
    except ValueError as e:
        outcome = str(e)
    finally:
        gc.set_threshold(700, 10, 10)
    outcomes.add(outcome.split(": ", 1)[-1][:60])
print(sorted(outcomes))
"""


@pytest.mark.parametrize("call", [
    "blendmix.blits(dst, src, [(0, 0)], changed=True)",
    "blendmix.blit(dst, src, mode='add_alpha')",
    "blendmix.blits(dst, src, np.zeros((1, 2), np.int32), mode='add_alpha', changed=True)",
])
def test_a_finalizer_that_reinitialises_src_mid_call(call):
    out = run_child(FINALIZER.replace("CALL", call))
    assert "blended" in out  # the thresholds also reach past the call


# ---------------------------------------------------------------------------------------------
# Another argument's get_view() re-initialises a plain surface the call has already read.

REINITS = [
    ("24-bit", lambda s: s.__init__(s.get_size(), 0, 24)),
    ("8-bit", lambda s: s.__init__(s.get_size(), 0, 8)),
    ("R, G, B, A masks", lambda s: s.__init__(s.get_size(), pygame.SRCALPHA, 32,
                                              masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000))),
    ("no alpha mask", lambda s: s.__init__(s.get_size(), 0, 32)),
]


def tricky(victim, reinit, size=(8, 6)):
    """A Surface subclass whose get_view() re-initialises `victim` first."""
    class Tricky(pygame.Surface):
        def get_view(self, kind="2"):
            reinit(victim)
            return pygame.Surface.get_view(self, kind)
    t = Tricky(size, pygame.SRCALPHA, 32)
    t.fill((9, 9, 9, 9))
    return t


@pytest.mark.parametrize("name,reinit", REINITS, ids=[r[0] for r in REINITS])
@pytest.mark.parametrize("keep", [False, True])
@pytest.mark.parametrize("call", ["blit", "blits"])
def test_another_arguments_get_view_changes_dsts_format(name, reinit, keep, call):
    dst = pygame.Surface((8, 6), pygame.SRCALPHA, 32)
    seen = {}

    def change(s):
        reinit(s)
        s.fill((5, 6, 7))
        seen["bytes"] = pygame.image.tobytes(s, "RGBA")

    src = tricky(dst, change)
    with pytest.raises(ValueError, match="dst is a pygame.Surface whose " + CHANGED):
        if call == "blit":
            blendmix.blit(dst, src, keep_alpha=keep)
        else:
            blendmix.blits(dst, src, [(0, 0), (1, 1)], keep_alpha=keep, changed=True)
    assert pygame.image.tobytes(dst, "RGBA") == seen["bytes"]


# (src is read after dst: what dst's own get_view() does to src is read as it then stands, and
# only a finalizer, above, can change src once read.)


def test_a_reinit_to_the_same_format_blends_the_new_pixels():
    dst = pygame.Surface((8, 6), pygame.SRCALPHA, 32)
    src = tricky(dst, lambda s: (s.__init__((10, 7), pygame.SRCALPHA, 32), s.fill((1, 1, 1, 1))))
    assert blendmix.blit(dst, src, (1, 1)) == (1, 1, 8, 6)
    assert dst.get_at((8, 6)) == (10, 10, 10, 10) and dst.get_at((9, 6)) == (1, 1, 1, 1)


# ---------------------------------------------------------------------------------------------
# Subsurfaces whose parent's pixels moved: pygame-ce's own subsurface keeps the address it was
# made with; blendmix takes its parent's current pixels at every level of nesting.

SUBSURFACES = """
import numpy as np, pygame, blendmix
N = 2048  # pixels freed at this size are unmapped: a stale address faults
root = pygame.Surface((N, N), pygame.SRCALPHA, 32)
sub = root.subsurface((3, 2, 100, 90))
inner = sub.subsurface((5, 7, 40, 30))
spot = pygame.Surface((40, 30), pygame.SRCALPHA, 32)
spot.fill((1, 2, 3, 4))
for target, (ox, oy) in [(sub, (3, 2)), (inner, (8, 9))]:
    for move in range(3):
        root.__init__((N, N), pygame.SRCALPHA, 32)  # the same size: the subsurfaces still fit
        root.fill((10, 20, 30, 40))
        blendmix.blit(target, spot, (0, 0))
        assert root.get_at((ox, oy)) == (11, 22, 33, 44), root.get_at((ox, oy))
        assert root.get_at((ox - 1, oy)) == (10, 20, 30, 40)
        assert blendmix.points(target, [(1, 1)], (1, 1, 1, 1)) == 1
        assert root.get_at((ox + 1, oy + 1)) == (12, 23, 34, 45)
        back = pygame.Surface((40, 30), pygame.SRCALPHA, 32)
        blendmix.blits(back, target, [(0, 0)], threads=4)
        assert back.get_at((0, 0)) == (11, 22, 33, 44) and back.get_at((1, 1)) == (12, 23, 34, 45)

        class View(pygame.Surface):  # the get_view() route, a subclass reading the same record
            pass
        sub_view = View((4, 4), pygame.SRCALPHA, 32)
        blendmix.blit(sub_view, target, mode="max")
        assert sub_view.get_at((0, 0)) == (11, 22, 33, 44)
    # A parent re-initialised smaller no longer holds its subsurfaces.
    root.__init__((50, 20), pygame.SRCALPHA, 32)
    for call in (lambda: blendmix.blit(target, spot), lambda: blendmix.blit(spot, target),
                 lambda: blendmix.points(target, [(0, 0)], 1)):
        try:
            call()
            raise SystemExit("a subsurface outside its parent was used")
        except ValueError as e:
            assert "OUTSIDE" in str(e), e
    root.__init__((N, N), pygame.SRCALPHA, 32)
print("ok")
"""


def test_subsurfaces_follow_their_parents_pixels():
    assert "ok" in run_child(SUBSURFACES.replace("OUTSIDE", OUTSIDE))


def test_subsurfaces_of_the_display_after_set_mode_to_another_size_and_back():
    out = run_child("""
        import pygame, blendmix
        pygame.display.init()
        screen = pygame.display.set_mode((1600, 1200), 0, 32)
        sub = screen.subsurface((10, 20, 300, 200))
        spot = pygame.Surface((300, 200), 0, 32)
        spot.fill((3, 3, 3))
        for size in [(640, 480), (1600, 1200)] * 3:
            pygame.display.set_mode(size, 0, 32)
            try:
                blendmix.blit(sub, spot)
                assert size == (1600, 1200)
                assert screen.get_at((10, 20))[:3] == (3, 3, 3), screen.get_at((10, 20))
                screen.fill((0, 0, 0))
            except ValueError as e:
                assert size == (640, 480) and "no longer lies inside its parent" in str(e), e
        print("ok")
    """)
    assert "ok" in out


# ---------------------------------------------------------------------------------------------
# Positions, areas and colours that are arrays over a pygame surface's pixels: read as they
# stood, and copied at once, since a later argument's Python code (or another thread, once the
# call lets the GIL go) may free that memory.

def test_arrays_over_pygame_pixels_read_as_they_stood():
    surface = pygame.Surface((300, 4), pygame.SRCALPHA, 32)
    rows = pygame.surfarray.pixels2d(surface)  # (300, 4) int32 over the pixels
    rows[:, 0] = np.arange(300) % 10
    rows[:, 1] = np.arange(300) // 30
    rows[:, 2] = np.arange(300) * 0x01010101
    positions, colours = rows[:, :2], rows[:, 2]
    want = np.zeros((10, 10), np.uint32)
    blendmix.points(want, positions.copy(), colours.copy(), mode="max")
    dst = np.zeros((10, 10), np.uint32)
    assert blendmix.points(dst, positions, colours, mode="max") == 300
    assert np.array_equal(dst, want) and want.any()
    del rows, positions, colours


# ---------------------------------------------------------------------------------------------
# A source without alpha onto a target with it: the source's byte at the target's alpha
# position reads as 255; onto a target without alpha (and with keep_alpha) nothing changes.

W = 64
PYGAME_FLAGS = {"add": "BLEND_RGBA_ADD", "subtract": "BLEND_RGBA_SUB", "min": "BLEND_RGBA_MIN",
                "max": "BLEND_RGBA_MAX", "multiply": "BLEND_RGBA_MULT"}


@pytest.fixture(scope="module")
def display():
    pygame.display.init()
    yield pygame.display.set_mode((8, 8), 0, 32)
    pygame.display.quit()


def random_surface(rng, alpha, size=(W, W)):
    """With alpha: SRCALPHA; without: convert()ed, its unused fourth byte random."""
    s = pygame.Surface(size, pygame.SRCALPHA if alpha else 0, 32)
    if not alpha:
        s = s.convert()
        assert s.get_masks()[3] == 0
    set_pixels(s, rng.integers(0, 256, (size[1], size[0], 4), dtype=np.uint8))
    return s


def model(mode, d, s, alpha_byte, opaque):
    """The rule on every byte, the source's alpha byte 255 where `opaque`."""
    rule = np.vectorize(lambda a, b: RULES[mode](int(a), int(b), 200))
    s = s.copy()
    if opaque:
        s[..., alpha_byte] = 255
    return rule(d, s).astype(np.uint8)


@pytest.mark.parametrize("mode", list(RULES))
def test_a_source_without_alpha_counts_as_opaque(display, mode):
    rng = np.random.default_rng(len(mode))
    src = random_surface(rng, alpha=False)
    extra = {"alpha": 200} if mode in FACTOR_OPS else {}
    for target_alpha in (True, False):
        d0 = random_surface(rng, alpha=target_alpha)
        k = 3  # B, G, R, A and B, G, R, X: the fourth byte
        want = model(mode, pixels(d0), pixels(src), k, target_alpha)
        for call in ("blit", "blits", "blits threads", "blit threads"):
            d = d0.copy()
            if call.startswith("blits"):
                blendmix.blits(d, src, [(0, 0), (W, 0)], threads=4 if "threads" in call else 1,
                               mode=mode, **extra)
            else:
                blendmix.blit(d, src, mode=mode, threads=4 if "threads" in call else 1, **extra)
            assert np.array_equal(pixels(d), want), (call, target_alpha)
        kept = d0.copy()
        blendmix.blit(kept, src, mode=mode, keep_alpha=True, **extra)
        if target_alpha or mode != "multiply_pygame":  # its fourth byte there is pygame's
            assert np.array_equal(pixels(kept)[..., 3], pixels(d0)[..., 3])
        if target_alpha and mode in PYGAME_FLAGS:
            theirs = d0.copy()
            theirs.blit(src, (0, 0), special_flags=getattr(pygame, PYGAME_FLAGS[mode]))
            if mode == "multiply":  # pygame rounds its product its own way: its alpha byte only
                assert np.array_equal(pixels(theirs)[..., 3], pixels(d0)[..., 3])
                assert np.array_equal(want[..., 3], pixels(d0)[..., 3].astype(int) * 255 >> 8)
            else:
                assert np.array_equal(pixels(theirs), want)


def test_arrays_carry_no_format_and_keep_every_byte():
    rng = np.random.default_rng(3)
    d = rng.integers(0, 256, (9, 9, 4), dtype=np.uint8)
    s = rng.integers(0, 256, (9, 9, 4), dtype=np.uint8)
    want = np.minimum(d.astype(int) + s, 255).astype(np.uint8)
    blendmix.blit(d, s)
    assert np.array_equal(d, want)


def test_a_source_without_alpha_over_the_targets_own_memory(display):
    # Two pygame surfaces over one buffer, a byte apart: the target with alpha, the source
    # without; the bytes of the byte-serial order, the source's alpha byte read as 255.
    rng = np.random.default_rng(4)
    w, h = 6, 5
    buf = bytearray(rng.integers(0, 256, 4 * w * h + 8, dtype=np.uint8).tobytes())
    start = np.frombuffer(bytes(buf), np.uint8).copy()
    dst = pygame.image.frombuffer(memoryview(buf)[4:4 + 4 * w * h], (w, h), "RGBA")
    src = pygame.image.frombuffer(memoryview(buf)[5:5 + 4 * w * h], (w, h), "RGBX")
    assert dst.get_masks()[3] and not src.get_masks()[3]
    blendmix.blit(dst, src, mode="add")
    want = start.copy()
    for i in range(4 * w * h):
        s = 255 if i % 4 == 3 else int(want[5 + i])
        want[4 + i] = min(int(want[4 + i]) + s, 255)
    assert np.frombuffer(bytes(buf), np.uint8).tolist() == want.tolist()


LATER_ARGUMENT = """
import numpy as np, pygame, blendmix
pygame.display.init()
plain = pygame.Surface((2048, 2048), 0, 32)  # freed pixels are unmapped
rows = pygame.surfarray.pixels2d(plain).T[0].view(np.int32).reshape(-1, 2)  # read in place
rows[...] = 3
class Src(pygame.Surface):
    def get_view(self, kind="2"):
        plain.__init__((4, 4), 0, 32)  # frees what rows points at
        return pygame.Surface.get_view(self, kind)
src = Src((8, 8), pygame.SRCALPHA, 32)
src.fill((1, 1, 1, 1))
dst = np.zeros((16, 16, 4), np.uint8)
CALL
rows = None
assert dst[3, 3, 0] > 0, dst[3, 3]
print("ok")
"""


@pytest.mark.parametrize("call", [
    "blendmix.blits(dst, src, rows)",
    "blendmix.blits(dst, src, rows, np.zeros((1024, 4), np.int32) + (0, 0, 2, 2))",
    "blendmix.blits(dst, src, np.full((512, 2), 3, np.int32), rows.reshape(-1, 4))",
])
def test_rows_over_pygame_pixels_that_a_later_argument_frees(call):
    assert "ok" in run_child(LATER_ARGUMENT.replace("CALL", call))
