// Members of the companion's proxy classes (members.h).
#include "members.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "surface.h"

unsigned int Uint32_value_get(Uint32 *self) { return *self; }
void Uint32_value_set(Uint32 *self, unsigned int value) { *self = value; }
short Sint16_value_get(Sint16 *self) { return *self; }
void Sint16_value_set(Sint16 *self, short value) { *self = value; }

int SDL_Surface_width_get(SDL_Surface *s) { return s->w; }
int SDL_Surface_height_get(SDL_Surface *s) { return s->h; }
int SDL_Surface_pitch_get(SDL_Surface *s) { return s->pitch; }
int SDL_Surface_bytes_per_pixel_get(SDL_Surface *s) { return s->format->BytesPerPixel; }
int SDL_Surface_alpha_get(SDL_Surface *s) { return s->format->alpha; }
void SDL_Surface_alpha_set(SDL_Surface *s, int alpha) {
    // Checked before the cast to Uint8, which would wrap 256 to 0.
    if (alpha < 0 || alpha > 255) throw std::invalid_argument("alpha must lie between 0 and 255");
    // The flag also switches alpha blending on for the surface, whatever value is set, 255
    // included.
    SDL_SetAlpha(s, SDL_SRCALPHA, Uint8(alpha));
}

namespace sdlsurface {

namespace {

// The address of a pixel, bounded by the surface's size and not by its clip rectangle. With a
// pitch of 16 and 4 bytes per pixel, (2, 1) lies at 16 + 8 = 24. The products are taken in
// ptrdiff_t, so they do not overflow an int.
Uint8 *pixel_at(SDL_Surface *s, int x, int y) {
    if (x < 0 || y < 0 || x >= s->w || y >= s->h)
        throw std::out_of_range("pixel position outside the surface");
    if (!s->pixels) throw std::invalid_argument("the surface has no pixel memory");
    return static_cast<Uint8 *>(s->pixels) + ptrdiff_t(y) * s->pitch +
           ptrdiff_t(x) * s->format->BytesPerPixel;
}

}  // namespace

// A copy, so later drawing does not change it; a surface without pixel memory gives empty bytes.
PyObject *memory_bytes(SDL_Surface *s) {
    return PyBytes_FromStringAndSize(static_cast<const char *>(s->pixels),
                                     s->pixels ? Py_ssize_t(memory_size(s)) : 0);
}

void write_memory(SDL_Surface *s, const char *data, size_t size) {
    const size_t need = memory_size(s);
    if (size != need)
        throw std::invalid_argument("expected " + std::to_string(need) +
                                    " bytes (the pixel memory), got " + std::to_string(size));
    // With nothing to copy the pixel pointer may be null, which memcpy must not be given.
    if (need) std::memcpy(s->pixels, data, need);
}

PyObject *pixel_bytes(SDL_Surface *s, int x, int y) {
    const Uint8 *p = pixel_at(s, x, y);
    return PyBytes_FromStringAndSize(reinterpret_cast<const char *>(p), s->format->BytesPerPixel);
}

// The position is checked before the size, so when both are wrong the caller gets out_of_range.
void write_pixel(SDL_Surface *s, int x, int y, const char *data, size_t size) {
    Uint8 *p = pixel_at(s, x, y);
    if (size != s->format->BytesPerPixel)
        throw std::invalid_argument("expected " + std::to_string(s->format->BytesPerPixel) +
                                    " bytes for one pixel, got " + std::to_string(size));
    std::memcpy(p, data, size);
}

void fill(SDL_Surface *s, const char *data, size_t size) {
    const int bpp = s->format->BytesPerPixel;
    // Tested before the loops, so a wrong size fails even on an empty surface and before any pixel
    // is written.
    if (size != size_t(bpp))
        throw std::invalid_argument("expected " + std::to_string(bpp) +
                                    " bytes for one pixel, got " + std::to_string(size));
    // Going through pixel_at for each pixel leaves the padding between a row's end and the pitch
    // untouched. A surface of nonzero size without pixel memory throws at the first pixel.
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) std::memcpy(pixel_at(s, x, y), data, size);
}

}  // namespace sdlsurface
