// The pixels a blend holds: the one constructor that tells the kinds of source apart, what
// every kind answers alike, the last reading before a blend (take_pixels) and the checks on
// both sides of a blit. Each kind's reading is in a file of its own: buffer_pixels.cpp,
// pygame_pixels.cpp, sdlsurface_pixels.cpp.
#include "held_pixels.h"

#include <nanobind/nanobind.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "numpy_arrays.h"
#include "pixel_sources.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace sources;

namespace sources {

// Looks the type up among modules already imported, so asking about pygame or sdlsurface does not
// import it. A failure is not cached: it gives null with the Python error cleared, and a later
// call succeeds once the program has imported the module.
PyTypeObject *imported_type(bindings::Shared<PyObject *> &cache, const char *module,
                           const char *name) {
    if (PyObject *kept = cache.get()) return reinterpret_cast<PyTypeObject *>(kept);
    PyObject *m = PyImport_GetModule(nb::str(module).ptr());
    if (!m) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject *type = PyObject_GetAttrString(m, name);
    Py_DECREF(m);
    if (!type || !PyType_Check(type)) {
        PyErr_Clear();
        Py_XDECREF(type);
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject *>(bindings::keep_once(cache, type));
}


// Null until imported_type finds the type. The HeldPixels constructor reads the first one
// directly, to spare a plain surface the module lookup.
bindings::Shared<PyObject *> pygame_surface_type_cache;
bindings::Shared<PyObject *> pygame_proxy_type_cache;
bindings::Shared<PyObject *> sdl_surface_type_cache;

// With import false this just reports what an earlier call found, perhaps null. With import true
// it returns the table or throws the import's Python error, and a failed import leaves found
// empty, so the next call tries again.
const sdlsurface::HeldSurfaceApi *held_surface_api(bool import) {
    static bindings::Shared<const sdlsurface::HeldSurfaceApi *> found;
    const sdlsurface::HeldSurfaceApi *api = found.get();
    if (!api && import) {
        api = static_cast<const sdlsurface::HeldSurfaceApi *>(
            PyCapsule_Import(SDLSURFACE_HELD_SURFACE_CAPSULE, 0));
        if (!api) throw nb::python_error();
        found.set(api);
    }
    return api;
}

// Checks the geometry before filling view, so a refused argument leaves view as it was. Strides
// are in bytes, and the clip starts as the whole image.
void grid(const Arg &arg, void *pixels, Py_ssize_t width, Py_ssize_t height,
          Py_ssize_t pixel_stride, Py_ssize_t pitch, Access access, blend::PixelView &view) {
    if (width > INT32_MAX || height > INT32_MAX)
        value_error(arg, "has %zd x %zd pixels, more than 2147483647 in a row or a column", width,
                    height);
    // A stride between pixels means nothing in a column one pixel wide, so whatever the exporter
    // gives there is accepted.
    if (width > 1 && pixel_stride != 4)
        value_error(arg, "must have its pixels 4 bytes apart, not %zd", pixel_stride);
    if (height > 1) {
        if (pitch < 0)
            value_error(arg, "must have its rows in increasing address order, not %zd bytes apart",
                        pitch);
        // Rows may overlap when they are only read, even with pitch 0, where one row stands for
        // all. A destination 100 pixels wide needs at least 400 bytes between rows: 396 is
        // refused.
        if (access == Access::write && pitch < 4 * width)
            value_error(arg, "has rows of %zd bytes that overlap: they lie only %zd bytes apart",
                        4 * width, pitch);
    } else {
        // With one row or none the exporter's stride is unused and may be negative or odd, so it
        // is replaced by the packed width.
        pitch = 4 * width;
    }
    view.pixels = static_cast<uint8_t *>(pixels);
    view.pitch = pitch;
    view.width = width;
    view.height = height;
    view.clip = blend::Rect{0, 0, width, height};
}

// Shape and strides come rows first, (h, w) or (h, w, 4), and are swapped here to the width-first
// order of grid. strides[2] is read for three dimensions only.
void item_grid(const Arg &arg, void *pixels, int ndim, const Py_ssize_t *shape,
               const Py_ssize_t *strides, Access access, blend::PixelView &view) {
    if (ndim == 3 && strides[2] != 1)
        value_error(arg, "must have the 4 bytes of a pixel adjacent, not %zd bytes apart",
                    strides[2]);
    grid(arg, pixels, shape[1], shape[0], strides[1], strides[0], access, view);
}

}  // namespace sources

namespace {

const char *const kAccepted =
    "a numpy array of shape (h, w, 4) uint8 or (h, w) of 4-byte integers (or any buffer of that "
    "layout), a 32-bit pygame.Surface or an sdlsurface.Surface";

}  // namespace

// The order of the tests decides how an object of several kinds is read: a surface subclass that
// also exports a buffer is taken as a buffer. A constructor that throws still gives back what
// buffer_ holds, since that member is already built.
HeldPixels::HeldPixels(const Arg &arg, PyObject *object, Access access, bool alpha)
    : arg_(arg), exporter_(object), access_(access) {
    // A plain pygame.Surface first: the common argument of a game's many small blits.
    PyObject *const pygame_surface = pygame_surface_type_cache.get();
    // An exact type match. Subclasses, and plain surfaces while the cache is still empty, go
    // through the slower tests below.
    if (pygame_surface && Py_TYPE(object) == reinterpret_cast<PyTypeObject *>(pygame_surface)) {
        from_pygame(arg, object, access, alpha);
        return;
    }
    ArrayLayout array;
    if (array_layout(object, access == Access::write, array)) {
        // Held for the call, as an exported buffer holds its exporter.
        Py_INCREF(object);
        // Owner is set before item_grid, which may throw: the reference just taken is then dropped
        // by buffer_'s destructor.
        buffer_.owner = object;
        item_grid(arg, array.data, array.ndim, array.shape, array.strides, access, view_);
        return;
    }
    if (PyObject_CheckBuffer(object)) {
        from_buffer(arg, object, access);
        return;
    }
    PyTypeObject *pygame = imported_type(pygame_surface_type_cache, "pygame.surface", "Surface");
    if (pygame && PyObject_TypeCheck(object, pygame)) {
        from_pygame(arg, object, access, alpha);
        return;
    }
    PyTypeObject *sdl = imported_type(sdl_surface_type_cache, "sdlsurface", "Surface");
    if (sdl && PyObject_TypeCheck(object, sdl)) {
        from_sdlsurface(arg, object, access);
        return;
    }
    type_error(arg, "must be %s, not %.200s", kAccepted, Py_TYPE(object)->tp_name);
}

// The answer unlocked() needs before it lets the GIL go: false keeps the GIL for the whole blend.
// Pygame surfaces give false, and so does a buffer whose exporter turns out to be pygame's memory.
bool HeldPixels::held() const {
    switch (kind_) {
        case Kind::pygame: return false;
        case Kind::sdlsurface: return owned_;
        case Kind::buffer: break;
    }
    return !pygame_memory(exporter_);
}

unsigned HeldPixels::alpha_byte() const {
    const unsigned byte = find_alpha_byte();
    if (byte < 4) return byte;
    // The error names keep_alpha, not the pixels' own argument, because that option is what asks
    // for the byte.
    value_error(Arg{arg_.function, "keep_alpha"},
                "needs a byte of alpha in dst's pixels, which its format does not have one of");
}

// Pixels without a format, such as arrays, count byte 3 as alpha. With a format, the result 4 of
// find_alpha_byte becomes an error about this argument.
unsigned HeldPixels::alpha_channel(const char *mode) const {
    if (!has_format_) return 3;
    const unsigned byte = find_alpha_byte();
    if (byte < 4) return byte;
    value_error(arg_, "has no byte for alpha in its format, which mode '%s' blends by", mode);
}

// Not the opposite of with_alpha(): both are false for an array or buffer, which has no format to
// tell.
bool HeldPixels::without_alpha() const { return has_format_ && !masks_[3]; }

bool HeldPixels::with_alpha() const { return has_format_ && masks_[3]; }

// Called on the destination. Gives its alpha byte when it has an alpha mask and src, also with a
// format, has none; 4 means there is no such byte.
unsigned HeldPixels::opaque_byte(const HeldPixels &src) const {
    if (!has_format_ || !src.has_format_ || !masks_[3] || src.masks_[3]) return 4;
    return find_alpha_byte();
}

// Returns the address-order index of the byte that can hold alpha, or 4 for none. Callers must
// test for 4 before they shift or index by it.
unsigned HeldPixels::find_alpha_byte() const {
    if (!has_format_) return 3;
    // The bytes each mask covers, in address order.
    auto bytes_of = [](uint32_t mask) {
        unsigned covered = 0;
        for (unsigned byte = 0; byte < 4; ++byte) {
            const uint32_t bits =
                PY_LITTLE_ENDIAN ? 0xFFu << (8 * byte) : 0xFF000000u >> (8 * byte);
            if (mask & bits) covered |= 1u << byte;
        }
        return covered;
    };
    const unsigned alpha = bytes_of(masks_[3]);
    const unsigned colour = bytes_of(masks_[0] | masks_[1] | masks_[2]);
    // Without an alpha mask, the byte no colour uses is the candidate. On a little-endian machine,
    // colour masks 0xFF0000, 0xFF00 and 0xFF give colour 0b0111 and candidates 0b1000, so byte 3.
    const unsigned candidates = alpha ? alpha : 0xFu & ~colour;
    // Alpha must have one whole byte to itself. Alpha 0xC0000000 beside red 0x3FF00000 shares byte
    // 3 with a colour and gives 4, as do two free bytes.
    for (unsigned byte = 0; byte < 4; ++byte)
        if (candidates == 1u << byte && !(colour & candidates)) return byte;
    return 4;
}

// One past the last pixel, not past the last row's padding: 10 x 3 pixels with a pitch of 64 end
// at 2 * 64 + 40 = 168. An empty image gives its start, hence an empty range.
const uint8_t *HeldPixels::end() const {
    if (view_.width <= 0 || view_.height <= 0) return view_.pixels;
    return view_.pixels + (view_.height - 1) * view_.pitch + 4 * view_.width;
}

#ifdef Py_GIL_DISABLED
namespace {

PyMutex pygame_lock = {0};
// PyMutex is not recursive, so a nested PygameHold in the same thread must see this flag and skip
// the lock, or it would wait for itself.
thread_local bool pygame_lock_held = false;

}  // namespace

PygameHold::PygameHold(const HeldPixels &a, const HeldPixels *const *more, size_t n) {
    if (pygame_lock_held) return;
    bool pygame = a.kind_ == HeldPixels::Kind::pygame;
    for (size_t i = 0; i < n && !pygame; ++i) pygame = more[i]->kind_ == HeldPixels::Kind::pygame;
    if (!pygame) return;
    PyMutex_Lock(&pygame_lock);  // lets the interpreter stop the world while it waits
    pygame_lock_held = locked_ = true;
}

// A nested hold has locked_ unset and leaves the lock to the outer one that took it.
PygameHold::~PygameHold() {
    if (!locked_) return;
    pygame_lock_held = false;
    PyMutex_Unlock(&pygame_lock);
}
#endif

// Records of all arguments are rechecked before the first pygame surface is taken, and the takings
// then run together while paused lives. Calls without a pygame surface skip that second pass.
void take_pixels(HeldPixels &a, HeldPixels *const *more, size_t n) {
    a.recheck_record();
    bool pygame = a.kind_ == HeldPixels::Kind::pygame;
    for (size_t i = 0; i < n; ++i) {
        more[i]->recheck_record();
        pygame = pygame || more[i]->kind_ == HeldPixels::Kind::pygame;
    }
    if (!pygame) return;
    CollectorPaused paused;
    if (a.kind_ == HeldPixels::Kind::pygame) a.take_pygame();
    for (size_t i = 0; i < n; ++i)
        if (more[i]->kind_ == HeldPixels::Kind::pygame) more[i]->take_pygame();
}

// A cheap test of kind that takes no buffer and raises no error. True does not promise that
// HeldPixels accepts the object: bytes pass here but are refused there for their shape.
bool pixel_kind(PyObject *object) {
    if (PyObject_CheckBuffer(object)) return true;
    PyTypeObject *pygame = imported_type(pygame_surface_type_cache, "pygame.surface", "Surface");
    PyTypeObject *sdl = imported_type(sdl_surface_type_cache, "sdlsurface", "Surface");
    return (pygame && PyObject_TypeCheck(object, pygame)) ||
           (sdl && PyObject_TypeCheck(object, sdl));
}

namespace {

// "B, G, R, A": the channel of each pixel byte in address order, X for a byte of none.
std::string channel_order(const uint32_t *masks) {
    static const char names[] = "RGBA";
    std::string order;
    for (int byte = 0; byte < 4; ++byte) {
        const uint32_t bits = PY_LITTLE_ENDIAN ? 0xFFu << (8 * byte) : 0xFF000000u >> (8 * byte);
        char c = 'X';
        // When channels share a byte, the later one in R, G, B, A order names it.
        for (int k = 0; k < 4; ++k)
            if (masks[k] & bits) c = names[k];
        if (byte) order += ", ";
        order += c;
    }
    return order;
}

// The R, G, B, A masks in hex, for messages.
std::string masks_text(const uint32_t *masks) {
    // Four masks of 10 characters, three separators of 2 and the ending zero take 47 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X, 0x%08X, 0x%08X, 0x%08X", unsigned(masks[0]),
                  unsigned(masks[1]), unsigned(masks[2]), unsigned(masks[3]));
    return text;
}

}  // namespace

