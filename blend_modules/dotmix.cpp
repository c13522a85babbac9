// The five pixel operations over SDL records: each hands the surface's view to the core of
// kernels/point.h.
#include "blend_modules/dotmix.h"

#include "blend/blend_rules.h"
#include "blend_modules/sdl_view.h"
#include "kernels/point.h"

// The surface must be non-null with 32-bit pixels: view_of dereferences it and carries over no
// pixel format to check.
void dotmix_add(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    kernels::blend_point(blend::view_of(surface), colour, x, y, blend::Add{});
}

void dotmix_subtract(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    kernels::blend_point(blend::view_of(surface), colour, x, y, blend::Subtract{});
}

// The view is rebuilt from the record on each call, so a changed clip_rect or pixels pointer
// counts from the next call.
void dotmix_multiply(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    kernels::blend_point(blend::view_of(surface), colour, x, y, blend::Multiply{});
}

void dotmix_min(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    kernels::blend_point(blend::view_of(surface), colour, x, y, blend::Min{});
}

// With colour 0x40302010, the pixel's first byte in memory meets 0x10 and its last 0x40.
void dotmix_max(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    kernels::blend_point(blend::view_of(surface), colour, x, y, blend::Max{});
}
