// Pixel memory from numpy arrays and other buffers, pygame-ce surfaces and sdlsurface surfaces.
#include "held_pixels.h"

#include <nanobind/nanobind.h>

#include <cstring>
#include <new>
#include <string>

#include "pyshared/shared_state.h"
#include "numpy_arrays.h"
#include "pygame_objects.h"

namespace nb = nanobind;

namespace frontdoor {

namespace {

const char *const kAccepted =
    "a numpy array of shape (h, w, 4) uint8 or (h, w) of 4-byte integers (or any buffer of that "
    "layout), a 32-bit pygame.Surface or an sdlsurface.Surface";

// A type of a module the caller has imported, or null: an object of a module nobody imported
// cannot be here, so nothing is imported on its behalf. Kept once found.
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

bindings::Shared<PyObject *> pygame_surface_type_cache;
bindings::Shared<PyObject *> pygame_proxy_type_cache;
bindings::Shared<PyObject *> sdl_surface_type_cache;

// The companion module's way to hold its Surfaces, loaded at the first Surface seen.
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

bindings::Shared<PyObject *> get_view_name, view_kind_name;

// The item character of a struct-module format, without its byte-order prefix ('B' for none).
char format_char(const Py_buffer &b) {
    const char *f = b.format ? b.format : "B";
    while (*f && std::strchr("@=<>!", *f)) ++f;
    return f[0] && !f[1] ? f[0] : '?';
}

// Pixels, pitch and size of a grid of 4-byte pixels, checked for what a blend needs: pixels 4
// bytes apart, rows in increasing address order (and, written to, not overlapping each other).
void grid(const Arg &arg, void *pixels, Py_ssize_t width, Py_ssize_t height,
          Py_ssize_t pixel_stride, Py_ssize_t pitch, Access access, blend::PixelView &view) {
    if (width > INT32_MAX || height > INT32_MAX)
        value_error(arg, "has %zd x %zd pixels, more than 2147483647 in a row or a column", width,
                    height);
    if (width > 1 && pixel_stride != 4)
        value_error(arg, "must have its pixels 4 bytes apart, not %zd", pixel_stride);
    if (height > 1) {
        if (pitch < 0)
            value_error(arg, "must have its rows in increasing address order, not %zd bytes apart",
                        pitch);
        if (access == Access::write && pitch < 4 * width)
            value_error(arg, "has rows of %zd bytes that overlap: they lie only %zd bytes apart",
                        4 * width, pitch);
    } else {
        pitch = 4 * width;
    }
    view.pixels = static_cast<uint8_t *>(pixels);
    view.pitch = pitch;
    view.width = width;
    view.height = height;
    view.clip = blend::Rect{0, 0, width, height};
}

// The grid of (h, w, 4) bytes (ndim 3) or (h, w) 4-byte items (ndim 2), whose item type the
// caller has checked: the one reading of an array's or a buffer's layout.
void item_grid(const Arg &arg, void *pixels, int ndim, const Py_ssize_t *shape,
               const Py_ssize_t *strides, Access access, blend::PixelView &view) {
    if (ndim == 3 && strides[2] != 1)
        value_error(arg, "must have the 4 bytes of a pixel adjacent, not %zd bytes apart",
                    strides[2]);
    grid(arg, pixels, shape[1], shape[0], strides[1], strides[0], access, view);
}

const char *const kOutsideParent =
    "is a pygame subsurface that no longer lies inside its parent: pygame re-initialised the "
    "parent (or a surface above it) with another size, pitch or pixel size after the "
    "subsurface was made";

// SDL 2 leaves a clip rectangle that misses the surface with a negative width or height (and
// get_clip() says so): no pixel is inside it.
blend::Rect empty_if_negative(blend::Rect r) {
    if (r.w < 0) r.w = 0;
    if (r.h < 0) r.h = 0;
    return r;
}

// get_clip()'s answer: a rectangle (x, y, w, h), a negative size meaning none.
blend::Rect clip_rect(const Arg &arg, PyObject *clip) {
    nb::object items = nb::steal(sequence_tuple(clip));
    if (!items.is_valid() || PyTuple_GET_SIZE(items.ptr()) != 4)
        type_error(arg, "is a pygame.Surface whose get_clip() gave no rectangle but %.200s",
                   Py_TYPE(clip)->tp_name);
    int32_t v[4];
    static const char *const names[] = {"clip x", "clip y", "clip width", "clip height"};
    for (Py_ssize_t i = 0; i < 4; ++i)
        v[i] = to_int32(arg, PyTuple_GET_ITEM(items.ptr(), i), names[i]);
    return empty_if_negative(blend::Rect{v[0], v[1], v[2], v[3]});
}

}  // namespace

// Whether the memory an exporter hands out is a pygame surface's, or may be: the exporter, or
// any object it was made from (an array's base, a memoryview's exporter), is a pygame Surface
// or BufferProxy, or an sdlsurface view over a pygame surface. A chain longer than any that
// numpy or memoryview build is taken to be one, too.
bool pygame_memory(PyObject *object) {
    PyTypeObject *surface = imported_type(pygame_surface_type_cache, "pygame.surface", "Surface");
    PyTypeObject *proxy =
        imported_type(pygame_proxy_type_cache, "pygame.bufferproxy", "BufferProxy");
    const sdlsurface::HeldSurfaceApi *api = held_surface_api(false);
    for (int step = 0; object; ++step) {
        if (step == 64) return true;
        if ((surface && PyObject_TypeCheck(object, surface)) ||
            (proxy && PyObject_TypeCheck(object, proxy)) || (api && api->foreign_view(object)))
            return true;
        if (PyMemoryView_Check(object))
            object = PyMemoryView_GET_BUFFER(object)->obj;
        else
            object = array_base(object);
    }
    return false;
}

HeldPixels::HeldPixels(const Arg &arg, PyObject *object, Access access, bool alpha)
    : arg_(arg), exporter_(object), access_(access) {
    // A plain pygame.Surface first: the common argument of a game's many small blits.
    PyObject *const pygame_surface = pygame_surface_type_cache.get();
    if (pygame_surface && Py_TYPE(object) == reinterpret_cast<PyTypeObject *>(pygame_surface)) {
        from_pygame(arg, object, access, alpha);
        return;
    }
    ArrayLayout array;
    if (array_layout(object, access == Access::write, array)) {
        // Held for the call, as an exported buffer holds its exporter.
        Py_INCREF(object);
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

void HeldPixels::from_buffer(const Arg &arg, PyObject *object, Access access) {
    if (!buffer_.take(object, access == Access::write ? PyBUF_RECORDS : PyBUF_RECORDS_RO)) {
        // The exporter's own reason, for the message; anything but a refusal stands.
        if (!PyErr_ExceptionMatches(PyExc_BufferError) &&
            !PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError))
            throw nb::python_error();
        nb::python_error error;
        Py_buffer probe;
        if (access == Access::write && PyObject_GetBuffer(object, &probe, PyBUF_RECORDS_RO) == 0) {
            PyBuffer_Release(&probe);
            value_error(arg, "is read-only: a destination must be writable");
        }
        PyErr_Clear();
        value_error(arg, "exports no buffer of pixels: %s", error.what());
    }
    const Py_buffer &b = buffer_.view;
    // The object that exported (a memoryview's, say), for held().
    if (b.obj) exporter_ = b.obj;
    const char f = format_char(b);
    if (b.suboffsets) value_error(arg, "is an indirect (suboffset) buffer");
    if ((b.ndim == 3 && b.shape[2] == 4 && b.itemsize == 1 && std::strchr("Bbc", f)) ||
        (b.ndim == 2 && b.itemsize == 4 && std::strchr("iIlL", f))) {
        const Py_ssize_t strides[3] = {stride(b, 0), stride(b, 1), b.ndim == 3 ? stride(b, 2) : 0};
        item_grid(arg, b.buf, b.ndim, b.shape, strides, access, view_);
    } else {
        value_error(arg,
                    "must hold pixels as (h, w, 4) bytes or (h, w) 4-byte integers, not shape "
                    "%R of format '%s'",
                    nb::steal(shape_tuple(b)).ptr(), b.format ? b.format : "B");
    }
}

void HeldPixels::from_pygame(const Arg &arg, PyObject *surface, Access access, bool alpha) {
    kind_ = Kind::pygame;
    has_format_ = true;
    PygameFields fields;
    if (read_pygame_fields(surface, fields) && fields.bytes_per_pixel == 4) {
        if (fields.outside) value_error(arg, "%s", kOutsideParent);
        if (!fields.pixels && fields.width > 0 && fields.height > 0)
            value_error(arg, "is a pygame.Surface whose pixels pygame has freed");
        // A plain pygame.Surface: its record's fields, read again by take_pygame(), and with
        // the GIL kept to the end of the blend, nothing of pygame's can change them meanwhile
        // (pygame-ce, which declares no support for running without the GIL, turns it on when
        // imported into a free-threaded Python; the PygameHold keeps our own blends apart).
        direct_ = true;
        std::memcpy(masks_, fields.masks, sizeof masks_);
        if (alpha) {
            nb::object a = nb::steal(PyObject_CallMethod(surface, "get_alpha", nullptr));
            if (!a.is_valid()) throw nb::python_error();
            alpha_ = a.is_none() ? -1 : to_int32(arg, a.ptr(), "per-surface alpha", 0, 255);
        }
        return;
    }
    // get_view("2"): (width, height) items of the pixel size, strides (bytesize, pitch). The
    // view is exported by take_pygame(), after every argument's Python code has run; the
    // surface is locked while it is, and unlocked when the BufferProxy goes.
    PyObject *const get_view = bindings::interned(get_view_name, "get_view");
    PyObject *const kind2 = bindings::interned(view_kind_name, "2");
    if (!get_view || !kind2) throw std::bad_alloc();
    buffer_.owner = PyObject_CallMethodOneArg(surface, get_view, kind2);
    if (!buffer_.owner) throw nb::python_error();
    // A subclass's get_view() may give anything: only pygame's own view of this very surface
    // exports without running Python code, and exports this surface's pixels.
    PyTypeObject *proxy =
        imported_type(pygame_proxy_type_cache, "pygame.bufferproxy", "BufferProxy");
    if (!proxy || Py_TYPE(buffer_.owner) != proxy)
        type_error(arg,
                   "is a pygame.Surface whose get_view() returned %.200s, not the surface's "
                   "pygame.BufferProxy",
                   Py_TYPE(buffer_.owner)->tp_name);
    nb::object parent = nb::steal(PyObject_GetAttrString(buffer_.owner, "parent"));
    if (!parent.is_valid()) throw nb::python_error();
    if (parent.ptr() != surface)
        type_error(arg,
                   "is a pygame.Surface whose get_view() returned a BufferProxy of %.200s, "
                   "not of the surface itself",
                   Py_TYPE(parent.ptr())->tp_name);
    if (access == Access::write) {
        nb::object clip = nb::steal(PyObject_CallMethod(surface, "get_clip", nullptr));
        if (!clip.is_valid()) throw nb::python_error();
        view_.clip = clip_rect(arg, clip.ptr());
    }
    if (alpha) {
        nb::object a = nb::steal(PyObject_CallMethod(surface, "get_alpha", nullptr));
        if (!a.is_valid()) throw nb::python_error();
        alpha_ = a.is_none() ? -1 : to_int32(arg, a.ptr(), "per-surface alpha", 0, 255);
    }
    nb::object masks = nb::steal(PyObject_CallMethod(surface, "get_masks", nullptr));
    if (!masks.is_valid()) throw nb::python_error();
    nb::object items = nb::steal(sequence_tuple(masks.ptr()));
    if (!items.is_valid() || PyTuple_GET_SIZE(items.ptr()) != 4)
        type_error(arg, "is a pygame.Surface whose get_masks() gave no 4 masks");
    for (Py_ssize_t i = 0; i < 4; ++i)
        masks_[i] = uint32_t(to_int(arg, PyTuple_GET_ITEM(items.ptr(), i), "mask", 0, UINT32_MAX));
}

void HeldPixels::take_pygame() {
    // The record as it is now, after every piece of Python code the call runs (a finalizer,
    // another argument's get_view(), get_alpha() or exporter may have re-initialised the
    // surface): its format must still be the one the call was planned with.
    PygameFields f;
    const bool readable = reread_pygame_fields(exporter_, f);
    if (readable) {
        if (f.outside) value_error(arg_, "%s", kOutsideParent);
        // (A view's pixel size is checked once it is exported, below.)
        if ((direct_ && f.bytes_per_pixel != 4) || std::memcmp(f.masks, masks_, sizeof masks_) != 0)
            value_error(arg_,
                        "is a pygame.Surface whose pixel format changed while the call read its "
                        "arguments (Python code the call ran, such as a finalizer or another "
                        "argument's method, re-initialised it): it was not blended");
    }
    if (direct_) {
        if (!readable || (!f.pixels && f.width > 0 && f.height > 0))
            value_error(arg_, "is a pygame.Surface whose pixels pygame freed while the call read "
                              "its arguments");
        static uint8_t no_pixels;  // a valid address for a surface without pixels
        grid(arg_, f.pixels ? f.pixels : &no_pixels, f.width, f.height, 4, f.pitch, access_, view_);
        if (access_ == Access::write) view_.clip = empty_if_negative(f.clip);
        return;
    }
    if (!buffer_.take(buffer_.owner, access_ == Access::write ? PyBUF_RECORDS : PyBUF_RECORDS_RO))
        throw nb::python_error();  // pygame's own error: the display was quit, say
    const Py_buffer &b = buffer_.view;
    if (b.itemsize != 4)
        value_error(arg_, "is a pygame.Surface of %zd-byte pixels, not 4: convert_alpha() it first",
                    b.itemsize);
    if (b.ndim != 2) value_error(arg_, "gave a pixel view of %d dimensions, not 2", b.ndim);
    void *pixels = b.buf;
    if (readable && b.shape[0] == f.width && b.shape[1] == f.height && stride(b, 1) == f.pitch) {
        // pygame's view of a subsurface keeps the address the subsurface was made with, which
        // a re-initialised parent has freed: its parent's current pixels serve instead.
        if (f.pixels) pixels = f.pixels;
    } else if (readable) {
        value_error(arg_, "gave a pixel view of another size than the surface's own");
    }
    const blend::Rect clip = view_.clip;
    grid(arg_, pixels, b.shape[0], b.shape[1], stride(b, 0), stride(b, 1), access_, view_);
    // The clip as get_clip() gave it; the blit is kept inside the view whatever it says.
    if (access_ == Access::write) view_.clip = clip;
}

void HeldPixels::from_sdlsurface(const Arg &arg, PyObject *surface, Access access) {
    kind_ = Kind::sdlsurface;
    // The record itself, through the companion module (imported, since its Surface is here):
    // reading the Surface's view, clip and ownership through Python cost microseconds. The
    // record is retained, so its pixels stay whatever Python code runs later in the call.
    const sdlsurface::HeldSurfaceApi *api = held_surface_api(true);
    sdlsurface::HeldSurface s;
    if (!api->hold(surface, &s)) throw nb::python_error();
    record_.record = s.record;
    record_.release = api->release;
    if (s.bytes_per_pixel != 4)
        value_error(arg, "is an sdlsurface.Surface of %d-byte pixels, not 4", s.bytes_per_pixel);
    static uint8_t no_pixels;  // a valid address for a surface without pixels, as its view has
    grid(arg, s.width > 0 && s.height > 0 ? s.pixels : &no_pixels, s.width, s.height, 4, s.pitch,
         access, view_);
    if (access == Access::write) view_.clip = blend::Rect{s.clip_x, s.clip_y, s.clip_w, s.clip_h};
    alpha_ = s.alpha;
    owned_ = s.owned;
    has_format_ = true;
    for (int i = 0; i < 4; ++i) masks_[i] = s.masks[i];
}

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
    value_error(Arg{arg_.function, "keep_alpha"},
                "needs a byte of alpha in dst's pixels, which its format does not have one of");
}

unsigned HeldPixels::alpha_channel(const char *mode) const {
    const unsigned byte = has_format_ && masks_[3] ? find_alpha_byte() : 4;
    if (!has_format_) return 3;
    if (byte < 4) return byte;
    value_error(arg_, "has no alpha channel in its format, which mode '%s' blends by", mode);
}

unsigned HeldPixels::opaque_byte(const HeldPixels &src) const {
    if (!has_format_ || !src.has_format_ || !masks_[3] || src.masks_[3]) return 4;
    return find_alpha_byte();
}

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
    const unsigned candidates = alpha ? alpha : 0xFu & ~colour;
    for (unsigned byte = 0; byte < 4; ++byte)
        if (candidates == 1u << byte && !(colour & candidates)) return byte;
    return 4;
}

