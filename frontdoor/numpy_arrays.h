// numpy arrays read through numpy's own C API: the buffer protocol rebuilds and compares an
// array's format string on every export, which costs more than a small blend.
#ifndef FRONTDOOR_NUMPY_ARRAYS_H
#define FRONTDOOR_NUMPY_ARRAYS_H

#include <Python.h>

namespace frontdoor {

// The memory of an array of pixels: (h, w, 4) uint8 or int8 items, or (h, w) 4-byte integers.
struct ArrayLayout {
    void *data;
    int ndim;
    Py_ssize_t shape[3];
    Py_ssize_t strides[3];
};

// Whether object is a numpy array that exports its items as they stand, with the dtype and
// number of dimensions of a pixel grid, writable if `write`; its layout if so. Anything else
// (another object, a subclass with a buffer of its own, a read-only destination, any other
// dtype) answers false without an exception, and goes through the buffer protocol, whose
// acceptance and messages are those of every buffer. numpy's API is loaded on the first call
// that finds numpy imported: nothing here imports numpy, or needs it installed.
bool array_layout(PyObject *object, bool write, ArrayLayout &layout);

// The object a numpy array's memory belongs to (its base; borrowed), or null for one that
// owns its memory and for anything but an array. Runs no Python code.
PyObject *array_base(PyObject *object);

// Whether object is a numpy bool scalar. numpy up to 2.0 gives it an __index__ (deprecated,
// with a warning) that later releases drop: read as no integer, it is refused alike under
// every numpy. Runs no Python code.
bool is_numpy_bool(PyObject *object);

}  // namespace frontdoor

#endif
