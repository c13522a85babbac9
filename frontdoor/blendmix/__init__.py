"""Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.

blit() blends one rectangle, blits() one source at many places (or many sources each at its own), points() colours into single
pixels, fill() a solid colour into a rectangle; each works in place, byte by byte, with the rules of Mode.

The types of their arguments are here too, for annotations of one's own (blendmix.Target,
blendmix.Position, blendmix.Colours, ...: see _types.py).
"""
from importlib import metadata as _metadata

from ._blendmix import Mode, blit, blits, fill, points
from ._types import Area as Area
from ._types import Areas as Areas
from ._types import BlitItem as BlitItem
from ._types import BlitItems as BlitItems
from ._types import ChangedRect as ChangedRect
from ._types import Colour as Colour
from ._types import Colours as Colours
from ._types import Coordinate as Coordinate
from ._types import ModeName as ModeName
from ._types import PointModeName as PointModeName
from ._types import Position as Position
from ._types import Positions as Positions
from ._types import Source as Source
from ._types import Target as Target
from ._types import Threads as Threads

__all__ = ["Mode", "blit", "blits", "fill", "points"]

try:
    __version__: str = _metadata.version("blendmix")
except _metadata.PackageNotFoundError:
    # The package as the build lays it out (the stub generator imports it there), with no
    # installed distribution to say: a version that sorts below every release.
    __version__ = "0+unknown"
