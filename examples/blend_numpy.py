"""Blend into numpy arrays in place: no copies, the arrays are the surfaces' pixel memory."""
import numpy as np

import _rectmix
import sdlsurface

# A 4 x 6 image of 4-byte pixels: byte 0 rises left to right, byte 1 top to bottom.
image = np.zeros((4, 6, 4), np.uint8)
image[..., 0] = np.arange(6) * 40
image[..., 1] = np.arange(4)[:, None] * 60
image[..., 3] = 255

# A 2 x 3 stamp of (100, 100, 100, 0).
stamp = np.full((2, 3, 4), (100, 100, 100, 0), np.uint8)

# Surfaces over the arrays; they hold the arrays while they live.
dst = sdlsurface.from_buffer(image)
src = sdlsurface.from_buffer(stamp)

# Saturating add of the whole stamp with its top-left corner at (2, 1).
_rectmix.rectmix_add(src, None, dst, sdlsurface.Rect(2, 1))
print("after rectmix_add at (2, 1):")
print(image[1, 1:6].tolist())       # (1, 1) untouched; (2, 1) .. (4, 1) raised by 100, capped at 255

# A window of an array is a surface too: multiply only the bottom-right 2 x 2 corner.
corner = sdlsurface.from_buffer(image[2:, 4:])
half = sdlsurface.from_buffer(np.full((2, 2, 4), 128, np.uint8))
_rectmix.rectmix_multiply(half, None, corner, None)
print("bottom-right corner after rectmix_multiply by 128 (halves each byte):")
print(image[3, 4:].tolist())

# The other way round: numpy wraps a surface's own pixels, without a copy.
surface = sdlsurface.Surface(3, 2)
pixels = np.asarray(surface.view())    # shape (2, 3, 4), strides (pitch, 4, 1)
pixels[:] = 50
_rectmix.rectmix_subtract(sdlsurface.from_buffer(np.full((1, 1, 4), 20, np.uint8)), None,
                          surface, sdlsurface.Rect(1, 0))
print("surface pixels through numpy after rectmix_subtract of 20 at (1, 0):")
print(pixels[0].tolist())
