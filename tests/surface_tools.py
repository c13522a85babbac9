"""Surfaces for the tests: a ctypes mirror of SDL 1.2's SDL_Surface record to poke a real
surface into states the companion module never makes, and views of one shared byte arena, so
that a test sees every byte around a surface and surfaces can share memory."""
import contextlib
import ctypes

import sdlsurface

class SDLRectRecord(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int16), ("y", ctypes.c_int16),
                ("w", ctypes.c_uint16), ("h", ctypes.c_uint16)]


# SDL_video.h, SDL 1.2.
class SDLSurfaceRecord(ctypes.Structure):
    _fields_ = [
        ("flags", ctypes.c_uint32),
        ("format", ctypes.c_void_p),
        ("w", ctypes.c_int),
        ("h", ctypes.c_int),
        ("pitch", ctypes.c_uint16),
        ("pixels", ctypes.c_void_p),
        ("offset", ctypes.c_int),
        ("hwdata", ctypes.c_void_p),
        ("clip_rect", SDLRectRecord),
        ("unused1", ctypes.c_uint32),
        ("locked", ctypes.c_uint32),
        ("map", ctypes.c_void_p),
        ("format_version", ctypes.c_uint),
        ("refcount", ctypes.c_int),
    ]


def record(surface):
    """The live SDL_Surface record behind a Surface."""
    return SDLSurfaceRecord.from_address(int(surface.this))


@contextlib.contextmanager
def poked(surface, **fields):
    """Sets fields of the surface's record for the duration of the block, then restores them."""
    rec = record(surface)
    saved = {name: getattr(rec, name) for name in fields}
    try:
        for name, value in fields.items():
            setattr(rec, name, value)
        yield surface
    finally:
        for name, value in saved.items():
            setattr(rec, name, value)


def rect(t):
    """A Rect from an (x, y, w, h) tuple, None for None."""
    return None if t is None else sdlsurface.Rect(*t)


def filled(w, h, pixel, pitch=0):
    s = sdlsurface.Surface(w, h, pitch)
    s.fill(bytes(pixel))
    return s


def randomized(rng, w, h, pitch=0):
    """A surface whose whole memory, row padding included, holds random bytes."""
    s = sdlsurface.Surface(w, h, pitch)
    s.frombytes(rng.randbytes(s.pitch * h))
    return s


class Arena:
    """One block of random bytes with surfaces laid over parts of it.

    `view` makes a real surface whose record points into the arena, so blits through it can be
    checked against the model on the whole arena: any byte written outside a view's pixels
    shows. Use as a context manager; leaving it gives every view its own memory back."""

    def __init__(self, rng, size):
        self.holder = sdlsurface.Surface(1, 1, size)
        self.holder.frombytes(rng.randbytes(size))
        self.address = record(self.holder).pixels
        self._restore = contextlib.ExitStack()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._restore.close()

    def view(self, base, w, h, pitch):
        """A surface of w x h pixels, rows pitch bytes apart, from byte base of the arena, and
        its layout (base, w, h, pitch) for blend_model.View."""
        assert base >= 0 and (h - 1) * pitch + 4 * w + base <= len(self)
        s = sdlsurface.Surface(w, h, pitch)
        self._restore.enter_context(poked(s, pixels=self.address + base))
        return s, (base, w, h, pitch)

    def tobytes(self):
        return self.holder.tobytes()

    def __len__(self):
        return self.holder.pitch
