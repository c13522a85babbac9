"""Real SDL 1.2 surfaces, rectangles, colours and coordinates for _rectmix and _dotmix.

Every class holds a pointer object of the SWIG runtime under `this`, which the blend modules
accept; the native record is freed with the Python object (or by `__swig_destroy__`, after
which every use raises ValueError here and TypeError in the blend modules). Integers may be
any object with `__index__`, such as numpy integer scalars.
"""
from typing import Any, Iterator, NoReturn, Protocol, SupportsIndex, Tuple

from _typeshed import WriteableBuffer

class SwigPointer(Protocol):
    """A pointer object of the SWIG runtime, as any module of that runtime makes them."""

    def disown(self) -> Any: ...
    def acquire(self) -> Any: ...

class HasPointer(Protocol):
    """An object that holds a pointer object under `this`, as SWIG proxy classes do."""

    @property
    def this(self) -> Any: ...

# What the blend modules accept for a surface, a rectangle, a colour or a coordinate.
SurfaceLike = Surface | HasPointer | SwigPointer
RectLike = Rect | HasPointer | SwigPointer
Uint32Like = Uint32 | HasPointer | SwigPointer
Sint16Like = Sint16 | HasPointer | SwigPointer

class Rect:
    """An SDL_Rect: x, y (signed 16 bits), w, h (unsigned 16 bits)."""

    this: Any
    x: int
    y: int
    w: int
    h: int
    def __init__(self, x: SupportsIndex = 0, y: SupportsIndex = 0, w: SupportsIndex = 0,
                 h: SupportsIndex = 0) -> None:
        """A rectangle; a field out of range raises OverflowError, here as when set."""
    def __iter__(self) -> Iterator[int]:
        """x, y, w and h, in that order."""
    def __eq__(self, other: object) -> bool:
        """Equal when all four fields are equal."""
    def __reduce__(self) -> Tuple[type, Tuple[int, int, int, int]]:
        """A value: copy.copy, copy.deepcopy and pickle make new, independent rectangles."""

class Uint32:
    """A Uint32 value, such as a colour; `value` reads and writes it."""

    this: Any
    value: int
    def __init__(self, value: SupportsIndex = 0) -> None:
        """A Uint32 holding `value`, 0 to 0xFFFFFFFF (OverflowError otherwise)."""
    def __reduce__(self) -> Tuple[type, Tuple[int]]:
        """A value: copies and pickles are new, independent Uint32s."""

class Sint16:
    """A Sint16 value, such as a coordinate; `value` reads and writes it."""

    this: Any
    value: int
    def __init__(self, value: SupportsIndex = 0) -> None:
        """A Sint16 holding `value`, -32768 to 32767 (OverflowError otherwise)."""
    def __reduce__(self) -> Tuple[type, Tuple[int]]:
        """A value: copies and pickles are new, independent Sint16s."""

class PixelView:
    """A writable buffer over a surface's pixels, (height, width, 4) bytes with strides
    (pitch, 4, 1); it keeps the pixel memory alive, whatever happens to the Surface object.
    Made by Surface.view()."""

    @property
    def surface(self) -> Surface | None:
        """The Surface this view was made from, or None once that object has gone."""
    def __buffer__(self, flags: int, /) -> memoryview:
        """The buffer protocol: numpy.asarray(view) and memoryview(view) wrap the pixels."""

