// The companion's wrappers' side of the SWIG runtime: `self` and Rect arguments found by the
// blend modules' conversion (pyshared/pointer_conversion.h), the runtime's argument unpacking
// and proxy set-up under our names, and the entry points that start from a Surface object.
// Included into the wrapper after the runtime (companion_args.i), so compiled there; what
// needs no runtime is in arguments.h and module.h.
#ifndef SDLSURFACE_SELF_CONVERSION_H
#define SDLSURFACE_SELF_CONVERSION_H

#include <string>

#include "pyshared/pointer_conversion.h"
#include "sdlsurface/arguments.h"
#include "sdlsurface/errors.h"
#include "sdlsurface/module.h"
#include "sdlsurface/surface.h"

/* self of a method, property or destructor: the record that a Surface, Rect, Uint32 or
   Sint16 (or an object holding one as `this`) addresses, found by the same conversion as the
   blend modules'. *keep holds the pointer object for the call, as there. A destructor
   (SWIG_POINTER_DISOWN) takes no reference, since the runtime calls it from the pointer
   object's own deallocator, and it marks the pointer object destroyed (address null, owning
   nothing), so that every later use is refused and nothing is freed twice. The runtime's
   deallocator of a destroyed record's pointer object told to own it again (acquire(),
   own(True)) finds nothing to free: true with *ptr null, no error. */
static bool sdl_self(PyObject *obj, void **ptr, swig_type_info *ty, int flags, const char *symname,
                     PyObject **keep, SwigPyObject **linked = 0) {
    *ptr = 0;
    *keep = 0;
    bool found = false;
    if (obj != Py_None) {
        const bool disown = (flags & SWIG_POINTER_DISOWN) != 0;
        const bool direct = blend_is_pointer_object(obj);
        PyObject *p = direct ? obj : blend_find_pointer_object(obj);
        SwigPyObject *link = 0;
        found = p && SWIG_IsOK(blend_pointer_in_chain(p, ty, ptr, &link));
        if (found && *ptr && disown) {
            /* Cleared under the critical section that calls take the record under without the
               GIL (blend_while_alive): a call holding the record keeps it past this destroy,
               and of two destroys at once only one frees it. */
            if (!blend_while_alive(link, [&] {
                    link->own = 0;
                    BLEND_STORE(link->ptr, (void *)0);
                }))
                *ptr = 0;
        }
        if (found && *ptr && !disown) {
            if (direct) Py_INCREF(p);
            *keep = p;
            if (linked) *linked = link;
            return true;
        }
        if (!direct) Py_XDECREF(p);
        if (found && *ptr) return true;
        /* No reference is left only to an object being deallocated: no caller's. */
        if (found && disown && direct && Py_REFCNT(obj) == 0) return true;
    }
    sdlsurface::refuse_self(obj, symname, found);
    return false;
}

/* A Surface method's own reference to its record for the call without the GIL, where another
   thread may destroy the Surface meanwhile; empty with the GIL. */
struct sdl_pinned_record {
#ifdef Py_GIL_DISABLED
    SDL_Surface *record = 0;
    ~sdl_pinned_record() {
        if (record) sdlsurface::destroy(record);
    }
#endif
};

/* Pins s, self's record, whose pointer object is link; false, with the method's
   destroyed-Surface error set, if another thread destroyed it since its conversion. */
static bool sdl_pin(SDL_Surface *s, SwigPyObject *link, sdl_pinned_record &pinned,
                    PyObject *self, const char *symname) {
#ifdef Py_GIL_DISABLED
    if (blend_while_alive(link, [&] {
            if (sdlsurface::retain(s)) pinned.record = s;
        }))
        return true;
    sdlsurface::refuse_self(self, symname, true);
    return false;
#else
    (void)s, (void)link, (void)pinned, (void)self, (void)symname;
    return true;
#endif
}

/* The critical section on the pointer object of a Rect's, Uint32's or Sint16's record that its
   method holds from the end of its conversions to its return, without the GIL (another thread
   may destroy the record meanwhile); nothing with the GIL. Nothing in those methods waits on
   a lock or runs Python code, which would let the section go. */
