// Pointer conversion for the SWIG modules, the half that reads the SWIG runtime's own records
// (SwigPyObject, swig_type_info): included into each wrapper after the runtime
// (pointer_conversion.i), so compiled there. See pointer_conversion.i for what it guards
// against; the plain-object half is python_objects.h.
#ifndef PYSHARED_POINTER_CONVERSION_H
#define PYSHARED_POINTER_CONVERSION_H

#include <cstring>

#include "pyshared/python_objects.h"
#include "pyshared/shared_state.h"

/* The deallocator that every class made in Python has, once known (see
   blend_is_pointer_type). */
static bindings::Shared<destructor> blend_python_made;

/* Pointer object types already accepted: each is held, so that no type made later can take its
   address. A call looks at these first. With the GIL, the latest accepted type moves to the
   front; without it the slots are filled once each, in order, and never moved (a type lost
   from them stays held all the same). */
#define BLEND_KNOWN_TYPES 8
#ifdef Py_GIL_DISABLED
static std::atomic<PyTypeObject *> blend_known_types[BLEND_KNOWN_TYPES];
#else
static PyTypeObject *blend_known_types[BLEND_KNOWN_TYPES];
#endif

/* What makes a type of this runtime's or another module's pointer objects: our own type, or a
   type of that name and size that C code made (a class made in Python, even one derived from
   a pointer object type, has its own layout or fields never set). */
static int blend_pointer_layout(PyTypeObject *t, destructor python_made) {
    return t == SwigPyObject_type() ||
           (strcmp(t->tp_name, "SwigPyObject") == 0 &&
            t->tp_basicsize >= (Py_ssize_t)sizeof(SwigPyObject) && python_made);
}

/* Whether t is the type of pointer objects. What makes a type one cannot change once it
   exists (its size and deallocator are fixed), so the answer is remembered for the types
   accepted. */
static int blend_is_pointer_type(PyTypeObject *t) {
    destructor python_made = blend_python_made.get();
    if (!python_made) python_made = blend_python_made.set_once(bindings::python_class_dealloc());
    /* Every class made in Python, the modules' proxy classes among them, whatever its name. */
    if (t->tp_dealloc == python_made) return 0;
#ifdef Py_GIL_DISABLED
    int i = 0;
    for (; i < BLEND_KNOWN_TYPES; ++i) {
        PyTypeObject *known = blend_known_types[i].load(std::memory_order_relaxed);
        if (t == known) return 1;
        if (!known) break;
    }
    if (!blend_pointer_layout(t, python_made)) return 0;
    for (; i < BLEND_KNOWN_TYPES; ++i) {
        PyTypeObject *empty = 0;
        if (blend_known_types[i].compare_exchange_strong(empty, t, std::memory_order_relaxed)) {
            Py_INCREF(t);
            break;
        }
        if (empty == t) break;
    }
    return 1;
#else
    int i = 1;
    for (; i < BLEND_KNOWN_TYPES && blend_known_types[i]; ++i) {
        if (t == blend_known_types[i]) {
            blend_known_types[i] = blend_known_types[0];
            blend_known_types[0] = t;
            return 1;
        }
    }
    if (!blend_pointer_layout(t, python_made)) return 0;
    if (i < BLEND_KNOWN_TYPES) {
        Py_INCREF(t);
        blend_known_types[i] = blend_known_types[0];
        blend_known_types[0] = t;
    }
    return 1;
#endif
}

/* Whether o is a pointer object; the two common answers without a call. */
static inline int blend_is_pointer_object(PyObject *o) {
    PyTypeObject *t = Py_TYPE(o);
#ifdef Py_GIL_DISABLED
    if (t == blend_known_types[0].load(std::memory_order_relaxed)) return 1;
#else
    if (t == blend_known_types[0]) return 1;
#endif
    const destructor python_made = blend_python_made.get();
    if (python_made && t->tp_dealloc == python_made) return 0;
    return blend_is_pointer_type(t);
}

