"""Test requirements that PyPI has no wheel of for some Pythons (pygame-ce for the free-threaded
builds, mypy for 3.13t): pygame, or None where it is not installed, and the marks of the tests
that need them, which skip there."""
import importlib.util
import os

import pytest

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

try:
    import pygame
except ImportError:
    pygame = None

needs_pygame = pytest.mark.skipif(pygame is None, reason="pygame-ce is not installed")
needs_mypy = pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")


def pygame_param(*values, **kw):
    """A case of a parametrized test that needs pygame-ce."""
    return pytest.param(*values, marks=needs_pygame, **kw)
