// The Python buffer protocol on both sides of a surface: surfaces over a caller's buffer, and
// a view that exports a surface's pixels.
#ifndef SDLSURFACE_BUFFERS_H
#define SDLSURFACE_BUFFERS_H

#include <Python.h>
#include <SDL_video.h>

#include "errors.h"
#include "surface.h"

namespace sdlsurface {

// What a surface over a pygame surface's memory (which pygame may free while exported:
// Backing::foreign) carries besides the layout. `probe` is called now and before each later
// use, and answers a pair: the state of pygame's display (for a surface over it) and of the
// surface and those it is a subsurface of. An answer that differs from the first (or an
// exception) means pygame has freed the memory, and the surface is refused from then on (see
// lost_memory), saying the display changed where the first half differs. `masks`: the pygame
// surface's, each one whole byte of its own (else refused). `display`: the memory is under
// pygame's display surface (Backing::no_view).
struct PygameOrigin {
    PyObject *probe;
    Masks masks;
    bool display;
};

// A 32-bit surface over the memory of `buffer`, which it holds (and so keeps its exporter
// alive) until destroy() frees it. `width`, `height` and `pitch` are Python ints (or objects
// with __index__) or None and serve only a 1-D buffer. `pygame`, unless null: the memory is a
// pygame surface's, and what else the surface carries. Throws std::invalid_argument for a
// read-only buffer or one whose layout is no grid of 4-byte pixels, python_error when
// `buffer` exports no buffer.
SDL_Surface *surface_from_buffer(PyObject *buffer, PyObject *width, PyObject *height,
                                 PyObject *pitch, const PygameOrigin *pygame = nullptr);

// A new PixelView of `surface`'s pixels, (height, width, 4) bytes with strides (pitch, 4, 1),
// that holds a reference to the record (see retain) and a weak one to `proxy`, the Python
// object it was made from. Throws std::invalid_argument for a surface whose pixels are not 4
// bytes wide.
PyObject *pixel_view(PyObject *proxy, SDL_Surface *surface);

// The PixelView type, made at the first call (the module's init); null with an exception set
// if it could not be.
PyTypeObject *pixel_view_type();

// Whether `object` is a PixelView over memory another library may free (foreign()).
bool view_over_foreign(PyObject *object);

}  // namespace sdlsurface

#endif
