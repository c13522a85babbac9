// The front door's blends through the blend core.
// TODO(core): this goes through SDL records until the core takes pixel views.
#include "blending.h"

#include <SDL_video.h>

#include "dotmix.h"
#include "rectmix.h"

namespace frontdoor {

namespace {

struct Shim {
    SDL_PixelFormat format{};
    SDL_Surface surface{};
    Shim(const PixelView &v, unsigned alpha) {
        format.BytesPerPixel = 4;
        format.alpha = Uint8(alpha);
        surface.format = &format;
        surface.pixels = v.pixels;
        surface.pitch = Uint16(v.pitch);
        surface.w = v.width;
        surface.h = v.height;
        surface.clip_rect = SDL_Rect{Sint16(v.clip.x), Sint16(v.clip.y), Uint16(v.clip.w),
                                     Uint16(v.clip.h)};
    }
};

using Blitter = void (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *);
const Blitter kBlitters[] = {rectmix_add, rectmix_add_alpha, rectmix_subtract,
                             rectmix_multiply, rectmix_min, rectmix_max};
using PixelOp = void (*)(SDL_Surface *, Uint32, Sint16, Sint16);
const PixelOp kPixelOps[] = {dotmix_add, nullptr, dotmix_subtract, dotmix_multiply, dotmix_min,
                             dotmix_max};

}  // namespace

Rect blit(Mode mode, const PixelView &dst, const PixelView &src, const Rect *area, int32_t x,
          int32_t y, unsigned alpha) {
    Shim d(dst, 0), s(src, alpha);
    SDL_Rect a, p{Sint16(x), Sint16(y), 0, 0};
    if (area) a = SDL_Rect{Sint16(area->x), Sint16(area->y), Uint16(area->w), Uint16(area->h)};
    kBlitters[int(mode)](&s.surface, area ? &a : nullptr, &d.surface, &p);
    return Rect{x, y, 0, 0};
}

void blits(Mode mode, const PixelView &dst, const PixelView &src, const IntRows &positions,
           const IntRows *areas, unsigned alpha) {
    for (size_t i = 0; i < positions.size(); ++i) {
        const int32_t *p = positions.row(i);
        Rect a;
        if (areas) {
            const int32_t *r = areas->row(i);
            a = Rect{r[0], r[1], r[2], r[3]};
        }
        blit(mode, dst, src, areas ? &a : nullptr, p[0], p[1], alpha);
    }
}

size_t points(Mode mode, const PixelView &dst, const IntRows &pts, const Colours &colours) {
    Shim d(dst, 0);
    for (size_t i = 0; i < pts.size(); ++i)
        kPixelOps[int(mode)](&d.surface, colours[i], Sint16(pts.row(i)[0]), Sint16(pts.row(i)[1]));
    return 0;
}

}  // namespace frontdoor
