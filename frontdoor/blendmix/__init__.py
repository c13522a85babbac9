"""Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.

blit() blends one rectangle, blits() one source at many places, points() colours into single
pixels; each works in place, byte by byte, with the rules of Mode.
"""
from ._blendmix import Mode, blit, blits, points

__all__ = ["Mode", "blit", "blits", "points"]
