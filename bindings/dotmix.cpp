// The five pixel operations over SDL records: each hands the surface's view to the core of
// dotmix/point.h.
#include "bindings/dotmix.h"

#include "blend/blend_rules.h"
#include "bindings/sdl_view.h"
#include "dotmix/point.h"

// The surface must not be null, and must already be locked if SDL requires that: view_of reads its
// fields directly and locks nothing.
void dotmix_add(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    dotmix::blend_point(blend::view_of(surface), colour, x, y, blend::Add{});
}

// Colour 0x04030201 pairs pixel byte 0 with 0x01 and byte 3 with 0x04.
void dotmix_subtract(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    dotmix::blend_point(blend::view_of(surface), colour, x, y, blend::Subtract{});
}

void dotmix_multiply(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    dotmix::blend_point(blend::view_of(surface), colour, x, y, blend::Multiply{});
}

// The view is rebuilt on each call, so a changed clip rectangle applies from the next one.
void dotmix_min(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    dotmix::blend_point(blend::view_of(surface), colour, x, y, blend::Min{});
}

// Must keep the signature of DotmixPixelOp, as dotmix_pixel_op returns its address for
// blend::kMax.
void dotmix_max(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    dotmix::blend_point(blend::view_of(surface), colour, x, y, blend::Max{});
}
