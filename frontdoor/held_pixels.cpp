// Pixel memory from numpy arrays and other buffers, pygame-ce surfaces and sdlsurface surfaces.
#include "held_pixels.h"

#include <nanobind/nanobind.h>

#include <cstring>

namespace nb = nanobind;

namespace frontdoor {

namespace {

const char *const kAccepted =
    "a numpy array of shape (h, w, 4) uint8 or (h, w) of 4-byte integers (or any buffer of that "
    "layout), a 32-bit pygame.Surface or an sdlsurface.Surface";

// A type of a module the caller has imported, or null: an object of a module nobody imported
// cannot be here, so nothing is imported on its behalf. Kept once found.
PyTypeObject *imported_type(PyObject *&cache, const char *module, const char *name) {
    if (cache) return reinterpret_cast<PyTypeObject *>(cache);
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
    cache = type;
    return reinterpret_cast<PyTypeObject *>(type);
}

PyObject *pygame_surface_type_cache = nullptr;
PyObject *sdl_surface_type_cache = nullptr;

// The item character of a struct-module format, without its byte-order prefix ('B' for none).
char format_char(const Py_buffer &b) {
    const char *f = b.format ? b.format : "B";
    while (*f && std::strchr("@=<>!", *f)) ++f;
    return f[0] && !f[1] ? f[0] : '?';
}

// Pixels, pitch and size of a grid of 4-byte pixels, checked for what a blend needs: pixels 4
// bytes apart, rows in increasing address order (and, written to, not overlapping each other).
void grid(const Arg &arg, const Py_buffer &b, Py_ssize_t width, Py_ssize_t height,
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
    view.pixels = static_cast<uint8_t *>(b.buf);
    view.pitch = pitch;
    view.width = width;
    view.height = height;
    view.clip = blend::Rect{0, 0, width, height};
}

}  // namespace

HeldPixels::HeldPixels(const Arg &arg, PyObject *object, Access access) : object_(object) {
    if (PyObject_CheckBuffer(object)) {
        from_buffer(arg, object, access);
        return;
    }
    PyTypeObject *pygame = imported_type(pygame_surface_type_cache, "pygame.surface", "Surface");
    if (pygame && PyObject_TypeCheck(object, pygame)) {
        from_pygame(arg, object, access);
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
    const char f = format_char(b);
    if (b.suboffsets) value_error(arg, "is an indirect (suboffset) buffer");
    if (b.ndim == 3 && b.shape[2] == 4 && b.itemsize == 1 && std::strchr("Bbc", f)) {
        if (stride(b, 2) != 1)
            value_error(arg, "must have the 4 bytes of a pixel adjacent, not %zd bytes apart",
                        stride(b, 2));
        grid(arg, b, b.shape[1], b.shape[0], stride(b, 1), stride(b, 0), access, view_);
    } else if (b.ndim == 2 && b.itemsize == 4 && std::strchr("iIlL", f)) {
        grid(arg, b, b.shape[1], b.shape[0], stride(b, 1), stride(b, 0), access, view_);
    } else {
        value_error(arg,
                    "must hold pixels as (h, w, 4) bytes or (h, w) 4-byte integers, not shape "
                    "%R of format '%s'",
                    nb::steal(shape_tuple(b)).ptr(), b.format ? b.format : "B");
    }
}

void HeldPixels::from_pygame(const Arg &arg, PyObject *surface, Access access) {
    kind_ = Kind::pygame;
    // get_view("2"): (width, height) items of the pixel size, strides (bytesize, pitch). The
    // surface is locked while its BufferProxy exports the buffer, and unlocked when both go.
    static PyObject *get_view = PyUnicode_InternFromString("get_view");
    static PyObject *kind2 = PyUnicode_InternFromString("2");
    buffer_.owner = PyObject_CallMethodOneArg(surface, get_view, kind2);
    if (!buffer_.owner ||
        !buffer_.take(buffer_.owner, access == Access::write ? PyBUF_RECORDS : PyBUF_RECORDS_RO))
        throw nb::python_error();
    const Py_buffer &b = buffer_.view;
    if (b.itemsize != 4)
        value_error(arg, "is a pygame.Surface of %zd-byte pixels, not 4: convert_alpha() it first",
                    b.itemsize);
    if (b.ndim != 2) value_error(arg, "gave a pixel view of %d dimensions, not 2", b.ndim);
    grid(arg, b, b.shape[0], b.shape[1], stride(b, 0), stride(b, 1), access, view_);
    if (access == Access::write) {
        nb::object clip = nb::steal(PyObject_CallMethod(surface, "get_clip", nullptr));
        if (!clip.is_valid()) throw nb::python_error();
        view_.clip = to_rect(arg, clip.ptr());
    }
}

void HeldPixels::from_sdlsurface(const Arg &arg, PyObject *surface, Access access) {
    kind_ = Kind::sdlsurface;
    nb::handle s(surface);
    const int bytes = nb::cast<int>(s.attr("bytes_per_pixel"));
    if (bytes != 4)
        value_error(arg, "is an sdlsurface.Surface of %d-byte pixels, not 4", bytes);
    // view(): (height, width, 4) bytes with strides (pitch, 4, 1); it keeps the surface alive.
    buffer_.owner = s.attr("view")().release().ptr();
    if (!buffer_.take(buffer_.owner, access == Access::write ? PyBUF_RECORDS : PyBUF_RECORDS_RO))
        throw nb::python_error();
    const Py_buffer &b = buffer_.view;
    grid(arg, b, b.shape[1], b.shape[0], stride(b, 1), stride(b, 0), access, view_);
    if (access == Access::write) {
        nb::object c = s.attr("clip_rect")();
        view_.clip = blend::Rect{nb::cast<int64_t>(c.attr("x")), nb::cast<int64_t>(c.attr("y")),
                                 nb::cast<int64_t>(c.attr("w")), nb::cast<int64_t>(c.attr("h"))};
    }
    // A surface that does not own its SDL record may be freed by its owner once the GIL is free.
    held_ = nb::cast<bool>(s.attr("thisown"));
}

int HeldPixels::surface_alpha(const Arg &arg) const {
    nb::handle s(object_);
    switch (kind_) {
        case Kind::pygame: {
            nb::object a = s.attr("get_alpha")();
            return a.is_none() ? -1 : to_int32(arg, a.ptr(), "per-surface alpha", 0, 255);
        }
        case Kind::sdlsurface:
            return to_int32(arg, s.attr("alpha").ptr(), "per-surface alpha", 0, 255);
        case Kind::buffer:
            break;
    }
    return -1;
}

}  // namespace frontdoor
