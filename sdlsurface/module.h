// The companion module's functions and what it gives other modules, less the conversion of
// `self`, which needs the SWIG runtime (self_conversion.h). Failures throw as errors.h says,
// or return false with a Python exception set where a capsule's caller expects that.
#ifndef SDLSURFACE_MODULE_H
#define SDLSURFACE_MODULE_H

#include <Python.h>
#include <SDL_video.h>

#include "held_surface.h"

namespace sdlsurface {

// from_buffer() and _from_pygame(): a surface over a buffer's memory (surface_from_buffer).
SDL_Surface *from_buffer(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch);
SDL_Surface *from_pygame_buffer(PyObject *buffer, PyObject *width, PyObject *height,
                                PyObject *pitch, PyObject *probe, unsigned rmask, unsigned gmask,
                                unsigned bmask, unsigned amask, bool display);

// Whether a Surface about to be used by the wrapper `symname` still has its memory; false with
// ValueError set if not.
bool surface_usable(SDL_Surface *s, const char *symname);

// Surface.view() of `surface`, whose record is `s`: refused for a surface whose memory is gone
// or is given no view (pygame's display).
PyObject *checked_view(PyObject *surface, SDL_Surface *s);

// The capsule _sdlsurface._held_surface's hold() for a Surface whose record is `s`; `owned`:
// the Surface's pointer object owns the record.
bool hold(SDL_Surface *s, bool owned, HeldSurface *held);

// Adds the capsules other modules take from module m: _lost_memory (lost_memory.h) and
// _record_refs (record_refs.h), also registered for the blend modules, and _held_surface
// (held_surface.h), whose hold() is `hold_surface`. -1 with an exception set.
int export_capsules(PyObject *m, bool (*hold_surface)(PyObject *surface, HeldSurface *held));

// A reference to attribute `name` of module `module`, never released; nothing if either is
// missing.
void keep_forever(const char *module, const char *name);

}  // namespace sdlsurface

#endif
