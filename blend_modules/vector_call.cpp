// Positional arguments of the blend modules, by vector call (vector_call.h).
#include "blend_modules/vector_call.h"

namespace bindings {

namespace {

// Without keywords, the wrapper is called directly with a stack-built ArgumentVector cast to
// PyObject*, which parse_positional and refuse_count recognise by its head. Keywords make a real
// tuple and dict for tp_call instead.
PyObject *blend_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf,
                           PyObject *kwnames) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (kwnames && PyTuple_GET_SIZE(kwnames)) {
        PyObject *tuple = PyTuple_New(nargs);
        PyObject *kwargs = PyDict_New();
        PyObject *result = nullptr;
        if (tuple && kwargs) {
            for (Py_ssize_t i = 0; i < nargs; ++i) {
                // PyTuple_SET_ITEM steals a reference, while args are only borrowed from the
                // caller.
                Py_INCREF(args[i]);
                PyTuple_SET_ITEM(tuple, i, args[i]);
            }
            Py_ssize_t i = 0;
            // Keyword values follow the positional ones in args: with nargs 2, the first name's
            // value is args[2].
            for (; i < PyTuple_GET_SIZE(kwnames); ++i)
                if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0)
                    break;
            // A smaller i means an insertion failed; the call is skipped and null returned with
            // that exception set.
            if (i == PyTuple_GET_SIZE(kwnames))
                result = Py_TYPE(callable)->tp_call(callable, tuple, kwargs);
        }
        Py_XDECREF(tuple);
        Py_XDECREF(kwargs);
        return result;
    }
    ArgumentVector vector = {};
    // Any type that is not a tuple subclass makes PyTuple_Check fail. The vector dies with this
    // frame, so a wrapper must not keep it.
    vector.head.ob_type = &PyBaseObject_Type;
    vector.items = args;
    vector.count = nargs;
    PyCFunction wrapper = PyCFunction_GET_FUNCTION(callable);
    return wrapper(PyCFunction_GET_SELF(callable), reinterpret_cast<PyObject *>(&vector));
}

}  // namespace

Py_ssize_t refuse_count(PyObject *args, const char *name, Py_ssize_t max) {
    const bool tuple_given = PyTuple_Check(args);
    const ArgumentVector *vector = reinterpret_cast<const ArgumentVector *>(args);
    const Py_ssize_t count = tuple_given ? PyTuple_GET_SIZE(args) : vector->count;
    char format[80] = "OOOOOOOO";
    if (max < 1 || max > 8) {
        PyErr_SetString(PyExc_SystemError, "unsupported argument count");
        return 0;
    }
    // Overwrites the format from position max on: max 4 and name "rectmix_add" give
    // "OOOO:rectmix_add".
    PyOS_snprintf(format + max, sizeof format - size_t(max), ":%s", name);
    PyObject *tuple = args;
    if (!tuple_given) {
        if (!(tuple = PyTuple_New(count))) return 0;
        for (Py_ssize_t i = 0; i < count; ++i) {
            Py_INCREF(vector->items[i]);
            PyTuple_SET_ITEM(tuple, i, vector->items[i]);
        }
    }
    // Eight slots match the largest max; the parser fills no more than the format names.
    PyObject *o[8];
    if (PyArg_ParseTuple(tuple, format, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7])) {
        // Only reached if the tuple changed size under us; the count above was wrong.
        PyErr_SetString(PyExc_SystemError, "argument tuple changed while parsing");
    }
    if (!tuple_given) Py_DECREF(tuple);
    return 0;
}

void use_vectorcall(PyObject *module, PyMethodDef *methods) {
    for (PyMethodDef *def = methods; def->ml_name; ++def) {
        PyObject *f = PyObject_GetAttrString(module, def->ml_name);
        // Patches only a function still bound to this entry's wrapper, and only with plain
        // METH_VARARGS, since blend_vectorcall passes just self and the arguments.
        if (f && PyCFunction_Check(f) && PyCFunction_GET_FUNCTION(f) == def->ml_meth &&
            def->ml_flags == METH_VARARGS)
            reinterpret_cast<PyCFunctionObject *>(f)->vectorcall = blend_vectorcall;
        Py_XDECREF(f);
    }
    // A name missing from the module leaves an AttributeError, which must not outlive this call.
    PyErr_Clear();
}

}  // namespace bindings
