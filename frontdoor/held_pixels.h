// The pixels of a blend's destination or source for the length of one call: a numpy array or
// any other buffer of 4-byte pixels, a 32-bit pygame-ce Surface, or an sdlsurface.Surface.
//
// Taking them is two steps, because Python code run while one argument is read (a buffer's
// exporter, a Surface subclass's get_view, get_clip or get_alpha) may free the pixels of
// another (pygame.display.set_mode, Surface.__init__): the constructor does everything that
// may run Python code, then take_pixels() reads the pygame surfaces' pixel addresses with no
// Python code between that and the end of the blend.
#ifndef FRONTDOOR_HELD_PIXELS_H
#define FRONTDOOR_HELD_PIXELS_H

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "arguments.h"
#include "blend/pixel_view.h"
#include "exported_buffer.h"
#include "sdlsurface/held_surface.h"

namespace frontdoor {

enum class Access { read, write };

// Holds the object's pixel memory from take_pixels() to destruction: the exported buffer or
// the numpy array (and with it, for a pygame surface, its lock) is released by the destructor,
// which must run with the GIL held. Construction and take_pixels() raise TypeError or
// ValueError naming the argument, having given back whatever they took.
class HeldPixels {
public:
    // `alpha`: read the per-surface alpha too (surface_alpha()).
    HeldPixels(const Arg &arg, PyObject *object, Access access, bool alpha = false);
    HeldPixels(const HeldPixels &) = delete;
    HeldPixels &operator=(const HeldPixels &) = delete;

    // Pixels, pitch, size and clip rectangle (the whole array for a plain buffer); complete
    // once take_pixels() has run.
    const blend::PixelView &view() const { return view_; }

    // The per-surface alpha of a pygame or SDL surface, or -1 for one without any (a plain
    // buffer, a pygame surface whose get_alpha() is None), as read by the constructor.
    int surface_alpha() const { return alpha_; }

    // The R, G, B and A masks of a pygame or SDL surface's pixel format (in the machine's byte
    // order, as get_masks() gives them), or null for an array or buffer, which has none.
    const uint32_t *masks() const { return has_format_ ? masks_ : nullptr; }

    // The byte of each pixel (0 to 3, in address order) that holds alpha: a surface's alpha
    // mask's, or where its format has none, the one byte that no colour mask covers; byte 3
    // of an array or buffer. ValueError naming the argument for a format with no such byte.
    unsigned alpha_byte() const;

    // The byte of alpha that a pixel rule (`mode`) blends by: byte 3 of an array or buffer, a
    // surface's alpha mask's, or for a format without alpha the byte no colour mask covers
    // (see without_alpha()); ValueError naming the argument for a format with no such byte.
    unsigned alpha_channel(const char *mode) const;

    // Whether this is a surface whose format has no alpha (the display, a convert()ed surface):
    // a pixel rule counts it opaque.
    bool without_alpha() const;
    // Whether this is a surface whose format has an alpha mask.
    bool with_alpha() const;
    // Whether this is a surface (a format to tell), not an array or buffer.
    bool has_format() const { return has_format_; }

    // Of a destination: the byte of every pixel of `src` to read as 255, 0 to 3, where src's
    // format has no alpha and this one's has (a source without alpha is opaque, as pygame-ce
    // counts it); 4 where that does not apply (either is an array or buffer, which carry no
    // format; this format has no alpha; src's has).
    unsigned opaque_byte(const HeldPixels &src) const;

    // Whether the memory stays valid without the GIL: true for numpy arrays and buffers whose
    // memory is their own; false for pygame surfaces (pygame frees their pixels on set_mode,
    // display.quit or Surface.__init__, whatever holds them), for arrays and buffers over a
    // pygame surface's pixels, and for sdlsurface.Surfaces that do not own their SDL surface
    // or are made over a pygame surface.
    bool held() const;

    // The byte range of the pixel memory (for the overlap checks of the batch arguments).
    const uint8_t *begin() const { return view_.pixels; }
    const uint8_t *end() const;

    // The argument this was read from, for messages.
    const Arg &arg() const { return arg_; }

