"""Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.

blit() blends one rectangle, blits() one source at many places (or many sources each at its own), points() colours into single
pixels, fill() a solid colour into a rectangle; each works in place, byte by byte, with the rules of Mode.
runtime() and show_runtime() (also python -m blendmix) tell which row kernels this build and CPU
run.

The types of their arguments are here too, for annotations of one's own (blendmix.Target,
blendmix.Position, blendmix.Colours, ...: see _types.py).
"""
from ._blendmix import Mode, blit, blits, fill, points
from ._runtime import runtime, show_runtime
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

from ._version import __version__ as __version__

__all__ = ["Mode", "blit", "blits", "fill", "points", "runtime", "show_runtime"]
