// Binding a vectorcall's arguments to parameters by position and by interned keyword.
#include "call_arguments.h"

namespace frontdoor {

namespace {

// Always returns false with an exception set: the TypeError, or whatever error formatting `detail`
// raised. `format` must hold exactly one object conversion, such as %R or %S.
bool refuse(const Parameters &p, const char *format, PyObject *detail) {
    PyObject *what = PyUnicode_FromFormat(format, detail);
    if (what) {
        PyErr_Format(PyExc_TypeError, "%s(): incompatible function arguments: %U; it takes %s",
                     p.function, what, p.usage);
        Py_DECREF(what);
    }
    return false;
}

}  // namespace

bool intern_names(const Parameters &p) {
    // Slots already filled are skipped, so a repeated call leaks no reference.
    for (int i = 0; i < p.count; ++i)
        if (!p.interned[i] && !(p.interned[i] = PyUnicode_InternFromString(p.names[i])))
            return false;
    return true;
}

bool bind_arguments(const Parameters &p, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    PyObject **out) {
    if (nargs > p.positional) {
        PyObject *n = PyLong_FromSsize_t(nargs);
        if (!n) return false;
        refuse(p, "%S positional arguments given", n);
        Py_DECREF(n);
        return false;
    }
    // Null marks a parameter as not given, which both later checks rely on: with count 4 and nargs
    // 2, out is args[0], args[1], null, null.
    for (int i = 0; i < p.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    if (kwnames) {
        PyObject *const *names = p.interned;
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            int found = -1;
            for (int i = 0; i < p.count && found < 0; ++i)
                if (key == names[i]) found = i;
            // A keyword built at run time may not be interned, so equal text can sit at another
            // address.
            for (int i = 0; i < p.count && found < 0; ++i)
                if (PyUnicode_Compare(key, names[i]) == 0) found = i;
            if (found < 0) {
                // PyUnicode_Compare also returns -1 on failure, so a pending exception must not be
                // replaced by "no parameter".
                if (PyErr_Occurred()) return false;
                return refuse(p, "no parameter %R", key);
            }
            if (out[found]) return refuse(p, "%R given twice", key);
            // Keyword values follow the positional ones: with nargs 2, keyword 1 is args[3].
            out[found] = args[nargs + k];
        }
    }
    for (int i = 0; i < p.required; ++i)
        if (!out[i]) {
            PyObject *name = PyUnicode_FromString(p.names[i]);
            if (!name) return false;
            refuse(p, "%R missing", name);
            Py_DECREF(name);
            return false;
        }
    return true;
}

}  // namespace frontdoor
