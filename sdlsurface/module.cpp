// The companion module's functions and capsules (module.h).
#include "module.h"

#include <stdexcept>

#include "arguments.h"
#include "buffers.h"
#include "lost_memory.h"
#include "record_refs.h"
#include "surface.h"

namespace sdlsurface {

namespace {

const char *const no_view_of_display =
    "Surface.view(): no view of a surface over pygame's display surface: pygame frees those "
    "pixels when the display changes, under any array over them; blend through the Surface "
    "instead";

void release(void *record) { destroy(static_cast<SDL_Surface *>(record)); }

// Python code run since hold() (a later argument's) may have freed a pygame surface's pixels.
bool still_there(void *record) {
    return !record ||
           surface_usable(static_cast<SDL_Surface *>(record), "Surface_bytes_per_pixel_get");
}

}  // namespace

bool surface_usable(SDL_Surface *s, const char *symname) {
    const char *why = lost_memory(s);
    if (!why) return true;
    PyErr_Format(PyExc_ValueError, "%s: %s", callable_name(symname).c_str(), why);
    return false;
}

SDL_Surface *from_buffer(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch) {
    return surface_from_buffer(buffer, width, height, pitch);
}

SDL_Surface *from_pygame_buffer(PyObject *buffer, PyObject *width, PyObject *height,
                                PyObject *pitch, PyObject *probe, unsigned rmask, unsigned gmask,
                                unsigned bmask, unsigned amask, bool display) {
    const PygameOrigin origin{probe, Masks{rmask, gmask, bmask, amask}, display};
    return surface_from_buffer(buffer, width, height, pitch, &origin);
}

PyObject *checked_view(PyObject *surface, SDL_Surface *s) {
    if (!surface_usable(s, "Surface_view")) throw python_error();
    if (no_view(s)) throw std::invalid_argument(no_view_of_display);
    return pixel_view(surface, s);
}

// Refused as reading the Surface's bytes_per_pixel and then its view() would refuse it.
bool hold(SDL_Surface *s, bool owned, HeldSurface *held) {
    if (!surface_usable(s, "Surface_bytes_per_pixel_get")) return false;
    const int bytes = s->format ? s->format->BytesPerPixel : 0;
    if (bytes == 4 && no_view(s)) {
        PyErr_SetString(PyExc_ValueError, no_view_of_display);
        return false;
    }
    if (bytes == 4 && s->w > 0 && s->h > 0 && !s->pixels) {
        PyErr_SetString(PyExc_ValueError, "the surface has no pixel memory");
        return false;
    }
    held->record = retain(s) ? s : nullptr;
    held->pixels = static_cast<unsigned char *>(s->pixels);
    held->width = s->w;
    held->height = s->h;
    held->pitch = s->pitch;
    held->bytes_per_pixel = bytes;
    held->clip_x = s->clip_rect.x;
    held->clip_y = s->clip_rect.y;
    held->clip_w = s->clip_rect.w;
    held->clip_h = s->clip_rect.h;
    held->alpha = s->format ? s->format->alpha : 0;
    held->masks[0] = s->format ? s->format->Rmask : 0;
    held->masks[1] = s->format ? s->format->Gmask : 0;
    held->masks[2] = s->format ? s->format->Bmask : 0;
    held->masks[3] = s->format ? s->format->Amask : 0;
    held->owned = owned && !foreign(s);
    return true;
}

int export_capsules(PyObject *m, bool (*hold_surface)(PyObject *surface, HeldSurface *held)) {
    const LostMemory answer = lost_memory;
    PyObject *lost =
        PyCapsule_New(reinterpret_cast<void *>(answer), SDLSURFACE_LOST_MEMORY_CAPSULE, nullptr);
    if (!lost || PyModule_AddObject(m, SDLSURFACE_LOST_MEMORY_ATTR, lost) < 0) {
        Py_XDECREF(lost);
        return -1;
    }
    static const RecordRefs refs = {retain, destroy};
    PyObject *counted = PyCapsule_New(const_cast<RecordRefs *>(&refs),
                                      SDLSURFACE_RECORD_REFS_CAPSULE, nullptr);
    if (!counted || PyModule_AddObject(m, SDLSURFACE_RECORD_REFS_ATTR, counted) < 0) {
        Py_XDECREF(counted);
        return -1;
    }
    static HeldSurfaceApi api = {nullptr, release, view_over_foreign, still_there};
    api.hold = hold_surface;
    PyObject *held = PyCapsule_New(&api, SDLSURFACE_HELD_SURFACE_CAPSULE, nullptr);
    if (!held || PyModule_AddObject(m, "_held_surface", held) < 0) {
        Py_XDECREF(held);
        return -1;
    }
    return 0;
}

void keep_forever(const char *module, const char *name) {
    PyObject *imported = PyImport_ImportModule(module);
    PyObject *kept = imported ? PyObject_GetAttrString(imported, name) : nullptr;
    Py_XDECREF(imported);
    if (!kept) PyErr_Clear();
    // kept's reference is never released, on purpose.
}

}  // namespace sdlsurface
