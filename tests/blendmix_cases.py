"""Random arrays, windows of them and the same blends through the SWIG modules, for the blendmix
tests: the SWIG modules are the reference that blendmix must match byte for byte."""
import numpy as np

import _dotmix
import _rectmix
import sdlsurface
from blend_model import OPS, PIXEL_RULES, SWIG_OPS

# The rules that the SWIG modules can stand as the reference for, and the point ones of those.
POINT_OPS = tuple(op for op in SWIG_OPS if hasattr(_dotmix, "dotmix_" + op))
# blendmix's rules that only it has: held to the Python model instead.
BLENDMIX_ONLY_OPS = tuple(op for op in OPS if op not in SWIG_OPS and op not in PIXEL_RULES)
# The pixel rules (blendmix's alone), held to the model in tests/test_blendmix_pixel_rules.py.
PIXEL_OPS = tuple(PIXEL_RULES)


def window(rng, mem, h, w):
    """A random h x w window of the (H, W, 4) array mem, possibly every other row."""
    step = int(rng.integers(1, 3)) if h * 2 <= mem.shape[0] else 1
    y = int(rng.integers(0, mem.shape[0] - (h - 1) * step))
    x = int(rng.integers(0, mem.shape[1] - w + 1))
    return (slice(y, y + (h - 1) * step + 1, step), slice(x, x + w))


def as_uint32(rng, a):
    """a itself, or at random the same memory as (h, w) uint32."""
    return a.view(np.uint32)[..., 0] if rng.integers(2) else a


def random_rect(rng, limit):
    """(x, y, w, h) with x, y in [-limit, 2 limit) and w, h in [0, 2 limit)."""
    return (int(rng.integers(-limit, 2 * limit)), int(rng.integers(-limit, 2 * limit)),
            int(rng.integers(0, 2 * limit)), int(rng.integers(0, 2 * limit)))


def surface_over(a, clip=None, alpha=None):
    """An SDL surface over array a's memory, with a raw clip rectangle and alpha if given."""
    s = sdlsurface.from_buffer(a)
    if clip is not None:
        s.set_raw_clip_rect(*clip)
    if alpha is not None:
        s.alpha = alpha
    return s


def rectmix_blit(op, dst, src, dest, area, clip=None, alpha=None):
    """The rectmix_* call for blendmix.blit(dst, src, dest, area, mode=op) on arrays."""
    getattr(_rectmix, "rectmix_" + op)(
        surface_over(src, alpha=alpha), None if area is None else sdlsurface.Rect(*area),
        surface_over(dst, clip), sdlsurface.Rect(*dest))


def dotmix_points(op, dst, points, colours, clip=None):
    """The dotmix_* calls for blendmix.points(dst, points, colours, mode=op) on an array."""
    s = surface_over(dst, clip)
    fn = getattr(_dotmix, "dotmix_" + op)
    for (x, y), c in zip(points, colours):
        fn(s, sdlsurface.Uint32(int(c)), sdlsurface.Sint16(int(x)), sdlsurface.Sint16(int(y)))
