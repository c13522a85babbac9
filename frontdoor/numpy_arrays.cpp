// numpy arrays through numpy's C API, loaded once numpy has been imported by the caller.
#include "numpy_arrays.h"

#include <cstring>

#include "pyshared/shared_state.h"

#if BLENDMIX_NUMPY
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#endif

namespace frontdoor {

#if BLENDMIX_NUMPY

namespace {

// numpy's buffer export, which a subclass that defines __buffer__ replaces.
getbufferproc array_getbuffer = nullptr;

enum State { waiting, loaded, failed };
// Published last: array_getbuffer and numpy's API table are written before it.
bindings::Shared<State> state{waiting};
bindings::OnceLock loading;
bindings::Shared<PyObject *> numpy_name;

// Whether numpy's API table is loaded; tried once numpy is in sys.modules, and given up for
// good if that fails (the buffer protocol then serves arrays too).
bool numpy_loaded() {
    const State now = state.get();
    if (now != waiting) return now == loaded;
    PyObject *const name = bindings::interned(numpy_name, "numpy");
    PyObject *numpy = name ? PyImport_GetModule(name) : nullptr;
    if (!numpy) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(numpy);
    // One thread loads the table (the others wait): it is a plain global of this module.
    const bindings::Locked once(loading);
    if (state.get() != waiting) return state.get() == loaded;
    if (_import_array() < 0 || !PyArray_Type.tp_as_buffer ||
        !PyArray_Type.tp_as_buffer->bf_getbuffer) {
        PyErr_Clear();
        state.set(failed);
        return false;
    }
    array_getbuffer = PyArray_Type.tp_as_buffer->bf_getbuffer;
    state.set(loaded);
    return true;
}

}  // namespace

bool array_layout(PyObject *object, bool write, ArrayLayout &layout) {
    if (!numpy_loaded() || !PyArray_Check(object)) return false;
    const PyBufferProcs *buffer = Py_TYPE(object)->tp_as_buffer;
    if (!buffer || buffer->bf_getbuffer != array_getbuffer) return false;
    PyArrayObject *array = reinterpret_cast<PyArrayObject *>(object);
    const char kind = PyArray_DESCR(array)->kind;
    const npy_intp itemsize = PyArray_ITEMSIZE(array);
    const int ndim = PyArray_NDIM(array);
    if ((kind != 'u' && kind != 'i') ||
        !((ndim == 3 && itemsize == 1 && PyArray_DIMS(array)[2] == 4) ||
          (ndim == 2 && itemsize == 4)))
        return false;
    // As numpy's export for a writable buffer checks (its warning included).
    if (write && PyArray_FailUnlessWriteable(array, "buffer source array") < 0) {
        PyErr_Clear();
        return false;
    }
    layout.data = PyArray_DATA(array);
    layout.ndim = ndim;
    // numpy exports a C-contiguous array (an empty one included) with the strides of its shape,
    // whatever it keeps for dimensions of one item or none: so do we.
    const bool contiguous = PyArray_IS_C_CONTIGUOUS(array);
    Py_ssize_t step = Py_ssize_t(itemsize);
    for (int i = ndim - 1; i >= 0; --i) {
        layout.shape[i] = Py_ssize_t(PyArray_DIMS(array)[i]);
        layout.strides[i] = contiguous ? step : Py_ssize_t(PyArray_STRIDES(array)[i]);
        step *= layout.shape[i];
    }
    return true;
}

PyObject *array_base(PyObject *object) {
    if (!numpy_loaded() || !PyArray_Check(object)) return nullptr;
    return PyArray_BASE(reinterpret_cast<PyArrayObject *>(object));
}

bool is_numpy_bool(PyObject *object) { return numpy_loaded() && PyArray_IsScalar(object, Bool); }

#else

// Built without numpy's headers: every array takes the buffer path.
bool array_layout(PyObject *, bool, ArrayLayout &) { return false; }

// An array's base through its attribute (a getter of numpy's own, no Python code in it).
PyObject *array_base(PyObject *object) {
    if (std::strcmp(Py_TYPE(object)->tp_name, "numpy.ndarray") != 0) return nullptr;
    PyObject *base = PyObject_GetAttrString(object, "base");
    if (!base) {
        PyErr_Clear();
        return nullptr;
    }
    Py_DECREF(base);  // the array holds it
    return base == Py_None ? nullptr : base;
}

// numpy 2's name for its bool scalar type, then numpy 1's.
bool is_numpy_bool(PyObject *object) {
    const char *name = Py_TYPE(object)->tp_name;
    return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

#endif

}  // namespace frontdoor