const uint8_t *HeldPixels::end() const {
    if (view_.width <= 0 || view_.height <= 0) return view_.pixels;
    return view_.pixels + (view_.height - 1) * view_.pitch + 4 * view_.width;
}

namespace {

// The cyclic collector runs finalizers (arbitrary Python code) at any allocation.
struct CollectorPaused {
#if PY_VERSION_HEX >= 0x030A0000
    int was_enabled = PyGC_Disable();
    ~CollectorPaused() {
        if (was_enabled) PyGC_Enable();
    }
#endif
};

}  // namespace

#ifdef Py_GIL_DISABLED
namespace {

PyMutex pygame_lock = {0};
thread_local bool pygame_lock_held = false;

}  // namespace

PygameHold::PygameHold(const HeldPixels &a, const HeldPixels *b) {
    if (pygame_lock_held || (a.kind_ != HeldPixels::Kind::pygame &&
                             (!b || b->kind_ != HeldPixels::Kind::pygame)))
        return;
    PyMutex_Lock(&pygame_lock);  // lets the interpreter stop the world while it waits
    pygame_lock_held = locked_ = true;
}

PygameHold::~PygameHold() {
    if (!locked_) return;
    pygame_lock_held = false;
    PyMutex_Unlock(&pygame_lock);
}
#endif

