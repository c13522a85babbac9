"""Blend a rectangle of one 32-bit SDL surface into another, byte by byte and in place.

Every pixel is four independent bytes; byte k of the source meets byte k of the destination.
Surfaces and rectangles are pointer objects of the SWIG runtime (sdlsurface.Surface and
sdlsurface.Rect, or those of any other module of that runtime). A wrong argument raises
TypeError "in method 'NAME', argument N of type 'SDL_Surface *'" (or 'SDL_Rect *'); a surface
that cannot be blended raises ValueError "unusable surface in method ...".
"""
from sdlsurface import RectLike, SurfaceLike

def _rectmix_bound(src: SurfaceLike | None, srcrect: RectLike | None, dst: SurfaceLike,
                   dstrect: RectLike | None, srcbound: RectLike, dstbound: RectLike, /) -> int:
    """Clip a blit of srcrect (None: the whole src) landing at dstrect's x, y (None: 0, 0)
    against dst's clip rectangle, without drawing. Writes the source rectangle that would be
    read into srcbound and the landing position into dstbound's x, y. Returns 1 when nothing
    is left to draw, else 0. src may be None when srcrect is given."""

def rectmix_add(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                dstrect: RectLike | None, /) -> None:
    """dst byte = min(dst + src, 255), over the clipped blit of srcrect to dstrect."""

def rectmix_add_alpha(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                      dstrect: RectLike | None, /) -> None:
    """dst byte = min(dst + (src * a >> 8), 255), a being src's per-surface alpha."""

def rectmix_subtract(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                     dstrect: RectLike | None, /) -> None:
    """dst byte = max(dst - src, 0)."""

def rectmix_multiply(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                     dstrect: RectLike | None, /) -> None:
    """dst byte = dst * src >> 8 (divided by 256, rounding down)."""

def rectmix_min(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                dstrect: RectLike | None, /) -> None:
    """dst byte = min(dst, src)."""

def rectmix_max(src: SurfaceLike, srcrect: RectLike | None, dst: SurfaceLike,
                dstrect: RectLike | None, /) -> None:
    """dst byte = max(dst, src)."""
