// The rectangle blend functions over SDL 1.2 records: the blit clip query and the six blend
// blitters, thin adapters over the core of engine/plan.h.
#ifndef BLEND_MODULES_RECTMIX_H
#define BLEND_MODULES_RECTMIX_H

#include <SDL_video.h>

#include "blend/blend_rules.h"

// Clips srcrect (null: the whole of src) landing at dstrect's x, y (null: 0, 0) against
// dst->clip_rect into srcbound and dstbound. Returns 1 when nothing is left to draw, else 0.
// The outputs may be the input records themselves. Python knows it as _rectmix_bound.
int rectmix_bound(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect,
                  SDL_Rect *srcbound, SDL_Rect *dstbound);

// Blend srcrect of src into dst at dstrect's x, y, byte by byte and in place. Besides the
// clip above, a blit is kept inside both surfaces' own width and height.
void rectmix_add(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_add_alpha(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_subtract(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_multiply(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_min(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_max(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);

// The blitter of a rule, or null for a rule _rectmix does not have (blendmix's own).
using RectmixBlitter = void (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *);
inline RectmixBlitter rectmix_blitter(blend::Rule rule) {
    switch (rule) {
        case blend::kAdd: return rectmix_add;
        case blend::kAddAlpha: return rectmix_add_alpha;
        case blend::kSubtract: return rectmix_subtract;
        case blend::kMultiply: return rectmix_multiply;
        case blend::kMin: return rectmix_min;
        case blend::kMax: return rectmix_max;
        default: return nullptr;
    }
}

#endif
