// The blit clip on widened integers, shared by _rectmix_bound and the blitters.
#ifndef RECTMIX_CLIP_H
#define RECTMIX_CLIP_H

#include <SDL_video.h>
#include <cstdint>

namespace rectmix {

// A source rectangle and a destination position, each field widened to 32 bits:
// positions sign-extended, sizes zero-extended, so no intermediate value wraps.
struct Geometry {
    int32_t sx, sy, w, h;
    int32_t dx, dy;
};

// Seeds the geometry from the caller's records: srcrect or the whole of src (its size taken
// into 16-bit fields), dstrect's position or (0, 0).
inline Geometry initial_geometry(const SDL_Surface *src, const SDL_Rect *srcrect,
                                 const SDL_Rect *dstrect) {
    Geometry g;
    if (srcrect) {
        g = {srcrect->x, srcrect->y, srcrect->w, srcrect->h, 0, 0};
    } else {
        g = {0, 0, uint16_t(src->w), uint16_t(src->h), 0, 0};
    }
    if (dstrect) {
        g.dx = dstrect->x;
        g.dy = dstrect->y;
    }
    return g;
}

// Clips left, top, right, bottom against clip, in that order. Returns 1 at the first edge that
// removes the whole width or height (positions already moved by a left or top step), else 0.
inline int clip_to(const SDL_Rect &clip, Geometry &g) {
    const int32_t cx = clip.x, cy = clip.y, cw = clip.w, ch = clip.h;
    int32_t d = cx - g.dx;
    if (d > 0) {
        g.dx = cx;
        g.sx += d;
        if (g.w <= d) return 1;
        g.w -= d;
    }
    d = cy - g.dy;
    if (d > 0) {
        g.dy = cy;
        g.sy += d;
        if (g.h <= d) return 1;
        g.h -= d;
    }
    d = (g.dx + g.w) - (cx + cw);
    if (d > 0) {
        if (g.w <= d) return 1;
        g.w -= d;
    }
    d = (g.dy + g.h) - (cy + ch);
    if (d > 0) {
        if (g.h <= d) return 1;
        g.h -= d;
    }
    return 0;
}

}  // namespace rectmix

#endif
