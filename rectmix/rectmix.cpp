// The blit clip query and the six blend blitters: clip, keep inside both surfaces, then one
// pass over the rows, top to bottom.
#include "rectmix.h"

#include <cstddef>
#include <cstdint>

#include "blend_rules.h"
#include "clip.h"
#include "row_kernels.h"
#include "rows_reference.h"

using rectmix::Geometry;
using rectmix::RuleIndex;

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

// The pixel loop of every blitter: rows top to bottom through `rows`, alpha already read.
template <class Rows>
void blit(const SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst,
          const SDL_Rect *dstrect, unsigned alpha, Rows rows) {
    Geometry g;
    if (!blit_geometry(src, srcrect, dst, dstrect, g)) return;
    const ptrdiff_t spitch = src->pitch, dpitch = dst->pitch;
    const uint8_t *s = static_cast<const uint8_t *>(src->pixels) + g.sy * spitch + 4 * ptrdiff_t(g.sx);
    uint8_t *d = static_cast<uint8_t *>(dst->pixels) + g.dy * dpitch + 4 * ptrdiff_t(g.dx);
    rows(d, dpitch, s, spitch, 4 * size_t(g.w), size_t(g.h), alpha);
}

template <RuleIndex rule>
void blit_best(const SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst,
               const SDL_Rect *dstrect, unsigned alpha) {
    blit(src, srcrect, dst, dstrect, alpha,
         [](uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n, size_t h,
            unsigned a) { rectmix::blend_rows(rule, d, dpitch, s, spitch, n, h, a); });
}

// The rule object of the byte-serial loops; add_alpha carries its alpha.
template <class Rule>
Rule rule_for(unsigned) { return Rule{}; }
template <>
blend::AddAlpha rule_for<blend::AddAlpha>(unsigned alpha) { return blend::AddAlpha{alpha & 0xFF}; }

template <class Rule>
void reference_rows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
                    size_t h, unsigned alpha) {
    const Rule rule = rule_for<Rule>(alpha);
    for (size_t r = 0; r < h; ++r, s += spitch, d += dpitch)
        rectmix::blend_row_reference(d, s, n, rule);
}

}  // namespace

void rectmix_add(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_best<rectmix::kAdd>(src, srcrect, dst, dstrect, 0);
}

void rectmix_add_alpha(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    // Alpha is read first, before the clip, once per call.
    const unsigned alpha = src->format->alpha;
    blit_best<rectmix::kAddAlpha>(src, srcrect, dst, dstrect, alpha);
}

void rectmix_subtract(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_best<rectmix::kSubtract>(src, srcrect, dst, dstrect, 0);
}

void rectmix_multiply(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_best<rectmix::kMultiply>(src, srcrect, dst, dstrect, 0);
}

void rectmix_min(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_best<rectmix::kMin>(src, srcrect, dst, dstrect, 0);
}

void rectmix_max(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    blit_best<rectmix::kMax>(src, srcrect, dst, dstrect, 0);
}

namespace rectmix {

const RowKernels &reference_kernels() {
    static const RowKernels kernels = {
        "reference",
        {&reference_rows<blend::Add>, &reference_rows<blend::AddAlpha>,
         &reference_rows<blend::Subtract>, &reference_rows<blend::Multiply>,
         &reference_rows<blend::Min>, &reference_rows<blend::Max>}};
    return kernels;
}

void blit_with(const RowKernels &kernels, RuleIndex rule, SDL_Surface *src, SDL_Rect *srcrect,
               SDL_Surface *dst, SDL_Rect *dstrect) {
    const unsigned alpha = rule == kAddAlpha ? src->format->alpha : 0;
    blit(src, srcrect, dst, dstrect, alpha, kernels.rows[rule]);
}

}  // namespace rectmix
