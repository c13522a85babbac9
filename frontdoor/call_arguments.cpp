// The slow roads of binding a call's arguments: names that are equal but not the same object,
// and the messages.
#include "call_arguments.h"

namespace frontdoor {

namespace {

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
    for (int i = 0; i < p.count; ++i)
        if (!p.interned[i] && !(p.interned[i] = PyUnicode_InternFromString(p.names[i])))
            return false;
    // The names' addresses differ in some run of bits: the first shift that tells them apart.
    KeywordSlots &t = *p.slots;
    for (int shift = 3; shift < 24 && t.shift < 0; ++shift) {
        KeywordSlots trial;
        bool apart = true;
        for (int i = 0; i < p.count && apart; ++i) {
            const size_t at = (reinterpret_cast<uintptr_t>(p.interned[i]) >> shift) &
                              (KeywordSlots::kSlots - 1);
            apart = !trial.name[at];
            trial.name[at] = p.interned[i];
            trial.parameter[at] = static_cast<signed char>(i);
        }
        if (apart) {
            t = trial;
            t.shift = shift;
        }
    }
    return true;
}

namespace binding {

bool too_many(const Parameters &p, Py_ssize_t nargs) {
    PyObject *n = PyLong_FromSsize_t(nargs);
    if (!n) return false;
    refuse(p, "%S positional arguments given", n);
    Py_DECREF(n);
    return false;
}

// A keyword that is no interned name of ours (made at run time, or a str subclass), or any
// keyword where no shift told the names apart: compared by address, then by value. -1, with TypeError (or the comparison's own error) set, for no parameter.
int find_by_value(const Parameters &p, PyObject *key) {
    for (int i = 0; i < p.count; ++i)
        if (key == p.interned[i]) return i;
    for (int i = 0; i < p.count; ++i)
        if (PyUnicode_Compare(key, p.interned[i]) == 0) return i;
    if (!PyErr_Occurred()) refuse(p, "no parameter %R", key);
    return -1;
}

bool given_twice(const Parameters &p, PyObject *key) { return refuse(p, "%R given twice", key); }

bool missing(const Parameters &p, int i) {
    PyObject *name = PyUnicode_FromString(p.names[i]);
    if (!name) return false;
    refuse(p, "%R missing", name);
    Py_DECREF(name);
    return false;
}

}  // namespace binding

}  // namespace frontdoor
