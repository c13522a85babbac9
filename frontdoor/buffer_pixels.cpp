// Pixels of numpy arrays and other buffers, taken as exported buffers.
#include <nanobind/nanobind.h>

#include <cstring>

#include "held_pixels.h"
#include "numpy_arrays.h"
#include "pixel_sources.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace sources;

namespace {

// The item character of a struct-module format, without its byte-order prefix ('B' for none).
char format_char(const Py_buffer &b) {
    const char *f = b.format ? b.format : "B";
    while (*f && std::strchr("@=<>!", *f)) ++f;
    return f[0] && !f[1] ? f[0] : '?';
}

}  // namespace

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

}  // namespace frontdoor
