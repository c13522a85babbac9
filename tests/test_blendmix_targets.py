"""What blendmix blends into and from: numpy arrays of both layouts and their windows, other
buffers, read-only and broadcast sources, pygame-ce surfaces (subsurfaces and the display
surface under the dummy video driver) and sdlsurface surfaces; and the GIL released while two
threads blend."""
import contextlib
import os
import sys
import threading
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from optional_peers import needs_pygame, pygame, pygame_param  # noqa: E402

PIXEL = (10, 20, 30, 40)


def sprite(w=2, h=2, pixel=PIXEL):
    return np.full((h, w, 4), pixel, np.uint8)


# Sources that all hold a 2 x 2 sprite of PIXEL.
def _readonly():
    a = sprite()
    a.flags.writeable = False
    return a


def _sdl():
    s = sdlsurface.Surface(2, 2)
    s.fill(bytes(PIXEL))
    return s


def _pygame():
    s = pygame.Surface((2, 2), pygame.SRCALPHA, 32)
    np.asarray(s.get_view("2")).T[...] = np.frombuffer(bytes(PIXEL), np.uint32)[0]
    return s


SOURCES = {
    "(h, w, 4) uint8": sprite,
    "(h, w) uint32": lambda: sprite().view(np.uint32)[..., 0],
    "(h, w) int32": lambda: sprite().view(np.int32)[..., 0],
    "read-only array": _readonly,
    "broadcast rows (stride 0)": lambda: np.broadcast_to(sprite(2, 1), (2, 2, 4)),
    "window with a row step": lambda: sprite(3, 4)[::2, 1:],
    "memoryview": lambda: memoryview(sprite()),
    "bytes as a memoryview cast": lambda: memoryview(bytes(PIXEL) * 4).cast("B", (2, 2, 4)),
    "sdlsurface.PixelView": lambda: _sdl().view(),
    "sdlsurface.Surface": _sdl,
    "pygame.Surface": _pygame,
}


@pytest.mark.parametrize("make", [(pygame_param if name.startswith("pygame") else pytest.param)(make, id=name)
                                  for name, make in SOURCES.items()])
def test_every_kind_of_source(make):
    dst = np.zeros((3, 3, 4), np.uint8)
    assert blendmix.blit(dst, make(), (1, 1)) == (1, 1, 2, 2)
    assert dst[1:, 1:].tolist() == [[list(PIXEL)] * 2] * 2 and dst[0].sum() == dst[:, 0].sum() == 0


def _pixels(target):
    """The (h, w, 4) bytes of a destination, to look at."""
    if pygame is not None and isinstance(target, pygame.Surface):
        return np.asarray(target.get_view("2")).T.copy().view(np.uint8).reshape(
            target.get_height(), target.get_width(), 4)
    if isinstance(target, sdlsurface.Surface):
        return np.asarray(target.view()).copy()
    return np.asarray(target).view(np.uint8).reshape(3, 3, 4)


DESTINATIONS = {
    "(h, w, 4) uint8": lambda: np.zeros((3, 3, 4), np.uint8),
    "(h, w) uint32": lambda: np.zeros((3, 3), np.uint32),
    "window of a larger array": lambda: np.zeros((5, 9, 4), np.uint8)[1:4, 2:5],
    "memoryview": lambda: memoryview(np.zeros((3, 3, 4), np.uint8)),
    "bytearray as a memoryview cast": lambda: memoryview(bytearray(36)).cast("B", (3, 3, 4)),
    "sdlsurface.Surface": lambda: sdlsurface.Surface(3, 3),
    "sdlsurface.PixelView": lambda: sdlsurface.Surface(3, 3).view(),
    "pygame.Surface": lambda: pygame.Surface((3, 3), pygame.SRCALPHA, 32),
}


@pytest.mark.parametrize("make", [(pygame_param if name.startswith("pygame") else pytest.param)(make, id=name)
                                  for name, make in DESTINATIONS.items()])
def test_every_kind_of_destination(make):
    dst = make()
    blendmix.blit(dst, sprite(), (1, 1))
    # The same bytes as a colour: a sequence is bytes in address order on an array, channels
    # on a surface; an int is the pixel value on both (on this little-endian machine).
    surface = isinstance(dst, sdlsurface.Surface) or (pygame is not None and isinstance(dst, pygame.Surface))
    colour = int.from_bytes(bytes(PIXEL), "little") if surface else PIXEL
    assert blendmix.points(dst, [(0, 0), (0, 0)], colour) == 2
    expect = np.zeros((3, 3, 4), np.uint8)
    expect[1:, 1:] = PIXEL
    expect[0, 0] = [2 * v for v in PIXEL]
    # A PixelView is read through itself: the Surface it was made from may be gone already.
    assert (_pixels(dst) == expect).all()


@pytest.fixture
def screen():
    pygame.display.init()
    try:
        yield pygame.display.set_mode((40, 30), 0, 32)
    finally:
        pygame.display.quit()


