// pygame-ce Surfaces and Rects read through pygame-ce's C-level objects: the pgSurfaceObject
// that holds an SDL2 SDL_Surface pointer, that surface's public fields, and the SDL_Rect and
// SDL_FRect that a pgRectObject and a pgFRectObject hold. Nothing of pygame is linked
// or imported; the route is checked once against pygame's Python API and given up for good
// when anything differs (another pygame, another SDL), and then get_view() serves.
#ifndef FRONTDOOR_PYGAME_OBJECTS_H
#define FRONTDOOR_PYGAME_OBJECTS_H

#include <Python.h>

#include <cstdint>

#include "blend/pixel_view.h"

namespace frontdoor {

// What a blend reads of a pygame surface.
struct PygameFields {
    uint8_t *pixels;  // a subsurface's from its parent's current pixels, at every level
    int64_t width, height, pitch;
    blend::Rect clip;
    int bytes_per_pixel;
    uint32_t masks[4];  // R, G, B, A, as get_masks() gives them
    // A subsurface that no longer lies inside its parent's pixels (pixels null): the parent
    // was re-initialised smaller or with another pitch or pixel size.
    bool outside;
};

// Whether `surface` is a plain pygame.Surface (no subclass: a subclass's methods are its
// own) whose fields were read into *fields without any Python code run: false, with nothing
// raised, for anything else (a subclass, a surface pygame has freed, an RLE-coded one, a
// deeper nesting of subsurfaces than any program makes, or a pygame whose objects did not pass
// the check), which then goes through get_view(). The first call after pygame.surface is
// imported runs the check, which runs Python code.
bool read_pygame_fields(PyObject *surface, PygameFields &fields);

// The same fields again, of a plain pygame.Surface or a subclass's, for the checks right
// before the blend; false if they can no longer be read this way. Runs no Python code.
bool reread_pygame_fields(PyObject *surface, PygameFields &fields);

// Whether `value` is a plain pygame.Rect or pygame.FRect, whose x, y, w, h were read into r
// without any Python code run: false for anything else, or when the layout did not pass its
// check (made once, on a probe Rect and FRect, once pygame.rect is imported).
bool read_pygame_rect(PyObject *value, double r[4]);

// Whether `value` is a plain pygame.Color of 4 bytes, read into `bytes` (r in the low byte, as
// its buffer gives them) without any Python code run: false for anything else, or when the
// layout did not pass its check (made once, on a probe Color, once pygame.color is imported).
bool read_pygame_colour(PyObject *value, uint32_t &bytes);

// For the tests: whether the route is in use (checking it now if it has not been), and with
// `off`, giving it up for good, as a failed check does.
bool pygame_route(bool off);

}  // namespace frontdoor

#endif
