// Pixels of pygame-ce surfaces: through their C-level record (pygame_objects.h) for a plain
// Surface, else through get_view(); read again, format checked, right before the blend.
#include <nanobind/nanobind.h>

#include <cstring>
#include <new>

#include "held_pixels.h"
#include "numpy_arrays.h"
#include "pixel_sources.h"
#include "pygame_objects.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace sources;

namespace {

bindings::Shared<PyObject *> get_view_name, view_kind_name;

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

}  // namespace frontdoor