struct sdl_record_section {
#ifdef Py_GIL_DISABLED
    PyCriticalSection section;
    bool entered = false;
    /* false, with the method's destroyed error set, if the record was destroyed since its
       conversion. */
    bool enter(SwigPyObject *link, PyObject *self, const char *symname) {
        PyCriticalSection_Begin(&section, reinterpret_cast<PyObject *>(link));
        entered = true;
        if (link->ptr) return true;
        sdlsurface::refuse_self(self, symname, true);
        return false;
    }
    /* Before the pointer object is let go (a section must not outlive its object). */
    void leave() {
        if (entered) PyCriticalSection_End(&section);
        entered = false;
    }
    ~sdl_record_section() { leave(); }
#else
    bool enter(SwigPyObject *, PyObject *, const char *) { return true; }
    void leave() {}
#endif
};

/* The runtime's unpacking, with a wrong count worded in the names users call. */
static Py_ssize_t sdl_unpack(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max,
                             PyObject **objs) {
    const bool fits =
        PyTuple_Check(args) && PyTuple_GET_SIZE(args) >= min && PyTuple_GET_SIZE(args) <= max;
    if (fits || !args) return (SWIG_Python_UnpackTuple)(args, name, min, max, objs);
    const std::string callable = sdlsurface::callable_name(name);
    return (SWIG_Python_UnpackTuple)(args, callable.c_str(), min, max, objs);
}

/* Whether obj is (or holds) a pointer object of type ty whose record was destroyed. */
static bool sdl_destroyed(PyObject *obj, swig_type_info *ty) {
    PyObject *p = obj == Py_None ? NULL : blend_find_pointer_object(obj);
    void *ptr = 0;
    SwigPyObject *link = 0;
    const bool destroyed = p && SWIG_IsOK(blend_pointer_in_chain(p, ty, &ptr, &link)) && !ptr;
    Py_XDECREF(p);
    return destroyed;
}

/* __init__ of a proxy: `this` is set on it. The runtime's own version first searches the
   object's `this` chain, without end for a hostile object. */
static PyObject *sdl_init_shadow(PyObject *args) {
    PyObject *obj[2];
    if (!sdl_unpack(args, "swiginit", 2, 2, obj)) return NULL;
    if (PyObject_SetAttr(obj[0], SWIG_This(), obj[1]) < 0) return NULL;
    return SWIG_Py_Void();
}

/* The pointer object a Surface call holds, released when it is over. */
struct sdl_held_object {
    PyObject *o;
    ~sdl_held_object() { Py_XDECREF(o); }
};

/* Surface.view(). */
static PyObject *sdl_pixel_view(PyObject *surface) {
    void *p = 0;
    PyObject *keep = 0;
    if (!sdl_self(surface, &p, SWIGTYPE_p_SDL_Surface, 0, "Surface_view", &keep))
        throw sdlsurface::python_error();
    const sdl_held_object held{keep};
    return sdlsurface::checked_view(surface, static_cast<SDL_Surface *>(p));
}

/* hold() of the capsule _sdlsurface._held_surface (held_surface.h). The pointer object stays
   ours until the record is retained: the check of a surface over pygame's memory runs Python
   code, which may drop every other reference to the Surface. */
static bool sdl_hold_surface(PyObject *surface, sdlsurface::HeldSurface *held) {
    void *p = 0;
    PyObject *keep = 0;
    SwigPyObject *link = 0;
    if (!sdl_self(surface, &p, SWIGTYPE_p_SDL_Surface, 0, "Surface_bytes_per_pixel_get", &keep,
                  &link))
        return false;
    const sdl_held_object kept{keep};
    SwigPyObject *const found = reinterpret_cast<SwigPyObject *>(keep);
    SDL_Surface *s = static_cast<SDL_Surface *>(p);
#ifdef Py_GIL_DISABLED
    /* Without the GIL another thread may destroy the Surface from here on: the record is
       this call's too until hold() has taken its own reference, and its ownership is read
       where a destroy clears it. */
    bool pinned = false, owned = false;
    if (!blend_while_alive(link, [&] {
            owned = found->own != 0;
            pinned = sdlsurface::retain(s);
        })) {
        sdlsurface::refuse_self(surface, "Surface_bytes_per_pixel_get", true);
        return false;
    }
    const bool ok = sdlsurface::hold(s, owned, held);
    if (pinned) sdlsurface::destroy(s);
    return ok;
#else
    (void)link;
    return sdlsurface::hold(s, found->own != 0, held);
#endif
}

#endif
