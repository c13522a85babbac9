"""Blend one 32-bit colour into the single pixel at (x, y) of a 32-bit SDL surface.

Byte k of the pixel (in address order) meets bits 8k to 8k+7 of the colour, byte 0 the lowest
eight bits: on a little-endian machine, the colour's own bytes in memory. The colour and
coordinates are pointer objects: sdlsurface.Uint32 and sdlsurface.Sint16. Nothing
happens outside the surface's clip rectangle. A wrong argument raises TypeError "in method
'NAME', argument N of type 'Uint32'" (or 'SDL_Surface *', 'Sint16'); None for the colour or a
coordinate raises ValueError "invalid null reference in method 'NAME', argument N of type
'Uint32'".
"""
from sdlsurface import Sint16Like, SurfaceLike, Uint32Like

def dotmix_add(surface: SurfaceLike, colour: Uint32Like, x: Sint16Like, y: Sint16Like, /) -> None:
    """pixel byte = min(pixel + colour, 255)."""

def dotmix_subtract(surface: SurfaceLike, colour: Uint32Like, x: Sint16Like, y: Sint16Like, /) -> None:
    """pixel byte = max(pixel - colour, 0)."""

def dotmix_multiply(surface: SurfaceLike, colour: Uint32Like, x: Sint16Like, y: Sint16Like, /) -> None:
    """pixel byte = pixel * colour >> 8 (divided by 256, rounding down)."""

def dotmix_min(surface: SurfaceLike, colour: Uint32Like, x: Sint16Like, y: Sint16Like, /) -> None:
    """pixel byte = min(pixel, colour)."""

def dotmix_max(surface: SurfaceLike, colour: Uint32Like, x: Sint16Like, y: Sint16Like, /) -> None:
    """pixel byte = max(pixel, colour)."""
