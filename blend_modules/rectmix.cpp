// The blit clip query and the six blend blitters over SDL records: each reads the records into
// the core's terms (engine/plan.h) and runs it with the best row table for this CPU.
#include "blend_modules/rectmix.h"

#include <cstdint>

#include "blend/blend_rules.h"
#include "blend_modules/sdl_view.h"
#include "engine/plan.h"
#include "kernels/row_table.h"
#include "blend_modules/sdl_geometry.h"

namespace {

template <blend::Rule rule>
void blit_surfaces(const SDL_Surface *src, const SDL_Rect *srcrect, const SDL_Surface *dst,
                   const SDL_Rect *dstrect, unsigned alpha) {
    engine::blit(kernels::best_row_table(), rule, blend::view_of(src),
                  engine::geometry_of(src, srcrect, dstrect), blend::view_of(dst),
                  blend::operand(alpha));
}

}  // namespace

int rectmix_bound(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect,
                  SDL_Rect *srcbound, SDL_Rect *dstbound) {
    // Read every input before writing: the outputs may be the input records.
    engine::Geometry g = engine::geometry_of(src, srcrect, dstrect);
    const uint16_t dw = dstrect ? dstrect->w : 0, dh = dstrect ? dstrect->h : 0;
    const int result = engine::clip(blend::rect_of(dst->clip_rect), g) ? 0 : 1;
    // Stored back into 16-bit fields, keeping the low 16 bits.
    *srcbound = SDL_Rect{Sint16(g.sx), Sint16(g.sy), Uint16(g.w), Uint16(g.h)};
    *dstbound = SDL_Rect{Sint16(g.dx), Sint16(g.dy), dw, dh};
    return result;
}

void rectmix_add(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_surfaces<blend::kAdd>(src, srcrect, dst, dstrect, 0);
}

void rectmix_add_alpha(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    // Alpha is read first, before the clip, once per call.
    const unsigned alpha = src->format->alpha;
    blit_surfaces<blend::kAddAlpha>(src, srcrect, dst, dstrect, alpha);
}

void rectmix_subtract(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_surfaces<blend::kSubtract>(src, srcrect, dst, dstrect, 0);
}

void rectmix_multiply(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_surfaces<blend::kMultiply>(src, srcrect, dst, dstrect, 0);
}

void rectmix_min(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_surfaces<blend::kMin>(src, srcrect, dst, dstrect, 0);
}

void rectmix_max(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_surfaces<blend::kMax>(src, srcrect, dst, dstrect, 0);
}