// An sdlsurface.Surface over a pygame surface's pixels: checked again, since Python code run
// after hold() (a later argument's) may have freed them.
void HeldPixels::recheck_record() const {
    if (kind_ != Kind::sdlsurface || owned_ || !record_.record) return;
    CollectorPaused paused;
    if (!held_surface_api(false)->still_there(record_.record)) throw nb::python_error();
}

void take_pixels(HeldPixels &a, HeldPixels *b) {
    a.recheck_record();
    if (b) b->recheck_record();
    if (a.kind_ != HeldPixels::Kind::pygame && (!b || b->kind_ != HeldPixels::Kind::pygame)) return;
    CollectorPaused paused;
    if (a.kind_ == HeldPixels::Kind::pygame) a.take_pygame();
    if (b && b->kind_ == HeldPixels::Kind::pygame) b->take_pygame();
}

namespace {

// "B, G, R, A": the channel of each pixel byte in address order, X for a byte of none.
std::string channel_order(const uint32_t *masks) {
    static const char names[] = "RGBA";
    std::string order;
    for (int byte = 0; byte < 4; ++byte) {
        const uint32_t bits = PY_LITTLE_ENDIAN ? 0xFFu << (8 * byte) : 0xFF000000u >> (8 * byte);
        char c = 'X';
        for (int k = 0; k < 4; ++k)
            if (masks[k] & bits) c = names[k];
        if (byte) order += ", ";
        order += c;
    }
    return order;
}

}  // namespace

void check_channel_orders(const char *function, const HeldPixels &dst, const HeldPixels &src) {
    const uint32_t *d = dst.masks(), *s = src.masks();
    // Alpha may be missing on either side (the display has none): only colours must meet.
    if (!d || !s || (d[0] == s[0] && d[1] == s[1] && d[2] == s[2])) return;
    value_error(Arg{function, "src"},
                "holds its colour channels in the order %s in memory, dst in the order %s: "
                "blending them would swap channels; convert() or convert_alpha() src to dst's "
                "format first",
                channel_order(s).c_str(), channel_order(d).c_str());
}

}  // namespace frontdoor
