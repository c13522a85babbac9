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

// Shared by checked_view() and hold(), so the refusal reads the same whether pixels are asked for
// through view() or through the capsule.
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

// Adds a capsule of `pointer` named `name` to module m as `attr`; with `registered`, also
// under its name in the interpreter's own dictionary, where the blend modules take it
// (lost_memory.h). An entry there is never replaced (a second import of this module finds one
// already): a blend module may be reading it.
int add_capsule(PyObject *m, void *pointer, const char *name, const char *attr, bool registered) {
    PyObject *capsule = PyCapsule_New(pointer, name, nullptr);
    if (!capsule) return -1;
    if (registered) {
        PyObject *dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
        PyObject *key = dict ? PyUnicode_FromString(name) : nullptr;
        PyObject *kept = key ? PyDict_SetDefault(dict, key, capsule) : nullptr;
        Py_XDECREF(key);
        if (!kept) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ImportError, "no interpreter dictionary to register %s in",
                             name);
            Py_DECREF(capsule);
            return -1;
        }
    }
    if (PyModule_AddObject(m, attr, capsule) < 0) {
        Py_DECREF(capsule);
        return -1;
    }
    return 0;
}

}  // namespace

// lost_memory() may run Python code and sets s->pixels to null once the memory is gone. Callers
// therefore call this before reading pixels and keep the record alive across it.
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
    if (add_capsule(m, reinterpret_cast<void *>(answer), SDLSURFACE_LOST_MEMORY_CAPSULE,
                    SDLSURFACE_LOST_MEMORY_ATTR, true) < 0)
        return -1;
    static const RecordRefs refs = {retain, destroy};
    if (add_capsule(m, const_cast<RecordRefs *>(&refs), SDLSURFACE_RECORD_REFS_CAPSULE,
                    SDLSURFACE_RECORD_REFS_ATTR, true) < 0)
        return -1;
    static HeldSurfaceApi api = {nullptr, release, view_over_foreign, still_there};
    api.hold = hold_surface;
    return add_capsule(m, &api, SDLSURFACE_HELD_SURFACE_CAPSULE, "_held_surface", false);
}

void keep_forever(const char *module, const char *name) {
    PyObject *imported = PyImport_ImportModule(module);
    PyObject *kept = imported ? PyObject_GetAttrString(imported, name) : nullptr;
    Py_XDECREF(imported);
    // A failed import and a missing attribute both end here, leaving no exception set for the
    // caller.
    if (!kept) PyErr_Clear();
    // kept's reference is never released, on purpose.
}

}  // namespace sdlsurface
