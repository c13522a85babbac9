// What the companion module's capsule _sdlsurface._held_surface gives a module that blends
// into its Surfaces from C: the pixels and geometry of the SDL surface a Surface addresses,
// and a reference to the surface's record that keeps its pixel memory for the call. Plain
// types only: the module that asks needs no SDL headers.
#ifndef SDLSURFACE_HELD_SURFACE_H
#define SDLSURFACE_HELD_SURFACE_H

#include <Python.h>

#define SDLSURFACE_HELD_SURFACE_CAPSULE "_sdlsurface._held_surface"

namespace sdlsurface {

struct HeldSurface {
    void *record;  // the reference taken, for release(); null if the record needs none
    unsigned char *pixels;
    int width, height, pitch, bytes_per_pixel;
    int clip_x, clip_y, clip_w, clip_h;
    int alpha;          // the per-surface alpha, 0 to 255
    unsigned masks[4];  // the format's R, G, B and A masks, in the machine's byte order
    // The Surface owns its record (thisown), which nobody else then frees, and its pixels are
    // not a pygame surface's (which pygame frees at will): the memory stays without the GIL.
    bool owned;
};

struct HeldSurfaceApi {
    // Fills *held for a Surface (or an object holding one as `this`) and takes a reference to
    // its record; false with a Python exception set, as the Surface's own methods raise it,
    // for anything else, a destroyed Surface, one whose memory is gone or may go without
    // notice (over pygame's display surface). Needs the GIL.
    bool (*hold)(PyObject *surface, HeldSurface *held);
    // Gives back the reference that hold took; needs the GIL.
    void (*release)(void *record);
    // Whether `exporter` is a PixelView whose pixels are a pygame surface's (see `owned`),
    // which a blend must not use without the GIL. Runs no Python code; needs the GIL.
    bool (*foreign_view)(PyObject *exporter);
    // Checks again that a held record's memory is there (a pygame surface's, which Python code
    // run since hold() may have freed: Surface.__init__); false with ValueError set, as hold()
    // raises it, once it is not. Runs the companion's own probe of pygame's state, no code of
    // the caller's; call it after the call's last Python code, with the collector paused.
    // Needs the GIL.
    bool (*still_there)(void *record);
};

}  // namespace sdlsurface

#endif
