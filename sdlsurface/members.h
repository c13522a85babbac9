// The members of the companion's proxy classes that are more than a call: the accessors SWIG
// calls for the %extend properties (by the names it gives them), and the bodies of Surface's
// byte and pixel methods. Failures throw as errors.h says.
#ifndef SDLSURFACE_MEMBERS_H
#define SDLSURFACE_MEMBERS_H

#include <Python.h>
#include <SDL_video.h>

#include <cstddef>

unsigned int Uint32_value_get(Uint32 *self);
void Uint32_value_set(Uint32 *self, unsigned int value);
short Sint16_value_get(Sint16 *self);
void Sint16_value_set(Sint16 *self, short value);

int SDL_Surface_width_get(SDL_Surface *s);
int SDL_Surface_height_get(SDL_Surface *s);
int SDL_Surface_pitch_get(SDL_Surface *s);
int SDL_Surface_bytes_per_pixel_get(SDL_Surface *s);
int SDL_Surface_alpha_get(SDL_Surface *s);
// Throws std::invalid_argument outside 0 to 255.
void SDL_Surface_alpha_set(SDL_Surface *s, int alpha);

namespace sdlsurface {

// Surface.tobytes(): the whole pixel memory (memory_size bytes).
PyObject *memory_bytes(SDL_Surface *s);
// Surface.frombytes(): overwrites the whole pixel memory with exactly memory_size bytes.
void write_memory(SDL_Surface *s, const char *data, size_t size);
// Surface.get_pixel() and set_pixel(): one pixel's bytes in address order.
PyObject *pixel_bytes(SDL_Surface *s, int x, int y);
void write_pixel(SDL_Surface *s, int x, int y, const char *data, size_t size);
// Surface.fill(): every pixel with the same bytes; row padding is left alone.
void fill(SDL_Surface *s, const char *data, size_t size);

}  // namespace sdlsurface

#endif
