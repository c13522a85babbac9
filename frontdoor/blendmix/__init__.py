"""Blend modes straight into numpy arrays, pygame-ce surfaces and SDL surfaces.

blit() blends one rectangle, blits() one source at many places (or many sources each at its own), points() colours into single
pixels, fill() a solid colour into a rectangle; each works in place, byte by byte, with the rules of Mode.
runtime() and show_runtime() (also python -m blendmix) tell which row kernels this build and CPU
run.

The types of their arguments are here too, for annotations of one's own (blendmix.Target,
blendmix.Position, blendmix.Colours, ...: see _types.py).
"""
from ._blendmix import Mode, blit, blits, fill, points
from ._version import __version__ as __version__

# The argument types and runtime() are imported at their first use: both need typing, which
# would be a third of the package's import time. Type checkers take them from here (a module
# of its own named TYPE_CHECKING is theirs, as typing's is: typing itself is not imported).
TYPE_CHECKING = False
if TYPE_CHECKING:
    from ._runtime import runtime as runtime
    from ._runtime import show_runtime as show_runtime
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

__all__ = ["Mode", "blit", "blits", "fill", "points", "runtime", "show_runtime"]

if not TYPE_CHECKING:  # hidden from checkers, to which an unknown name stays an error
    _LAZY = {
        "runtime": "_runtime", "show_runtime": "_runtime",
        **dict.fromkeys(["Area", "Areas", "BlitItem", "BlitItems", "ChangedRect", "Colour",
                         "Colours", "Coordinate", "ModeName", "PointModeName", "Position",
                         "Positions", "Source", "Target", "Threads"], "_types"),
    }

    def __getattr__(name):
        module = _LAZY.get(name)
        if module is None:
            raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
        import importlib

        value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
        globals()[name] = value
        return value

    def __dir__():
        return sorted(set(globals()) | set(_LAZY))