    friend void take_pixels(HeldPixels &a, HeldPixels *const *more, size_t n);
    friend class PygameHold;

private:
    void from_buffer(const Arg &arg, PyObject *object, Access access);
    void from_pygame(const Arg &arg, PyObject *surface, Access access, bool alpha);
    void from_sdlsurface(const Arg &arg, PyObject *surface, Access access);
    void take_pygame();
    unsigned find_alpha_byte() const;  // 4 for none
    void recheck_record() const;

    // An sdlsurface record held through the companion module, given back when this goes (also
    // when the constructor throws after taking it).
    struct HeldRecord {
        void *record = nullptr;
        void (*release)(void *) = nullptr;
        HeldRecord() = default;
        HeldRecord(const HeldRecord &) = delete;
        HeldRecord &operator=(const HeldRecord &) = delete;
        ~HeldRecord() {
            if (record) release(record);
        }
    };

    Arg arg_;
    blend::PixelView view_;
    ExportedBuffer buffer_;
    HeldRecord record_;
    PyObject *exporter_ = nullptr;  // borrowed: what the pixels were read from, for held()
    Access access_;
    enum class Kind { buffer, pygame, sdlsurface } kind_ = Kind::buffer;
    bool owned_ = true;  // an sdlsurface.Surface's
    int alpha_ = -1;
    bool has_format_ = false;
    bool direct_ = false;  // a pygame surface read through its C-level fields
    uint32_t masks_[4] = {0, 0, 0, 0};
};

// Whether the memory that `exporter` (an object that exported a buffer, or an array) hands out
// is a pygame surface's, or may be: pygame frees such memory at will (set_mode, display.quit,
// Surface.__init__), so a call copies what it reads of it or keeps the GIL. Runs no Python code.
bool pygame_memory(PyObject *exporter);

// Whether the object is of a kind HeldPixels may take, by its type: a buffer (a numpy array),
// a pygame-ce Surface or an sdlsurface.Surface. Runs no Python code.
bool pixel_kind(PyObject *object);

// blit and blits between two surfaces whose colour channels lie at different bytes would
// swap channels without a word: ValueError naming src, both orders and the cure.
void check_channel_orders(const HeldPixels &dst, const HeldPixels &src);

// blits' sources of one call share one format (the call's operand and its source's opaque byte
// hold for every sprite): ValueError naming `other` unless it has the masks of `first`, or
// both are arrays or buffers, which carry none.
void check_same_format(const HeldPixels &first, const HeldPixels &other);

// Reads the pixel addresses of pygame surfaces among a and more[0..n), with the cyclic garbage
// collector paused: nothing of Python runs from here to the end of the blend.
void take_pixels(HeldPixels &a, HeldPixels *const *more, size_t n);
inline void take_pixels(HeldPixels &a, HeldPixels *b = nullptr) {
    HeldPixels *const more[1] = {b};
    take_pixels(a, more, b ? 1 : 0);
}

// Made before take_pixels() and kept to the end of the blend. With the GIL, the GIL keeps
// every other thread's Python code out of that span, pygame's included, since a blend with a
// pygame surface keeps it. Without the GIL, a blend that reads or writes a pygame surface
// holds one process-wide lock over the span instead, so that such blends still run one at a
// time; a blend of arrays and sdlsurface Surfaces alone takes no lock. The lock is taken once
// per thread: a call made from pygame's code inside the span does not wait for itself.
class PygameHold {
public:
    explicit PygameHold(const HeldPixels &a, const HeldPixels *b = nullptr)
        : PygameHold(a, &b, b ? 1 : 0) {}
#ifdef Py_GIL_DISABLED
    PygameHold(const HeldPixels &a, const HeldPixels *const *more, size_t n);
    ~PygameHold();

private:
    bool locked_ = false;
#else
    PygameHold(const HeldPixels &, const HeldPixels *const *, size_t) {}
#endif
public:
    PygameHold(const PygameHold &) = delete;
    PygameHold &operator=(const PygameHold &) = delete;
};

}  // namespace frontdoor

#endif