@needs_pygame
def test_display_surface_without_a_lock_dance(screen):
    screen.fill((0, 0, 80))
    glow = pygame.Surface((8, 8), pygame.SRCALPHA, 32)
    glow.fill((100, 50, 0, 0))
    assert blendmix.blit(screen, glow, (36, 2)) == (36, 2, 4, 8)
    assert not screen.get_locked() and not glow.get_locked()
    assert screen.get_at((37, 3))[:3] == (100, 50, 80) and screen.get_at((35, 3))[:3] == (0, 0, 80)
    pygame.display.flip()  # pygame may display it at once: nothing of ours holds it


@needs_pygame
def test_pygame_clip_subsurface_and_alpha():
    base = pygame.Surface((10, 10), pygame.SRCALPHA, 32)
    sub = base.subsurface((2, 3, 5, 5))
    sub.set_clip((1, 1, 3, 3))
    src = pygame.Surface((5, 5), pygame.SRCALPHA, 32)
    src.fill((200, 100, 40, 255))
    src.set_alpha(128)
    assert blendmix.blit(sub, src, mode="add_alpha") == (1, 1, 3, 3)
    assert blendmix.points(sub, [(0, 0), (1, 1), (3, 3), (4, 4)], (1, 1, 1, 1)) == 2
    blendmix.blits(sub, src, [(0, 0), (2, 2)], [(0, 0, 1, 1)] * 2)
    assert not base.get_locked() and not sub.get_locked() and not src.get_locked()
    expect = {(1, 1): (101, 51, 21, 128), (2, 1): (100, 50, 20, 127), (2, 2): (255, 150, 60, 255),
              (3, 3): (101, 51, 21, 128), (0, 0): (0, 0, 0, 0), (4, 4): (0, 0, 0, 0)}
    for (x, y), colour in expect.items():
        assert tuple(sub.get_at((x, y))) == colour, (x, y)
    assert tuple(base.get_at((4, 5))) == (255, 150, 60, 255)  # the subsurface's (2, 2)


@needs_pygame
def test_pygame_surface_without_per_surface_alpha_needs_alpha():
    src = pygame.Surface((2, 2), 0, 32)
    assert src.get_alpha() is None
    dst = np.zeros((2, 2, 4), np.uint8)
    with pytest.raises(ValueError, match="src has no per-surface alpha"):
        blendmix.blit(dst, src, mode="add_alpha")
    blendmix.blit(dst, np.full((2, 2, 4), 100, np.uint8), mode="add_alpha", alpha=128)
    assert dst.max() == dst.min() == 50


@contextlib.contextmanager
def other_thread_turns():
    """A thread that counts its turns while the block runs, and a function that reads the count.
    The switch interval, far longer than any test, lets the GIL change hands only where a thread
    lets it go; the counting thread lets it go on every turn, so it runs only while this thread
    is inside a call that let the GIL go, and this one gets it back as soon as it wants it."""
    if not getattr(sys, "_is_gil_enabled", lambda: True)():
        pytest.skip("no GIL in this interpreter")
    count, stop = [0], threading.Event()

    def counting():
        while not stop.is_set():
            count[0] += 1
            time.sleep(0)

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    thread = threading.Thread(target=counting)
    thread.start()
    try:
        yield lambda: count[0]
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(previous)


def test_gil_is_released_while_blending():
    """Another thread runs Python code during long blits() calls and never during short ones,
    and two threads blending distinct arrays at once get the bytes of doing it one after the
    other."""
    rng = np.random.default_rng(6)
    a, b = (rng.integers(0, 256, (1024, 1024, 4), np.uint8) for _ in range(2))
    src = rng.integers(0, 8, (1024, 1024, 4), np.uint8)
    positions = rng.integers(-256, 256, (16, 2)).astype(np.int32)
    expect_a, expect_b = a.copy(), b.copy()
    for x, y in positions.tolist():
        blendmix.blit(expect_a, src, (x, y))
        blendmix.blit(expect_b, src, (x, y))
    workers = [threading.Thread(target=blendmix.blits, args=(d, src, positions)) for d in (a, b)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert (a == expect_a).all() and (b == expect_b).all()

    small_dst, small_src = np.zeros((8, 8, 4), np.uint8), src[:8, :8]
    with other_thread_turns() as turns:
        start = turns()
        for _ in range(100):
            blendmix.blits(small_dst, small_src, positions[:4] % 8)
        kept = turns() - start
        # Until the other thread had 100 turns, with a bound only a kept GIL reaches.
        start, deadline = turns(), time.monotonic() + 60
        while turns() - start < 100 and time.monotonic() < deadline:
            blendmix.blits(a, src, positions)
        released = turns() - start
    assert kept == 0, f"short calls let the GIL go: the other thread ran {kept} times"
    assert released >= 100, f"long calls kept the GIL: the other thread ran {released} times in 60 s"
