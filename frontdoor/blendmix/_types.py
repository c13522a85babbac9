"""The argument types of blendmix's functions, for type checkers and for users' own annotations.

Re-exported from blendmix (blendmix.Target, blendmix.Position, ...). The aliases exist at run
time too, as unions of forward references, so that importing them imports neither numpy nor
pygame; only type checkers resolve them. numpy's and pygame-ce's own stubs are used when they
are installed; a checker that cannot find one of them takes its part of an alias as Any (the
alias then accepts anything, as it must: nothing about it can be checked).
"""
from typing import TYPE_CHECKING, Iterable, Literal, Optional, Sequence, SupportsIndex, Tuple, Union

if TYPE_CHECKING:
    from typing import Any

    import numpy
    import numpy.typing
    import pygame
    from _typeshed import ReadableBuffer, WriteableBuffer

    import sdlsurface

# Pixels: a numpy array of (h, w, 4) uint8 or (h, w) 4-byte integers, any other buffer of that
# layout, a pygame-ce Surface, an sdlsurface.Surface. A destination is written, a source only
# read (so a read-only buffer is a source only: bytes, a read-only array).
Pixels = Union[
    "numpy.typing.NDArray[Union[numpy.uint8, numpy.int32, numpy.uint32]]",
    "pygame.Surface",
    "sdlsurface.Surface",
]
Target = Union[Pixels, "WriteableBuffer"]
Source = Union[Pixels, "ReadableBuffer"]

# One coordinate: a Python or numpy int or float.
Coordinate = Union[SupportsIndex, float, "numpy.floating[Any]"]
# dest= and each position: a pair (x, y), or anything whose first two items are x and y: a
# pygame Vector2, Rect or FRect, any 4-sequence of numbers, a 1-D numpy array of numbers
# (np.array([x, y]): numpy's stubs make no array a Sequence).
Position = Union[
    Sequence[Coordinate],
    "numpy.ndarray[Tuple[int], numpy.dtype[Union[numpy.integer[Any], numpy.floating[Any]]]]",
    "pygame.Vector2",
    "pygame.Rect",
    "pygame.FRect",
]
# area=: (x, y, w, h), ((x, y), (w, h)), a pygame Rect or FRect.
Area = Union[Sequence[Coordinate], Sequence[Sequence[Coordinate]], "pygame.Rect", "pygame.FRect"]
# Many of them: an (N, 2) or (N, 4) numpy array or buffer of numbers, or any iterable of them
# (generators included).
NumberArray = Union[
    "numpy.typing.NDArray[Union[numpy.integer[Any], numpy.floating[Any]]]", "ReadableBuffer"
]
Positions = Union[NumberArray, Iterable[Position]]
Areas = Union[NumberArray, Iterable[Area]]
# blits' sequence form: items (src, dest) or (src, dest, area), area None for all of src; any
# iterable of them (generators included).
BlitItem = Union[Tuple[Source, Position], Tuple[Source, Position, Optional[Area]]]
BlitItems = Iterable[BlitItem]

# One colour: an int whose byte i meets pixel byte i (a numpy integer too), a pygame Color, 3 or
# 4 ints, 4 bytes (any bytes-like object).
Colour = Union[SupportsIndex, "pygame.Color", Sequence[SupportsIndex], "ReadableBuffer"]
# One for all points, or one per point: a sequence of colours, an (N,) integer array of any
# width, an (N, 3) or (N, 4) uint8 array.
Colours = Union[Colour, Sequence[Colour], "numpy.typing.NDArray[numpy.integer[Any]]"]

# threads=: a thread count from 1 up, or "auto". A bool is an int to a type checker, but no
# thread count: the functions' stubs refuse it by an overload of its own, which run time
# refuses with TypeError.
Threads = Union[int, Literal["auto"]]

# The names of the modes (points() takes PointModeName), made by the build from the core's
# list of rules (blend/blend_rules.h).
from ._mode_names import ModeName as ModeName  # noqa: E402
from ._mode_names import PointModeName as PointModeName  # noqa: E402

# What blit() returns, and blits(changed=True) one per sprite: (x, y, w, h) of dst changed.
ChangedRect = Tuple[int, int, int, int]
