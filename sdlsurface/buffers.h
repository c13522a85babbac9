// The Python buffer protocol on both sides of a surface: surfaces over a caller's buffer, and
// a view that exports a surface's pixels.
#ifndef SDLSURFACE_BUFFERS_H
#define SDLSURFACE_BUFFERS_H

#include <Python.h>
#include <SDL_video.h>

#include <stdexcept>

namespace sdlsurface {

// A Python exception has been set already; the binding only has to return failure.
struct python_error : std::runtime_error {
    python_error() : std::runtime_error("python error") {}
};

// A 32-bit surface over the memory of `buffer`, which it holds (and so keeps its exporter
// alive) until destroy() frees it. `width`, `height` and `pitch` are Python ints or None and
// serve only a 1-D buffer. Throws std::invalid_argument for a read-only buffer or one whose
// layout is no grid of 4-byte pixels, python_error when `buffer` exports no buffer.
SDL_Surface *surface_from_buffer(PyObject *buffer, PyObject *width, PyObject *height,
                                 PyObject *pitch);

// A new PixelView of `surface`'s pixels, (height, width, 4) bytes with strides (pitch, 4, 1),
// that holds `owner`, the Python object that keeps `surface` alive. Throws
// std::invalid_argument for a surface whose pixels are not 4 bytes wide.
PyObject *pixel_view(PyObject *owner, SDL_Surface *surface);

}  // namespace sdlsurface

#endif
