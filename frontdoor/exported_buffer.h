// A buffer taken from an exporter for the length of one call.
#ifndef FRONTDOOR_EXPORTED_BUFFER_H
#define FRONTDOOR_EXPORTED_BUFFER_H

#include <Python.h>

namespace frontdoor {

// view is filled by PyObject_GetBuffer (obj null until then: no zeroing of the whole record on
// the hot path); owner is an object of ours that made the exporter (a pygame BufferProxy, an
// sdlsurface PixelView). Both go back when this does, with the GIL held, also when the
// constructor of the object holding it throws after the buffer was taken.
struct ExportedBuffer {
    Py_buffer view;
    PyObject *owner = nullptr;

    ExportedBuffer() { view.obj = nullptr; }
    ~ExportedBuffer() {
        if (view.obj) PyBuffer_Release(&view);
        Py_XDECREF(owner);  // a pygame surface's lock goes with its BufferProxy
    }
    ExportedBuffer(const ExportedBuffer &) = delete;
    ExportedBuffer &operator=(const ExportedBuffer &) = delete;

    // PyObject_GetBuffer into view; false with the exporter's exception set.
    bool take(PyObject *exporter, int flags) {
        if (PyObject_GetBuffer(exporter, &view, flags) == 0) return true;
        view.obj = nullptr;
        return false;
    }
};

// The stride of dimension i, for an exporter that leaves strides out when contiguous.
inline Py_ssize_t stride(const Py_buffer &b, int i) {
    if (b.strides) return b.strides[i];
    Py_ssize_t s = b.itemsize;
    for (int k = b.ndim - 1; k > i; --k) s *= b.shape[k];
    return s;
}

// The shape as a tuple, for messages (new reference; null with an exception set).
inline PyObject *shape_tuple(const Py_buffer &b) {
    PyObject *shape = PyTuple_New(b.ndim);
    for (int i = 0; shape && i < b.ndim; ++i)
        PyTuple_SET_ITEM(shape, i, PyLong_FromSsize_t(b.shape ? b.shape[i] : b.len / b.itemsize));
    return shape;
}

}  // namespace frontdoor

#endif
