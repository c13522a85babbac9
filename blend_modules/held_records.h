// What a call of the blend modules holds of its records on a free-threaded interpreter, where
// another thread may destroy a Surface, Rect, Uint32 or Sint16 during the call: a reference to
// each surface the companion made (given back when the call ends) and a copy of each
// rectangle, colour and coordinate (a rectangle the call fills is written back), each taken
// under the critical section of blend_while_alive. With the GIL, which keeps a destroy out of
// the call, all of it is empty. Included into the wrappers after the runtime.
#ifndef BLEND_MODULES_HELD_RECORDS_H
#define BLEND_MODULES_HELD_RECORDS_H

#include <SDL_video.h>

#include "pyshared/pointer_conversion.h"
#include "blend_modules/surface_check.h"

/* A reference to a surface the companion made, given back when the wrapper returns. */
struct blend_surface_ref {
#ifdef Py_GIL_DISABLED
    const sdlsurface::RecordRefs *refs = 0;
    SDL_Surface *held = 0;
    ~blend_surface_ref() {
        if (held) refs->release(held);
    }
#endif
};

/* Holds s, the record that pointer object link addresses, for the call; false if it was
   destroyed since it was converted. */
static inline bool blend_hold_surface(SwigPyObject *link, SDL_Surface *s, blend_surface_ref &ref) {
#ifdef Py_GIL_DISABLED
    ref.refs = companion_record_refs(); /* outside the critical section: it may read a dict */
    return blend_while_alive(link, [&] {
        if (ref.refs && ref.refs->retain(s)) ref.held = s;
    });
#else
    (void)link, (void)s, (void)ref;
    return true;
#endif
}

/* Points r (the record that link addresses, or null) at a copy of it; false if it was
   destroyed since it was converted. */
template <class T>
static inline bool blend_copy_record(SwigPyObject *link, T *&r, T &copy) {
#ifdef Py_GIL_DISABLED
    if (!r) return true;
    T *record = r;
    r = &copy;
    return blend_while_alive(link, [&] { copy = *record; });
#else
    (void)link, (void)r, (void)copy;
    return true;
#endif
}

/* Writes a copy the call filled back into its record, unless that was destroyed meanwhile. */
template <class T>
static inline void blend_write_back(SwigPyObject *link, T *record, const T &copy) {
#ifdef Py_GIL_DISABLED
    if (record) blend_while_alive(link, [&] { *record = copy; });
#else
    (void)link, (void)record, (void)copy;
#endif
}

#endif
