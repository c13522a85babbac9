// The repr of a chain of pointer objects (`this.append(other)`), safe for any chain. The
// runtime's append links any two pointer objects, the object itself included (the conversions
// are proof against such chains), and its repr follows the chain by recursion: after
// `p.append(p)`, repr(p) overflowed the C stack, as did a long chain. Our pointer type gets a
// repr that walks the chain in a loop and stops at a loop or past bindings::kThisDepth objects.
// Reads the runtime's SwigPyObject: included into the wrapper after the runtime.
#ifndef SDLSURFACE_POINTER_CHAINS_H
#define SDLSURFACE_POINTER_CHAINS_H

#include "pyshared/pointer_conversion.h"

/* The runtime's repr of each object in the chain, one after the other, in a loop that stops
   where the chain stops being ours, loops or grows past bindings::kThisDepth. */
static PyObject *chain_repr(PyObject *self) {
    PyObject *parts = PyList_New(0);
    if (!parts) return NULL;
    PyObject *s = self;
    for (size_t steps = 0; s && blend_is_pointer_object(s); ++steps) {
        if (steps >= size_t(bindings::kThisDepth) || (steps > 0 && s == self)) {
            PyObject *more = PyUnicode_FromString("...");
            if (!more || PyList_Append(parts, more) < 0) {
                Py_XDECREF(more);
                Py_DECREF(parts);
                return NULL;
            }
            Py_DECREF(more);
            break;
        }
        SwigPyObject *p = (SwigPyObject *)s;
        const char *name = SWIG_TypePrettyName(p->ty);
        PyObject *one = PyUnicode_FromFormat("<Swig Object of type '%s' at %p>",
                                             name ? name : "unknown", (void *)p);
        if (!one || PyList_Append(parts, one) < 0) {
            Py_XDECREF(one);
            Py_DECREF(parts);
            return NULL;
        }
        Py_DECREF(one);
        s = p->next;
    }
    PyObject *empty = PyUnicode_FromString("");
    PyObject *joined = empty ? PyUnicode_Join(empty, parts) : NULL;
    Py_XDECREF(empty);
    Py_DECREF(parts);
    return joined;
}

static PyObject *chain_repr_method(PyObject *self, PyObject *) { return chain_repr(self); }

static PyMethodDef chain_methods[] = {{"__repr__", chain_repr_method, METH_NOARGS,
                                       "returns object representation"},
                                      {0, 0, 0, 0}};

/* Puts the repr above in place of the runtime's on our pointer type. */
static int guard_pointer_chains(void) {
    PyTypeObject *type = SwigPyObject_type();
    PyObject *dict = type->tp_dict;
    if (!dict) return -1;
    for (PyMethodDef *m = chain_methods; m->ml_name; ++m) {
        PyObject *descr = PyDescr_NewMethod(type, m);
        if (!descr || PyDict_SetItemString(dict, m->ml_name, descr) < 0) {
            Py_XDECREF(descr);
            return -1;
        }
        Py_DECREF(descr);
    }
    type->tp_repr = chain_repr;
    PyType_Modified(type);
    return 0;
}

#endif
