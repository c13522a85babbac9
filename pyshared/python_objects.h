// What the pointer conversion asks of plain Python objects, none of it through the SWIG
// runtime: the runtime's types named into a module, the deallocator every class made in Python
// has, and an object's `this` as the runtime would find it.
#ifndef PYSHARED_PYTHON_OBJECTS_H
#define PYSHARED_PYTHON_OBJECTS_H

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

namespace bindings {

// Steps of `this` followed before an object is refused: far more than any wrapper nests.
constexpr int kThisDepth = 1000;

// PyType_FromSpec for the runtime's own types (SwigPyObject, SwigPyPacked, swigvarlink), whose
// PyType_Spec names carry no module: Python 3.10 on reports those with a DeprecationWarning,
// and where warnings are errors the type is never made and the runtime uses the null type.
// The type is made under the module name "swig_runtime", and the bare name kept as tp_name:
// that is what every module of the runtime recognises a pointer object by.
PyObject *named_runtime_type(PyType_Spec *type);

// The deallocator of a class made in Python now, or null (no exception set) if none could be.
destructor python_class_dealloc();

// o's `this`, as the runtime looks for it: in the instance dictionary alone when there is one,
// through the referent of a weak proxy (None once dead), else by attribute lookup. `key` is
// "this", interned (a dictionary's key is then found by identity). A new reference, or null
// with no exception set. Inline: a proxy's `this` is read once for every argument.
inline PyObject *this_of(PyObject *o, PyObject *key) {
    PyObject *found = nullptr;
    PyObject **dict = _PyObject_GetDictPtr(o);
    if (dict) {
        if (*dict) {
            // A proxy's dictionary holds `this` alone, under the interned name: then its one
            // entry is what a lookup would find, read without one.
            PyObject *k = nullptr, *value = nullptr;
            Py_ssize_t pos = 0;
            if (PyDict_GET_SIZE(*dict) == 1 && PyDict_Next(*dict, &pos, &k, &value) && k == key)
                found = value;
            else
                found = PyDict_GetItemWithError(*dict, key);
            Py_XINCREF(found);
        }
    } else if (PyWeakref_CheckProxy(o)) {
#if PY_VERSION_HEX >= 0x030D0000
        if (PyWeakref_GetRef(o, &found) < 0) found = nullptr;
#else
        found = PyWeakref_GET_OBJECT(o);
        Py_INCREF(found);
#endif
    } else {
        found = PyObject_GetAttr(o, key);
    }
    if (!found) PyErr_Clear();
    return found;
}

}  // namespace bindings

#endif
