"""sdlsurface.Surface arguments, which blendmix holds through the companion module's record of
the surface: refused once destroyed or over pygame's display surface as the Surface's own
methods refuse it, their pixels kept for a call that a Surface's destruction meets, and
blendmix importing without the companion."""
import os
import subprocess
import sys
import threading
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
import sdlsurface  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

DESTROYED = "Surface.bytes_per_pixel: this Surface was destroyed"


def _surface(w=4, h=4, fill=(1, 2, 3, 4)):
    s = sdlsurface.Surface(w, h)
    s.fill(bytes(fill))
    return s


@pytest.mark.parametrize("role", ["dst", "src"])
def test_surface_destroyed_between_calls(role):
    s, other = _surface(), np.full((4, 4, 4), 9, np.uint8)
    args = (s, other) if role == "dst" else (other, s)
    assert blendmix.blit(*args) == (0, 0, 4, 4)
    sdlsurface.Surface.__swig_destroy__(s)
    before = other.copy()
    for call in (lambda: blendmix.blit(*args), lambda: blendmix.blits(*args, [(0, 0)])):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == DESTROYED
    if role == "dst":
        with pytest.raises(ValueError, match=DESTROYED):
            blendmix.points(s, [(0, 0)], 1)
    assert (other == before).all()


@pytest.fixture
def screen():
    pygame.display.init()
    try:
        yield pygame.display.set_mode((8, 8), 0, 32)
    finally:
        pygame.display.quit()


@needs_pygame
def test_surface_over_the_display_refused_live_and_lost(screen):
    over = sdlsurface.from_pygame(screen)
    other = np.zeros((2, 2, 4), np.uint8)
    for args in ((over, other), (other, over)):
        with pytest.raises(ValueError, match=r"^Surface.view\(\): no view of a surface over "
                                             "pygame's display surface"):
            blendmix.blit(*args)
    pygame.display.quit()
    for args in ((over, other), (other, over)):
        with pytest.raises(ValueError, match="^Surface.bytes_per_pixel: the pygame surface's "
                                             "pixels are gone"):
            blendmix.blit(*args)
    assert not other.any()


def test_surface_destroyed_while_a_call_blends_from_it():
    """The call runs without the GIL; the source's record outlives its Surface until the call
    ends, so the result is that of an undisturbed call (a freed source would be read after
    its memory went, which the sanitizer run reports)."""
    src = _surface(256, 256, (1, 1, 1, 1))
    dst = np.zeros((256, 256, 4), np.uint8)
    positions = np.zeros((250, 2), np.int32)
    started = threading.Event()

    def destroy():
        started.wait()
        # Once the blend has begun (its first bytes are in dst): the call holds the record by
        # then, with or without a GIL to keep this thread out until it lets it go.
        deadline = time.monotonic() + 10
        while not dst.any() and time.monotonic() < deadline:
            pass
        sdlsurface.Surface.__swig_destroy__(src)

    killer = threading.Thread(target=destroy)
    killer.start()
    started.set()
    blendmix.blits(dst, src, positions)
    killer.join()
    assert (dst == 250).all()
    with pytest.raises(ValueError, match=DESTROYED):
        blendmix.blit(dst, src)


def test_blendmix_imports_without_sdlsurface():
    code = """
import sys
import blendmix
assert "sdlsurface" not in sys.modules and "_sdlsurface" not in sys.modules
import numpy as np
blendmix.blit(np.zeros((2, 2, 4), np.uint8), np.ones((2, 2), np.uint32))
assert "sdlsurface" not in sys.modules and "_sdlsurface" not in sys.modules
import sdlsurface
s = sdlsurface.Surface(2, 2)
assert blendmix.blit(s, np.ones((2, 2), np.uint32), (1, 0)) == (1, 0, 1, 2)
assert s.get_pixel(1, 1) == bytes([1, 0, 0, 0]) and s.get_pixel(0, 1) == bytes(4)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
