// Plain Python objects as the pointer conversion sees them (python_objects.h).
#include "pyshared/python_objects.h"

#include <cstring>

#ifdef Py_GIL_DISABLED
#include <atomic>
#endif

namespace bindings {

PyObject *named_runtime_type(PyType_Spec *type) {
    // Names outlive their types: the runtime makes three, once (each slot is taken by one
    // thread alone, should two modules make theirs at once).
    static char names[4][64];
#ifdef Py_GIL_DISABLED
    static std::atomic<int> used{0};
#else
    static int used = 0;
#endif
    const char prefix[] = "swig_runtime.";
    if (std::strchr(type->name, '.') || std::strlen(type->name) + sizeof prefix > sizeof names[0])
        return PyType_FromSpec(type);
    const int slot = used++;
    if (slot >= 4) return PyType_FromSpec(type);
    char *name = names[slot];
    std::strcpy(name, prefix);
    std::strcat(name, type->name);
    PyType_Spec named = *type;
    named.name = name;
    PyObject *made = PyType_FromSpec(&named);
    if (made) {
        PyTypeObject *t = reinterpret_cast<PyTypeObject *>(made);
        t->tp_name = std::strrchr(t->tp_name, '.') + 1;
    }
    return made;
}

destructor python_class_dealloc() {
    PyObject *cls =
        PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(){}", "probe");
    if (!cls) {
        PyErr_Clear();
        return nullptr;
    }
    const destructor dealloc = reinterpret_cast<PyTypeObject *>(cls)->tp_dealloc;
    Py_DECREF(cls);
    return dealloc;
}

}  // namespace bindings