// Throws rather than converts when the colour masks differ. If either side has no format there is
// nothing to compare, and the pair passes.
void check_channel_orders(const HeldPixels &dst, const HeldPixels &src) {
    const uint32_t *d = dst.masks(), *s = src.masks();
    // Alpha may be missing on either side (the display has none): only colours must meet.
    if (!d || !s || (d[0] == s[0] && d[1] == s[1] && d[2] == s[2])) return;
    value_error(src.arg(),
                "holds its colour channels in the order %s in memory, dst in the order %s: "
                "blending them would swap channels; convert() or convert_alpha() src to dst's "
                "format first",
                channel_order(s).c_str(), channel_order(d).c_str());
}

// Stricter than check_channel_orders: alpha must match too, and a surface beside an array is
// refused. Two sources without a format pass.
void check_same_format(const HeldPixels &first, const HeldPixels &other) {
    const uint32_t *a = first.masks(), *b = other.masks();
    if (!a && !b) return;
    if (a && b && std::memcmp(a, b, 4 * sizeof *a) == 0) return;
    auto form = [](const HeldPixels &h) {
        return h.masks() ? "a surface of channels " + channel_order(h.masks()) + " in memory"
                         : std::string("an array or buffer, with no format");
    };
    // Different masks can read as the same order: red 0xFF0000 and 0xF80000 both lie in one byte.
    // The masks are added then, or the message would show two equal descriptions.
    const std::string masks =
        a && b && channel_order(a) == channel_order(b)
            ? " (other masks: " + masks_text(b) + " against " + masks_text(a) + ")"
            : std::string();
    value_error(other.arg(),
                "is %s%s, item %lld's src %s: every src of one call must be of one pixel format; "
                "convert() or convert_alpha() them to one",
                form(other).c_str(), masks.c_str(), static_cast<long long>(first.arg().item),
                form(first).c_str());
}

}  // namespace frontdoor
