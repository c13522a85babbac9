// What the files of each kind of source share (held_pixels.cpp, buffer_pixels.cpp,
// pygame_pixels.cpp, sdlsurface_pixels.cpp): the types of the modules a caller imported, the
// reading of a grid of pixels, and the collector's pause.
#ifndef FRONTDOOR_PIXEL_SOURCES_H
#define FRONTDOOR_PIXEL_SOURCES_H

#include <Python.h>

#include "arguments.h"
#include "blend/pixel_view.h"
#include "held_pixels.h"
#include "pyshared/shared_state.h"
#include "sdlsurface/held_surface.h"

namespace frontdoor {
namespace sources {

// A type of a module the caller has imported, or null: an object of a module nobody imported
// cannot be here, so nothing is imported on its behalf. Kept once found.
PyTypeObject *imported_type(bindings::Shared<PyObject *> &cache, const char *module,
                            const char *name);

extern bindings::Shared<PyObject *> pygame_surface_type_cache;
extern bindings::Shared<PyObject *> pygame_proxy_type_cache;
extern bindings::Shared<PyObject *> sdl_surface_type_cache;

// The companion module's way to hold its Surfaces, loaded (with `import`) at the first Surface
// seen; null before that.
const sdlsurface::HeldSurfaceApi *held_surface_api(bool import);

// Pixels, pitch and size of a grid of 4-byte pixels, checked for what a blend needs: pixels 4
// bytes apart, rows in increasing address order (and, written to, not overlapping each other).
void grid(const Arg &arg, void *pixels, Py_ssize_t width, Py_ssize_t height,
          Py_ssize_t pixel_stride, Py_ssize_t pitch, Access access, blend::PixelView &view);

// The grid of (h, w, 4) bytes (ndim 3) or (h, w) 4-byte items (ndim 2), whose item type the
// caller has checked: the one reading of an array's or a buffer's layout.
void item_grid(const Arg &arg, void *pixels, int ndim, const Py_ssize_t *shape,
               const Py_ssize_t *strides, Access access, blend::PixelView &view);

// The cyclic collector runs finalizers (arbitrary Python code) at any allocation.
struct CollectorPaused {
#if PY_VERSION_HEX >= 0x030A0000
    int was_enabled = PyGC_Disable();
    ~CollectorPaused() {
        if (was_enabled) PyGC_Enable();
    }
#endif
};

}  // namespace sources
}  // namespace frontdoor

#endif
