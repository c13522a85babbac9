// What a blit and a pixel operation must do, written out plainly for the fuzz harness to check
// the cores against: the clip as a sequence of edge steps on 64-bit integers, the keep-inside-
// both-surfaces rule as an intersection of intervals, and the byte loop over the result.
#ifndef FUZZ_BLIT_MODEL_H
#define FUZZ_BLIT_MODEL_H

#include <SDL_video.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace model {

// The clip's outcome: result 1 or 0, and the source rectangle and destination position as the
// edge steps leave them, before their 16-bit stores.
struct Clip {
    int result;
    int64_t sx, sy, sw, sh, dx, dy;
};

inline Clip clip(const SDL_Surface *src, const SDL_Rect *srcrect, const SDL_Rect &c,
                 const SDL_Rect *dstrect) {
    Clip k{};
    auto stop = [&k] {
        k.result = 1;
        return k;
    };
    if (srcrect) {
        k.sx = srcrect->x, k.sy = srcrect->y, k.sw = srcrect->w, k.sh = srcrect->h;
    } else {
        k.sw = src->w & 0xFFFF, k.sh = src->h & 0xFFFF;  // taken into 16-bit fields
    }
    if (dstrect) k.dx = dstrect->x, k.dy = dstrect->y;
    const int64_t cx = c.x, cy = c.y, cw = c.w, ch = c.h;
    if (cx - k.dx > 0) {
        const int64_t d = cx - k.dx;
        k.dx = cx, k.sx += d;
        if (k.sw <= d) return stop();
        k.sw -= d;
    }
    if (cy - k.dy > 0) {
        const int64_t d = cy - k.dy;
        k.dy = cy, k.sy += d;
        if (k.sh <= d) return stop();
        k.sh -= d;
    }
    if (k.dx + k.sw - (cx + cw) > 0) {
        const int64_t d = k.dx + k.sw - (cx + cw);
        if (k.sw <= d) return stop();
        k.sw -= d;
    }
    if (k.dy + k.sh - (cy + ch) > 0) {
        const int64_t d = k.dy + k.sh - (cy + ch);
        if (k.sh <= d) return stop();
        k.sh -= d;
    }
    k.result = 0;
    return k;
}

// The part of a clipped blit that lies inside both surfaces: offsets [c0, c1) x [r0, r1) from
// the clipped positions. Empty when c0 >= c1 or r0 >= r1.
struct Area {
    int64_t c0, c1, r0, r1;
    bool empty() const { return c0 >= c1 || r0 >= r1; }
};

inline Area area(const Clip &k, const SDL_Surface *src, const SDL_Surface *dst) {
    if (k.result) return Area{0, 0, 0, 0};
    return Area{std::max({int64_t(0), -k.sx, -k.dx}),
                std::min({k.sw, int64_t(src->w) - k.sx, int64_t(dst->w) - k.dx}),
                std::max({int64_t(0), -k.sy, -k.dy}),
                std::min({k.sh, int64_t(src->h) - k.sy, int64_t(dst->h) - k.dy})};
}

// Applies rule over the area to the memory that dpix and spix point into (the harness passes
// its copies, laid out as the real ones). A byte rule: rows top to bottom and bytes in address
// order, each read as it stands then. A pixel rule: every source pixel read first (a copy of
// the source), then pixels in the same order.
template <class Rule>
void blit(const Clip &k, const Area &a, uint8_t *dpix, int64_t dpitch, const uint8_t *spix,
          int64_t spitch, Rule rule) {
    if constexpr (std::is_invocable_v<const Rule &, uint8_t *, const uint8_t *>) {
        std::vector<uint8_t> copy;
        for (int64_t r = a.r0; r < a.r1; ++r)
            for (int64_t c = a.c0; c < a.c1; ++c)
                for (int64_t b = 0; b < 4; ++b)
                    copy.push_back(spix[(k.sy + r) * spitch + 4 * (k.sx + c) + b]);
        const uint8_t *next = copy.data();
        for (int64_t r = a.r0; r < a.r1; ++r)
            for (int64_t c = a.c0; c < a.c1; ++c, next += 4)
                rule(&dpix[(k.dy + r) * dpitch + 4 * (k.dx + c)], next);
    } else {
        for (int64_t r = a.r0; r < a.r1; ++r)
            for (int64_t c = a.c0; c < a.c1; ++c)
                for (int64_t b = 0; b < 4; ++b)
                    rule(dpix[(k.dy + r) * dpitch + 4 * (k.dx + c) + b],
                         spix[(k.sy + r) * spitch + 4 * (k.sx + c) + b]);
    }
}

// Whether a pixel operation at (x, y) reaches the pixel: inside the clip rectangle and inside
// the surface.
inline bool pixel_hit(const SDL_Surface *s, int64_t x, int64_t y) {
    const SDL_Rect &c = s->clip_rect;
    return x >= c.x && y >= c.y && x < int64_t(c.x) + c.w && y < int64_t(c.y) + c.h && x >= 0 &&
           y >= 0 && x < s->w && y < s->h;
}

}  // namespace model

#endif
