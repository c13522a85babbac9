// The five pixel operations over SDL 1.2 records: each blends one 32-bit colour into one pixel
// of a 32-bit surface, in place; thin adapters over the core of kernels/point.h.
#ifndef BLEND_MODULES_DOTMIX_H
#define BLEND_MODULES_DOTMIX_H

#include <SDL_video.h>

#include "blend/blend_rules.h"

// Blend colour into the pixel at (x, y), counted from the surface's top-left pixel. Pixel byte
// i (in address order) is combined with bits 8i..8i+7 of colour. A position outside the clip
// rectangle, or outside the surface's own width and height, is ignored.
void dotmix_add(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_subtract(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_multiply(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_min(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_max(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);

// The pixel operation of a rule, or null for a rule _dotmix does not have.
using DotmixPixelOp = void (*)(SDL_Surface *, Uint32, Sint16, Sint16);
inline DotmixPixelOp dotmix_pixel_op(blend::Rule rule) {
    switch (rule) {
        case blend::kAdd: return dotmix_add;
        case blend::kSubtract: return dotmix_subtract;
        case blend::kMultiply: return dotmix_multiply;
        case blend::kMin: return dotmix_min;
        case blend::kMax: return dotmix_max;
        default: return nullptr;
    }
}

#endif