class Surface:
    """A software SDL 1.2 surface, made by SDL (or over a caller's buffer) and freed with
    this object."""

    this: Any
    def __init__(self, width: SupportsIndex, height: SupportsIndex, pitch: SupportsIndex = 0,
                 depth: SupportsIndex = 32) -> None:
        """A zeroed surface. pitch 0 lays the rows out as SDL does (4 * width bytes at 32
        bits); a positive pitch places rows that many bytes apart (at least one whole row, at
        most 65535). Rows of at most 65535 bytes, up to 2147483647 of them as memory allows.
        depth 8, 16 or 24 makes surfaces that the blend modules refuse. ValueError for a size
        or pitch SDL 1.2 cannot hold, MemoryError when memory runs out."""
    @property
    def width(self) -> int:
        """Width in pixels."""
    @property
    def height(self) -> int:
        """Height in pixels."""
    @property
    def pitch(self) -> int:
        """Bytes from one row to the next."""
    @property
    def bytes_per_pixel(self) -> int:
        """Bytes per pixel: 4 for a 32-bit surface."""
    @property
    def alpha(self) -> int:
        """The per-surface alpha, 0 to 255, that rectmix_add_alpha scales by."""
    @alpha.setter
    def alpha(self, value: int) -> None:
        """Set the per-surface alpha (ValueError outside 0 to 255); also marks the surface
        for alpha blending, as SDL_SetAlpha does."""
    def clip_rect(self) -> Rect:
        """A copy of the clip rectangle."""
    def set_clip_rect(self, rect: RectLike | None = None) -> bool:
        """SDL_SetClipRect: keeps the clip rectangle inside the surface; None clips to the
        whole surface. False when rect lies wholly outside, leaving an empty clip rectangle."""
    def set_raw_clip_rect(self, x: SupportsIndex, y: SupportsIndex, w: SupportsIndex,
                          h: SupportsIndex) -> None:
        """Store the clip rectangle as given, even outside the surface."""
    def tobytes(self) -> bytes:
        """The whole pixel memory, pitch * height bytes, row padding included (for a surface
        over a buffer, up to where the buffer ends, at least to the last pixel)."""
    def frombytes(self, data: PixelBytes, /) -> None:
        """Overwrite the whole pixel memory with as many bytes as tobytes() returns
        (ValueError otherwise)."""
    def get_pixel(self, x: SupportsIndex, y: SupportsIndex) -> bytes:
        """The pixel's bytes in address order; IndexError outside the surface."""
    def set_pixel(self, x: SupportsIndex, y: SupportsIndex, data: PixelBytes, /) -> None:
        """Write the pixel's bytes, in address order, e.g. (1, 2, 3, 4) or b"\\x01\\x02\\x03\\x04";
        IndexError outside the surface."""
    def fill(self, data: PixelBytes, /) -> None:
        """Write every pixel with the same bytes, in address order, e.g. (1, 2, 3, 4); row
        padding is left alone."""
    def view(self) -> PixelView:
        """A writable buffer over the pixels, (height, width, 4) bytes with strides
        (pitch, 4, 1), for numpy.asarray or memoryview; no copy. The view keeps the pixel
        memory alive (pygame may still free a pygame surface's: see from_pygame). ValueError
        for a surface whose pixels are not 4 bytes wide, one over pygame's display surface, or
        one whose pygame surface's pixels pygame freed."""
    def __copy__(self) -> Surface:
        """A new surface with a copy of the pixel memory, the channel masks, the clip
        rectangle and the alpha."""
    def __deepcopy__(self, memo: Any) -> Surface:
        """As __copy__."""
    def __reduce__(self) -> NoReturn:
        """A Surface cannot be pickled: TypeError."""

# A pixel's (or the whole memory's) bytes in address order: a bytes-like object, or a tuple or
# list of ints 0 to 255.
PixelBytes = bytes | bytearray | memoryview | Tuple[int, ...] | list[int]

class ArrayLike(Protocol):
    """A numpy array (which type checkers see as a buffer only from Python 3.12 on)."""

    @property
    def __array_interface__(self) -> dict[str, Any]: ...

class PygameSurfaceLike(Protocol):
    """What from_pygame uses of a pygame-ce Surface."""

    def get_bytesize(self) -> int: ...
    def get_buffer(self) -> WriteableBuffer: ...
    def get_size(self) -> tuple[int, int]: ...
    def get_pitch(self) -> int: ...
    def get_clip(self) -> Any: ...
    def get_masks(self) -> tuple[int, int, int, int]: ...
    def get_alpha(self) -> int | None: ...
    def get_parent(self) -> Any: ...

def from_buffer(buffer: WriteableBuffer | ArrayLike, width: SupportsIndex | None = None,
                height: SupportsIndex | None = None, pitch: SupportsIndex | None = None) -> Surface:
    """A 32-bit surface over the memory of a writable buffer, without a copy: blending into
    it changes the buffer. The surface holds the buffer (and so the object that exports it)
    until it is freed.

    Accepted: (height, width, 4) bytes or (height, width) 4-byte integers, such as numpy
    uint8 and uint32 arrays, with rows in increasing address order up to 65535 bytes apart
    and pixels 4 bytes apart (windows and row steps of an array are fine); or a contiguous
    1-D buffer (bytearray, memoryview) with width and height given, pitch defaulting to
    4 * width. ValueError "cannot make a surface over this buffer: ..." for a read-only
    buffer or any other layout; TypeError for an object that exports no buffer."""

def from_pygame(surface: PygameSurfaceLike) -> Surface:
    """A surface over a 32-bit pygame-ce surface's pixels (subsurfaces included, up to their
    last pixel), with its channel masks, clip rectangle (empty where pygame's misses the
    surface) and per-surface alpha. The pygame surface stays locked while the result lives:
    drop the result before pygame blits from, onto or displays that surface. The result is
    checked before each use and refused with ValueError once pygame has freed the pixels:
    Surface.__init__ of the surface or of any surface it is a subsurface of, and for the
    display surface (or a subsurface of it) set_mode, display.quit or quit. A surface over
    the display has no view(). TypeError for anything but a pygame-ce Surface, ValueError for
    a surface without 4-byte pixels or whose channels are not each one whole byte."""
