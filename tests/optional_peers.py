"""pygame-ce, which PyPI has no wheel of for some Pythons (the free-threaded builds): the
module, or None where it is not installed, and the mark of the tests that need it, which skip
there."""
import os

import pytest

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

try:
    import pygame
except ImportError:
    pygame = None

needs_pygame = pytest.mark.skipif(pygame is None, reason="pygame-ce is not installed")


def pygame_param(*values, **kw):
    """A case of a parametrized test that needs pygame-ce."""
    return pytest.param(*values, marks=needs_pygame, **kw)
