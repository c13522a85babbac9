// The blit clip query and the six blend blitters: clip, keep inside both surfaces, then one
// pass over the rows, top to bottom.
#include "rectmix.h"

#include <cstddef>
#include <cstdint>

#include "blend_rules.h"
#include "clip.h"
#include "rows_reference.h"

using rectmix::Geometry;

int _rectmix_bound(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect,
                   SDL_Rect *srcbound, SDL_Rect *dstbound) {
    // Read every input before writing: the outputs may be the input records.
    Geometry g = rectmix::initial_geometry(src, srcrect, dstrect);
    const uint16_t dw = dstrect ? dstrect->w : 0, dh = dstrect ? dstrect->h : 0;
    const int result = rectmix::clip_to(dst->clip_rect, g);
    // Stored back into 16-bit fields, keeping the low 16 bits.
    *srcbound = SDL_Rect{Sint16(g.sx), Sint16(g.sy), Uint16(g.w), Uint16(g.h)};
    *dstbound = SDL_Rect{Sint16(g.dx), Sint16(g.dy), dw, dh};
    return result;
}

namespace {

// Trims the span [pos, pos + size) to [0, limit), moving the paired position by the same amount.
void trim(int32_t &pos, int32_t &paired, int32_t &size, int32_t limit) {
    if (pos < 0) {
        paired -= pos;
        size += pos;
        pos = 0;
    }
    if (pos + size > limit) size = limit - pos;
}

// Clips a blit against dst->clip_rect and then keeps it inside both surfaces, so that no byte
// outside either pixel memory is touched even when the source rectangle or the clip rectangle
// reaches outside its surface. Returns false when no pixel is left.
bool blit_geometry(const SDL_Surface *src, const SDL_Rect *srcrect, const SDL_Surface *dst,
                   const SDL_Rect *dstrect, Geometry &g) {
    g = rectmix::initial_geometry(src, srcrect, dstrect);
    if (rectmix::clip_to(dst->clip_rect, g)) return false;
    // A surface without pixels has nothing to read or write; trimming to a negative width or
    // height could also overflow below.
    if (src->w <= 0 || src->h <= 0 || dst->w <= 0 || dst->h <= 0) return false;
    trim(g.sx, g.dx, g.w, src->w);
    trim(g.sy, g.dy, g.h, src->h);
    trim(g.dx, g.sx, g.w, dst->w);
    trim(g.dy, g.sy, g.h, dst->h);
    return g.w > 0 && g.h > 0;
}

template <class Rule>
void blit(const SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst,
          const SDL_Rect *dstrect, Rule rule) {
    Geometry g;
    if (!blit_geometry(src, srcrect, dst, dstrect, g)) return;
    const ptrdiff_t spitch = src->pitch, dpitch = dst->pitch;
    const uint8_t *s = static_cast<const uint8_t *>(src->pixels) + g.sy * spitch + 4 * ptrdiff_t(g.sx);
    uint8_t *d = static_cast<uint8_t *>(dst->pixels) + g.dy * dpitch + 4 * ptrdiff_t(g.dx);
    const size_t n = 4 * size_t(g.w);
    for (int32_t r = 0; r < g.h; ++r, s += spitch, d += dpitch)
        rectmix::blend_row_reference(d, s, n, rule);
}

}  // namespace

void rectmix_add(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit(src, srcrect, dst, dstrect, blend::Add{});
}

void rectmix_add_alpha(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    // Alpha is read first, before the clip, once per call.
    const blend::AddAlpha rule{src->format->alpha};
    blit(src, srcrect, dst, dstrect, rule);
}

void rectmix_subtract(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit(src, srcrect, dst, dstrect, blend::Subtract{});
}

void rectmix_multiply(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit(src, srcrect, dst, dstrect, blend::Multiply{});
}

void rectmix_min(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit(src, srcrect, dst, dstrect, blend::Min{});
}

void rectmix_max(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit(src, srcrect, dst, dstrect, blend::Max{});
}
