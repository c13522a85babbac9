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

}  // namespace bindings
