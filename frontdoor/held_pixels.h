// The pixels of a blend's destination or source for the length of one call: a numpy array or
// any other buffer of 4-byte pixels, a 32-bit pygame-ce Surface, or an sdlsurface.Surface.
#ifndef FRONTDOOR_HELD_PIXELS_H
#define FRONTDOOR_HELD_PIXELS_H

#include <Python.h>

#include <cstdint>

#include "arguments.h"
#include "blend/pixel_view.h"
#include "exported_buffer.h"

namespace frontdoor {

enum class Access { read, write };

// Holds the object's pixel memory from construction to destruction: the exported buffer (and
// with it, for a pygame surface, its lock) is released by the destructor, which must run with
// the GIL held. Construction raises TypeError or ValueError naming the argument, having given
// back whatever it took.
class HeldPixels {
public:
    HeldPixels(const Arg &arg, PyObject *object, Access access);
    HeldPixels(const HeldPixels &) = delete;
    HeldPixels &operator=(const HeldPixels &) = delete;

    // Pixels, pitch, size and clip rectangle (the whole array for a plain buffer).
    const blend::PixelView &view() const { return view_; }

    // The per-surface alpha of a pygame or SDL surface, or -1 for one without any (a plain
    // buffer, a pygame surface whose get_alpha() is None); ValueError outside 0 to 255.
    int surface_alpha(const Arg &arg) const;

    // Whether the memory stays valid without the GIL: true for buffers and pygame surfaces,
    // for an sdlsurface.Surface only when it owns its SDL surface.
    bool held() const { return held_; }

private:
    void from_buffer(const Arg &arg, PyObject *object, Access access);
    void from_pygame(const Arg &arg, PyObject *surface, Access access);
    void from_sdlsurface(const Arg &arg, PyObject *surface, Access access);

    blend::PixelView view_;
    ExportedBuffer buffer_;
    PyObject *object_;  // borrowed: the caller's argument
    enum class Kind { buffer, pygame, sdlsurface } kind_ = Kind::buffer;
    bool held_ = true;
};

}  // namespace frontdoor

#endif
