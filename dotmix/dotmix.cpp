// The five pixel operations: point test, locate the pixel, blend its four bytes.
#include "dotmix.h"

#include <cstddef>
#include <cstdint>

#include "blend_rules.h"

namespace {

// The pixel's address, or null when (x, y) lies outside the clip rectangle (tested at 32 bits,
// so x + w cannot wrap) or outside the surface itself: a clip rectangle that reaches past the
// surface never leads to a write outside its memory.
uint8_t *pixel_at(SDL_Surface *s, int32_t x, int32_t y) {
    const SDL_Rect &c = s->clip_rect;
    const int32_t cx = c.x, cy = c.y;
    if (x < cx || y < cy || x >= cx + int32_t(c.w) || y >= cy + int32_t(c.h)) return nullptr;
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return nullptr;
    return static_cast<uint8_t *>(s->pixels) + ptrdiff_t(y) * s->pitch + 4 * ptrdiff_t(x);
}

template <class Rule>
void blend_pixel(SDL_Surface *s, Uint32 colour, Sint16 x, Sint16 y, Rule rule) {
    uint8_t *p = pixel_at(s, x, y);
    if (!p) return;
    // Byte i pairs with bits 8i..8i+7, whatever the machine's byte order.
    for (unsigned i = 0; i < 4; ++i) rule(p[i], uint8_t(colour >> (8 * i)));
}

}  // namespace

void dotmix_add(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    blend_pixel(surface, colour, x, y, blend::Add{});
}

void dotmix_subtract(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    blend_pixel(surface, colour, x, y, blend::Subtract{});
}

void dotmix_multiply(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    blend_pixel(surface, colour, x, y, blend::Multiply{});
}

void dotmix_min(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    blend_pixel(surface, colour, x, y, blend::Min{});
}

void dotmix_max(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y) {
    blend_pixel(surface, colour, x, y, blend::Max{});
}
