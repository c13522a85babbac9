// Plain Python objects as the pointer conversion sees them (python_objects.h).
#include "bindings/python_objects.h"

#include <cstring>

namespace bindings {

PyObject *type_from_spec(PyType_Spec *spec) {
    // Names outlive their types: the runtime makes three, once.
    static char names[4][64];
    static int used = 0;
    const char prefix[] = "swig_runtime.";
    if (std::strchr(spec->name, '.') || used == 4 ||
        std::strlen(spec->name) + sizeof prefix > sizeof names[0])
        return PyType_FromSpec(spec);
    char *name = names[used++];
    std::strcpy(name, prefix);
    std::strcat(name, spec->name);
    PyType_Spec named = *spec;
    named.name = name;
    PyObject *type = PyType_FromSpec(&named);
    if (type) {
        PyTypeObject *t = reinterpret_cast<PyTypeObject *>(type);
        t->tp_name = std::strrchr(t->tp_name, '.') + 1;
    }
    return type;
}

destructor python_class_dealloc() {
    PyObject *cls = PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(){}", "probe");
    if (!cls) {
        PyErr_Clear();
        return nullptr;
    }
    const destructor dealloc = reinterpret_cast<PyTypeObject *>(cls)->tp_dealloc;
    Py_DECREF(cls);
    return dealloc;
}

PyObject *this_of(PyObject *o, PyObject *key) {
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
