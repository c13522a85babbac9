// Argument conventions shared by the blend modules: positional arguments parsed with the
// interpreter's own messages, and surface and rectangle arguments checked as they are
// converted, so that only the first failing argument is reported and no null pointer or
// unusable surface reaches a core function.

%{
#include "bindings/surface_check.h"
%}

%header %{
/* The arguments of a vector call (no tuple made), handed to a wrapper in place of its argument
   tuple: the PyObject head, never a tuple's, tells the two apart. */
typedef struct {
  PyObject head;
  PyObject *const *items;
  Py_ssize_t count;
} blend_vector;

/* Every wrapper starts with SWIG_Python_UnpackTuple(args, name, min, max, objs): the #define
   below makes that call blend_parse_positional, since SWIG's own unpacking words a wrong count
   its own way. args is the argument tuple or a blend_vector. An exact count takes the
   arguments as PyArg_ParseTuple would; any other count is parsed, as a tuple, with "O...O:name"
   so that the interpreter reports it in its own words, e.g.
   "rectmix_add() takes exactly 4 arguments (3 given)". */
static Py_ssize_t blend_parse_positional(PyObject *args, const char *name, Py_ssize_t min,
                                         Py_ssize_t max, PyObject **objs) {
  (void)min;
  const int tuple_given = PyTuple_Check(args);
  const blend_vector *vector = reinterpret_cast<const blend_vector *>(args);
  const Py_ssize_t count = tuple_given ? PyTuple_GET_SIZE(args) : vector->count;
  if (count == max) {
    for (Py_ssize_t i = 0; i < max; ++i)
      objs[i] = tuple_given ? PyTuple_GET_ITEM(args, i) : vector->items[i];
    return max + 1;
  }
  char format[80] = "OOOOOOOO";
  if (max < 1 || max > 8) {
    PyErr_SetString(PyExc_SystemError, "unsupported argument count");
    return 0;
  }
  PyOS_snprintf(format + max, sizeof format - max, ":%s", name);
  PyObject *tuple = args;
  if (!tuple_given) {
    if (!(tuple = PyTuple_New(count))) return 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
      Py_INCREF(vector->items[i]);
      PyTuple_SET_ITEM(tuple, i, vector->items[i]);
    }
  }
  PyObject *o[8];
  if (PyArg_ParseTuple(tuple, format, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7])) {
    /* Only reached if the tuple changed size under us; the count above was wrong. */
    PyErr_SetString(PyExc_SystemError, "argument tuple changed while parsing");
  }
  if (!tuple_given) Py_DECREF(tuple);
  return 0;
}
#define SWIG_Python_UnpackTuple blend_parse_positional

/* The module's functions stay METH_VARARGS (their messages, and calls through tp_call, are the
   interpreter's), but are called through this vector call: the wrapper reads the arguments
   where the caller left them, and no tuple is made. A call with keywords takes the tp_call
   road, which refuses it in the interpreter's words. */
static PyObject *blend_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf,
                                  PyObject *kwnames) {
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  if (kwnames && PyTuple_GET_SIZE(kwnames)) {
    PyObject *tuple = PyTuple_New(nargs);
    PyObject *kwargs = PyDict_New();
    PyObject *result = NULL;
    if (tuple && kwargs) {
      for (Py_ssize_t i = 0; i < nargs; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(tuple, i, args[i]);
      }
      Py_ssize_t i = 0;
      for (; i < PyTuple_GET_SIZE(kwnames); ++i)
        if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) break;
      if (i == PyTuple_GET_SIZE(kwnames)) result = Py_TYPE(callable)->tp_call(callable, tuple, kwargs);
    }
    Py_XDECREF(tuple);
    Py_XDECREF(kwargs);
    return result;
  }
  blend_vector vector = {};
  vector.head.ob_type = &PyBaseObject_Type;
  vector.items = args;
  vector.count = nargs;
  PyCFunction wrapper = PyCFunction_GET_FUNCTION(callable);
  return wrapper(PyCFunction_GET_SELF(callable), reinterpret_cast<PyObject *>(&vector));
}

