"""Blend into numpy arrays in place with blendmix: no copies, the arrays are the pixels."""
import numpy as np

import blendmix

# A 4 x 6 image of 4-byte pixels: byte 0 rises left to right, byte 1 top to bottom.
image = np.zeros((4, 6, 4), np.uint8)
image[..., 0] = np.arange(6) * 40
image[..., 1] = np.arange(4)[:, None] * 60
image[..., 3] = 255

# A 2 x 3 stamp of (100, 100, 100, 0).
stamp = np.full((2, 3, 4), (100, 100, 100, 0), np.uint8)

# Saturating add of the whole stamp with its top-left corner at (2, 1); the result is the
# rectangle of image that changed.
changed = blendmix.blit(image, stamp, (2, 1))
print("after add at (2, 1), changed", changed)
print(image[1, 1:6].tolist())       # (1, 1) untouched; (2, 1) .. (4, 1) raised by 100, capped at 255

# A window of an array is a destination too: multiply only the bottom-right 2 x 2 corner.
blendmix.blit(image[2:, 4:], np.full((2, 2, 4), 128, np.uint8), mode="multiply")
print("bottom-right corner after multiply by 128 (halves each byte):")
print(image[3, 4:].tolist())

# A stamp that hangs over the edge is clipped to the image: only its part inside changes.
clipped = blendmix.blit(image, np.full((3, 3, 4), 20, np.uint8), (5, 2), mode="subtract")
print("subtract of 20 at (5, 2), clipped to", clipped)
print(image[2, 4:].tolist())

# Many stamps in one call: a 1 x 1 dot of 255 added at each of three positions.
blendmix.blits(image, np.full((1, 1, 4), 255, np.uint8), np.array([[0, 0], [1, 0], [2, 0]]))
print("top row after blits of three dots:")
print(image[0, :4].tolist())
