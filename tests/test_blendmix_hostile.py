"""Objects that fight the conversions: sequences changed by the code run while they are read,
exceptions raised from __index__, __getitem__ or a buffer export, lying subclasses. Each call
does what it says or raises; none crashes, and an exception that is no refusal of ours (here
Boom, in real life KeyboardInterrupt or MemoryError) reaches the caller as it was raised."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

import blendmix  # noqa: E402
from optional_peers import needs_pygame, pygame  # noqa: E402

S = np.full((2, 2, 4), 1, np.uint8)


class Boom(Exception):
    pass


class Clearing:
    """An int whose __index__ empties the list it sits in (and its row)."""

    def __init__(self, value, victims):
        self.value, self.victims = value, victims

    def __index__(self):
        for v in self.victims:
            v.clear()
        return self.value


class Exploding:
    def __index__(self):
        raise Boom


class BadSequence:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise Boom


def test_a_list_emptied_while_its_items_are_read():
    d = np.zeros((4, 4, 4), np.uint8)
    positions = [[0, 0], [1, 1], [2, 2]]
    positions[0][1] = Clearing(0, [positions])
    blendmix.blits(d, S, positions)  # the items as they were when the call began
    assert d[:, :, 0].tolist() == [[1, 1, 0, 0], [1, 2, 1, 0], [0, 1, 2, 1], [0, 0, 1, 1]]
    positions = [[0, 0], [1, 1]]
    positions[0][1] = Clearing(0, [positions[1]])  # a row emptied before its turn
    with pytest.raises(ValueError, match="positions row 1 must be a pair of numbers"):
        blendmix.blits(d, S, positions)
    row = [0, 0]
    row[0] = Clearing(1, [row])
    assert blendmix.points(d, [row], (0, 0, 0, 9)) == 1 and d[0, 1, 3] == 1 + 9
    colours = [(1, 0, 0, 0), (0, 0, 0, 0)]
    colours[0] = [Clearing(5, [colours]), 0, 0, 0]
    assert blendmix.points(d, [(3, 3), (3, 3)], colours) == 2 and d[3, 3, 0] == 1 + 5


@pytest.mark.parametrize("call", [
    lambda d: blendmix.blit(d, S, (Exploding(), 0)),
    lambda d: blendmix.blit(d, S, (0, 0), (0, 0, 1, Exploding())),
    lambda d: blendmix.blit(d, S, mode="add_alpha", alpha=Exploding()),
    lambda d: blendmix.blits(d, S, [(0, 0), (Exploding(), 1)]),
    lambda d: blendmix.blits(d, S, np.zeros((1, 2), np.int32), [(0, 0, Exploding(), 1)]),
    lambda d: blendmix.points(d, [(0, 0)], [(1, 2, 3, Exploding())]),
    lambda d: blendmix.blit(d, S, BadSequence()),
    lambda d: blendmix.blits(d, S, BadSequence()),
    lambda d: blendmix.points(d, [(0, 0)], BadSequence()),
], ids=["dest", "area", "alpha", "positions", "areas", "colours", "dest sequence",
        "positions sequence", "colours sequence"])
def test_foreign_exceptions_pass_through(call):
    d = np.zeros((2, 2, 4), np.uint8)
    with pytest.raises(Boom):
        call(d)
    assert not d.any()


# Without pygame-ce the classes stand on object, and their tests skip.
SurfaceBase = pygame.Surface if pygame is not None else object


class LyingSurface(SurfaceBase):
    """A pygame surface whose clip rectangle reaches far past it and whose alpha is odd."""

    def get_clip(self):
        return pygame.Rect(-1000, -1000, 5000, 5000)

    def get_alpha(self):
        return 300


@needs_pygame
def test_a_lying_pygame_surface_writes_only_its_own_pixels():
    base = pygame.Surface((6, 6), pygame.SRCALPHA, 32)
    inner = LyingSurface((2, 2), pygame.SRCALPHA, 32)
    assert blendmix.blit(inner, np.full((8, 8, 4), 7, np.uint8), (-3, -3)) == (0, 0, 2, 2)
    assert blendmix.points(inner, [(5, 5), (1, 1), (-1, 0)], 1) == 1
    assert not base.get_locked() and not inner.get_locked()
    with pytest.raises(ValueError, match="must lie between 0 and 255, not 300"):
        blendmix.blit(inner, LyingSurface((2, 2), pygame.SRCALPHA, 32), mode="add_alpha")


class NoView(SurfaceBase):
    def get_view(self, kind="2"):
        return 42


@needs_pygame
def test_a_pygame_surface_without_a_view_is_refused():
    with pytest.raises(TypeError):
        blendmix.blit(NoView((2, 2), pygame.SRCALPHA, 32), S)
