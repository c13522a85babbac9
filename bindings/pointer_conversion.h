// Pointer conversion for the SWIG modules, the half that reads the SWIG runtime's own records
// (SwigPyObject, swig_type_info): included into each wrapper after the runtime
// (pointer_conversion.i), so compiled there. See pointer_conversion.i for what it guards
// against; the plain-object half is python_objects.h.
#ifndef BINDINGS_POINTER_CONVERSION_H
#define BINDINGS_POINTER_CONVERSION_H

#include <cstring>

#include "bindings/python_objects.h"

/* The deallocator that every class made in Python has, once known (see
   blend_is_pointer_type). */
static destructor blend_python_made = 0;

/* Pointer object types already accepted: each is held, so that no type made later can take its
   address. A call looks at these first, the latest accepted type in front. */
#define BLEND_KNOWN_TYPES 8
static PyTypeObject *blend_known_types[BLEND_KNOWN_TYPES];

/* Whether t is the type of pointer objects of this runtime or of another module's: our own
   type, or a type of that name and size that C code made (a class made in Python, even one
   derived from a pointer object type, has its own layout or fields never set). What makes a
   type one cannot change once it exists (its size and deallocator are fixed), so the answer is
   remembered for the types accepted. */
static int blend_is_pointer_type(PyTypeObject *t) {
    if (!blend_python_made) blend_python_made = bindings::python_class_dealloc();
    /* Every class made in Python, the modules' proxy classes among them, whatever its name. */
    if (t->tp_dealloc == blend_python_made) return 0;
    int i = 1;
    for (; i < BLEND_KNOWN_TYPES && blend_known_types[i]; ++i) {
        if (t == blend_known_types[i]) {
            blend_known_types[i] = blend_known_types[0];
            blend_known_types[0] = t;
            return 1;
        }
    }
    if (t != SwigPyObject_type() &&
        (strcmp(t->tp_name, "SwigPyObject") != 0 ||
         t->tp_basicsize < (Py_ssize_t)sizeof(SwigPyObject) || !blend_python_made))
        return 0;
    if (i < BLEND_KNOWN_TYPES) {
        Py_INCREF(t);
        blend_known_types[i] = blend_known_types[0];
        blend_known_types[0] = t;
    }
    return 1;
}

/* Whether o is a pointer object; the two common answers without a call. */
static inline int blend_is_pointer_object(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == blend_known_types[0]) return 1;
    if (blend_python_made && t->tp_dealloc == blend_python_made) return 0;
    return blend_is_pointer_type(t);
}

/* "this", interned as attribute names are, or the runtime's own if that fails. */
static PyObject *blend_this_key(void) {
    static PyObject *key = NULL;
    if (!key && !(key = PyUnicode_InternFromString("this"))) PyErr_Clear();
    return key ? key : SWIG_This();
}

/* The pointer object that obj is or holds, searching `this` in turn: a new reference, or null
   (no exception set) when there is none within bindings::kThisDepth steps. */
static PyObject *blend_find_pointer_object(PyObject *obj) {
    Py_INCREF(obj);
    for (int step = 0; !blend_is_pointer_object(obj); ++step) {
        PyObject *next =
            step < bindings::kThisDepth ? bindings::this_of(obj, blend_this_key()) : NULL;
        Py_DECREF(obj);
        if (!next) return NULL;
        obj = next;
    }
    return obj;
}

/* The address for type ty that the pointer object p, or the first one chained behind it that
   matches, gives; *link is that pointer object. Follows only real pointer objects and stops at
   a cycle (Brent's). */
static int blend_pointer_in_chain(PyObject *p, swig_type_info *ty, void **ptr,
                                  SwigPyObject **link) {
    SwigPyObject *s = (SwigPyObject *)p, *mark = s;
    for (size_t steps = 0, lap = 1;;) {
        if (s->ty == ty) {
            *ptr = s->ptr;
            *link = s;
            return SWIG_OK;
        }
        swig_cast_info *tc = s->ty ? SWIG_TypeCheck(s->ty->name, ty) : 0;
        if (tc) {
            int newmemory = 0;
            *ptr = s->ptr ? SWIG_TypeCast(tc, s->ptr, &newmemory) : 0;
            *link = s;
            return SWIG_OK;
        }
        if (!s->next || !blend_is_pointer_object(s->next)) return SWIG_ERROR;
        s = (SwigPyObject *)s->next;
        if (s == mark) return SWIG_ERROR;
        if (++steps == lap) {
            mark = s;
            steps = 0;
            lap *= 2;
        }
    }
}

/* Converts obj to a pointer of type ty as SWIG_ConvertPtr(obj, ptr, ty, 0) does: None gives
   null; a pointer object, or an object holding one as `this`, gives its address. On success
   *keep holds a reference to the pointer object (null for None), which the caller releases
   when done with the pointer: looking up a later argument's `this` can run Python code that
   drops every other reference to it, and with it the record it owns. A destroyed record (a
   null address) is refused. */
static int blend_convert_ptr(PyObject *obj, void **ptr, swig_type_info *ty, PyObject **keep) {
    *ptr = 0;
    *keep = 0;
    if (obj == Py_None) return SWIG_OK;
    PyObject *p = blend_find_pointer_object(obj);
    if (!p) return SWIG_ERROR;
    SwigPyObject *link = 0;
    int res = blend_pointer_in_chain(p, ty, ptr, &link);
    if (SWIG_IsOK(res) && !*ptr) res = SWIG_ERROR;
    if (SWIG_IsOK(res))
        *keep = p;
    else
        Py_DECREF(p);
    return res;
}

#endif