/* Gives each function of the module m made from methods (all of them wrappers that start with
   blend_parse_positional) the vector call above. */
static void blend_use_vectorcall(PyObject *m, PyMethodDef *methods) {
  for (PyMethodDef *def = methods; def->ml_name; ++def) {
    PyObject *f = PyObject_GetAttrString(m, def->ml_name);
    if (f && PyCFunction_Check(f) && PyCFunction_GET_FUNCTION(f) == def->ml_meth &&
        def->ml_flags == METH_VARARGS)
      reinterpret_cast<PyCFunctionObject *>(f)->vectorcall = blend_vectorcall;
    Py_XDECREF(f);
  }
  PyErr_Clear();
}
%}

%init %{
  blend_use_vectorcall(m, SwigMethods);
%}

%include "pointer_conversion.i"

%header %{
/* Why a surface that the companion module made over memory another library may free without
   notice (a pygame display surface) can no longer be used, or null. Only a surface whose
   pixels SDL did not allocate (SDL_PREALLOC) can be one; for those the companion, if loaded,
   answers through its capsule _sdlsurface._lost_memory. Any other surface passes. */
static const char *blend_lost_memory(SDL_Surface *s) {
  typedef const char *(*lost_memory_fn)(SDL_Surface *);
  /* Found once: the companion's library stays loaded for the life of the process. */
  static lost_memory_fn lost_memory = NULL;
  if (!(s->flags & SDL_PREALLOC)) return NULL;
  if (!lost_memory) {
    PyObject *name = PyUnicode_FromString("_sdlsurface");
    PyObject *module = name ? PyImport_GetModule(name) : NULL;
    Py_XDECREF(name);
    PyObject *capsule = module ? PyObject_GetAttrString(module, "_lost_memory") : NULL;
    Py_XDECREF(module);
    void *answer = capsule ? PyCapsule_GetPointer(capsule, "_sdlsurface._lost_memory") : NULL;
    Py_XDECREF(capsule);
    PyErr_Clear();
    if (!answer) return NULL;
    lost_memory = reinterpret_cast<lost_memory_fn>(answer);
  }
  return lost_memory(s);
}
%}

/* Converts $input to argp, a pointer of type DESCRIPTOR, holding the pointer object in keep
   until the call is over (see blend_convert_ptr). */
%define %blend_convert(DESCRIPTOR)
  res = blend_convert_ptr($input, &argp, DESCRIPTOR, &keep);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
%enddef

/* As %blend_convert; None raises ValueError in SWIG's own words. */
%define %blend_convert_nonnull(DESCRIPTOR)
  %blend_convert(DESCRIPTOR)
  if (!argp) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
%enddef

/* Every pointer argument, None allowed; each typemap below declares the same locals. */
%typemap(in, noblock=1) SWIGTYPE * (void *argp = 0, int res = 0, PyObject *keep = 0) {
  %blend_convert($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
}
%typemap(freearg, noblock=1) SWIGTYPE *, SWIGTYPE *NONNULL, SWIGTYPE VALUE, SDL_Surface *PIXELS {
  Py_XDECREF(keep$argnum);
}

/* A pointer that may not be null. */
%typemap(in, noblock=1) SWIGTYPE *NONNULL (void *argp = 0, int res = 0, PyObject *keep = 0) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
}

/* A value of an opaque type, passed from Python as a pointer object that addresses it. The
   message names the value type, without a star. */
%typemap(in, noblock=1) SWIGTYPE VALUE (void *argp = 0, int res = 0, PyObject *keep = 0) {
  %blend_convert_nonnull($&descriptor)
  $1 = *reinterpret_cast< $&1_ltype >(argp);
}

/* A surface whose pixels are blended: present, and usable as 4-byte pixels. */
%typemap(in, noblock=1) SDL_Surface *PIXELS (void *argp = 0, int res = 0, PyObject *keep = 0, const char *why = 0) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  why = blend_lost_memory($1);
  if (!why) why = unusable_surface($1);
  if (why) {
    PyErr_Format(PyExc_ValueError, "unusable surface in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "': %s", why);
    SWIG_fail;
  }
}
