// Plain Python objects as the pointer conversion sees them (python_objects.h).
#include "bindings/python_objects.h"

#include <cstring>

namespace bindings {

// Creates runtime types under a dotted name, then cuts tp_name back to the bare name, which
// blend_is_pointer_type compares; separately, finds the deallocator by which that check rules out
// classes made in Python.
PyObject *named_runtime_type(PyType_Spec *type) {
    // Names outlive their types: the runtime makes three, once.
    static char names[4][64];
    static int used = 0;
    const char prefix[] = "swig_runtime.";
    // The prefix takes 14 bytes with its terminator, so names up to 50 characters fit; others keep
    // their own spec.
    if (std::strchr(type->name, '.') || used == 4 ||
        std::strlen(type->name) + sizeof prefix > sizeof names[0])
        return PyType_FromSpec(type);
    char *name = names[used++];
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
    // Calls type("probe", (), {}) to get a throwaway class whose deallocator can be read.
    PyObject *cls =
        PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s(){}", "probe");
    if (!cls) {
        // Null leaves no exception set, and blend_is_pointer_type asks again on its next call.
        PyErr_Clear();
        return nullptr;
    }
    const destructor dealloc = reinterpret_cast<PyTypeObject *>(cls)->tp_dealloc;
    Py_DECREF(cls);
    return dealloc;
}

}  // namespace bindings