/* "this", interned as attribute names are, or the runtime's own if that fails. */
static bindings::Shared<PyObject *> blend_this_name;
static PyObject *blend_this_key(void) {
    PyObject *key = bindings::interned(blend_this_name, "this");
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

/* A pointer object's address and ownership, which a destroy in another thread may clear under
   the pointer object's critical section (blend_while_alive) while a conversion reads them
   outside it: without the GIL, relaxed atomic accesses (the re-check under the critical
   section decides); plain ones with it. */
#if defined(Py_GIL_DISABLED) && !(defined(_MSC_VER) && !defined(__clang__))
#define BLEND_LOAD(field) __atomic_load_n(&(field), __ATOMIC_RELAXED)
#define BLEND_STORE(field, value) __atomic_store_n(&(field), (value), __ATOMIC_RELAXED)
#elif defined(Py_GIL_DISABLED)
#define BLEND_LOAD(field) (*(volatile decltype(field) *)&(field))
#define BLEND_STORE(field, value) (*(volatile decltype(field) *)&(field) = (value))
#else
#define BLEND_LOAD(field) (field)
#define BLEND_STORE(field, value) ((field) = (value))
#endif

/* SWIG_TypeCheck, which moves the cast it finds to the front of ty's list: without the GIL,
   two threads doing so at once would tear the list, so there it is only searched. */
static swig_cast_info *blend_type_check(const char *name, swig_type_info *ty) {
#ifdef Py_GIL_DISABLED
    for (swig_cast_info *c = ty ? ty->cast : 0; c; c = c->next)
        if (strcmp(c->type->name, name) == 0) return c;
    return 0;
#else
    return SWIG_TypeCheck(name, ty);
#endif
}

/* The address for type ty that the pointer object p, or the first one chained behind it that
   matches, gives; *link is that pointer object. Follows only real pointer objects and stops at
   a cycle (Brent's). */
static int blend_pointer_in_chain(PyObject *p, swig_type_info *ty, void **ptr,
                                  SwigPyObject **link) {
    SwigPyObject *s = (SwigPyObject *)p, *mark = s;
    for (size_t steps = 0, lap = 1;;) {
        if (s->ty == ty) {
            *ptr = BLEND_LOAD(s->ptr);
            *link = s;
            return SWIG_OK;
        }
        swig_cast_info *tc = s->ty ? blend_type_check(s->ty->name, ty) : 0;
        if (tc) {
            int newmemory = 0;
            void *address = BLEND_LOAD(s->ptr);
            *ptr = address ? SWIG_TypeCast(tc, address, &newmemory) : 0;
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
   null address) is refused. *linked, if given, is the pointer object in the chain whose
   address it is (see blend_while_alive). */
static int blend_convert_any(PyObject *obj, void **ptr, swig_type_info *ty, PyObject **keep,
                             SwigPyObject **linked) {
    *ptr = 0;
    *keep = 0;
    if (linked) *linked = 0;
    if (obj == Py_None) return SWIG_OK;
    PyObject *p = blend_find_pointer_object(obj);
    if (!p) return SWIG_ERROR;
    SwigPyObject *link = 0;
    int res = blend_pointer_in_chain(p, ty, ptr, &link);
    if (SWIG_IsOK(res) && !*ptr) res = SWIG_ERROR;
    if (SWIG_IsOK(res)) {
        *keep = p;
        if (linked) *linked = link;
    } else {
        Py_DECREF(p);
    }
    return res;
}

/* Whether p is a pointer object of the type accepted last, made for ty and not destroyed: then
   *ptr is its address and *keep a new reference to it. */
static inline bool blend_take_known(PyObject *p, void **ptr, swig_type_info *ty, PyObject **keep,
                                    SwigPyObject **linked) {
    if (Py_TYPE(p) != blend_known_types[0]) return false;
    SwigPyObject *s = (SwigPyObject *)p;
    if (s->ty != ty || !s->ptr) return false;
    Py_INCREF(p);
    *keep = p;
    *ptr = s->ptr;
    if (linked) *linked = s;
    return true;
}

/* blend_convert_any for any object; inline, the forms nearly every argument takes: None, a pointer
   object of the type accepted last, or a proxy (an instance of a class made in Python) whose
   dictionary holds such a pointer object alone as `this`, made for ty itself. Those give what
   the whole search would; any other, and every refusal, takes the search. Without the GIL the
   search alone, whose reads are written for that. */
static inline int blend_convert_ptr(PyObject *obj, void **ptr, swig_type_info *ty, PyObject **keep,
                                    SwigPyObject **linked = 0) {
    if (obj == Py_None) {
        *ptr = 0;
        *keep = 0;
        if (linked) *linked = 0;
        return SWIG_OK;
    }
#ifndef Py_GIL_DISABLED
    const destructor python_made = blend_python_made.get();
    PyObject *const key = blend_this_name.get();
    if (python_made && key && Py_TYPE(obj)->tp_dealloc == python_made) {
        PyObject **dict = _PyObject_GetDictPtr(obj);
        PyObject *k = 0, *value = 0;
        Py_ssize_t pos = 0;
        if (dict && *dict && PyDict_GET_SIZE(*dict) == 1 && PyDict_Next(*dict, &pos, &k, &value) &&
            k == key && blend_take_known(value, ptr, ty, keep, linked))
            return SWIG_OK;
    } else if (blend_take_known(obj, ptr, ty, keep, linked)) {
        return SWIG_OK;
    }
#endif
    return blend_convert_any(obj, ptr, ty, keep, linked);
}

/* &link for blend_convert_ptr where it is used (without the GIL), else nothing asked. */
#ifdef Py_GIL_DISABLED
#define BLEND_LINK(p) (p)
#else
#define BLEND_LINK(p) ((SwigPyObject **)0)
#endif

/* Without the GIL, another thread may destroy a record (a Surface's or Rect's __swig_destroy__)
   while a call uses it: the companion clears the pointer object's address under a critical
   section on that object before it frees the record (sdlsurface/self_conversion.h). A call
   takes what it needs of a record (a reference, a copy) in f, run under the same critical
   section, so before the address is cleared; false, f not run, if it was cleared since the
   conversion. Nothing to do for None (link null), nor with the GIL, which orders the two. */
template <class F>
static bool blend_while_alive(SwigPyObject *link, F f) {
    if (!link) return true;
#ifdef Py_GIL_DISABLED
    bool alive = false;
    Py_BEGIN_CRITICAL_SECTION(reinterpret_cast<PyObject *>(link));
    alive = link->ptr != 0;
    if (alive) f();
    Py_END_CRITICAL_SECTION();
    return alive;
#else
    f();
    return true;
#endif
}

#endif
