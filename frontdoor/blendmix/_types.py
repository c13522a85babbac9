"""The argument types of blendmix's functions, for type checkers (nothing here at run time)."""
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from typing import Any, Literal, Protocol, Sequence, SupportsIndex, Union

    from _typeshed import ReadableBuffer, WriteableBuffer

    import sdlsurface

    class ArrayLike(Protocol):
        """A numpy array (which type checkers see as a buffer only from Python 3.12 on)."""

        @property
        def __array_interface__(self) -> "dict[str, Any]": ...

    class PygameSurface(Protocol):
        """What blendmix uses of a pygame-ce Surface."""

        def get_view(self, kind: Any = ..., /) -> Any: ...
        def get_clip(self) -> Any: ...
        def get_alpha(self) -> Any: ...

    # Pixels: a destination is written, a source only read.
    Target = Union[WriteableBuffer, ArrayLike, PygameSurface, sdlsurface.Surface]
    Source = Union[ReadableBuffer, ArrayLike, PygameSurface, sdlsurface.Surface]

    Position = Sequence[SupportsIndex]
    Area = Sequence[SupportsIndex]
    Positions = Union[ArrayLike, ReadableBuffer, Sequence[Sequence[SupportsIndex]]]
    Areas = Union[ArrayLike, ReadableBuffer, Sequence[Sequence[SupportsIndex]]]
    Colour = Union[SupportsIndex, Sequence[SupportsIndex]]
    Colours = Union[Colour, ArrayLike, ReadableBuffer, Sequence[Sequence[SupportsIndex]]]

    # threads=: a thread count from 1 up, or "auto".
    Threads = Union[int, Literal["auto"]]

    PointModeName = Literal["add", "subtract", "multiply", "min", "max"]
    ModeName = Union[PointModeName, Literal["add_alpha"]]
