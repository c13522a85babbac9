// Argument conventions shared by the blend modules: positional arguments parsed with the
// interpreter's own messages, and surface and rectangle arguments checked as they are
// converted, so that only the first failing argument is reported and no null pointer or
// unusable surface reaches a core function.

%{
#include "bindings/surface_check.h"
%}

%header %{
/* Every wrapper starts with SWIG_Python_UnpackTuple(args, name, min, max, objs): the #define
   below makes that call blend_parse_positional, since SWIG's own unpacking words a wrong count
   its own way. An exact count takes the arguments as PyArg_ParseTuple would; any other count
   is parsed with "O...O:name" so that the interpreter reports it in its own words, e.g.
   "rectmix_add() takes exactly 4 arguments (3 given)". */
static Py_ssize_t blend_parse_positional(PyObject *args, const char *name, Py_ssize_t min,
                                         Py_ssize_t max, PyObject **objs) {
  (void)min;
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == max) {
    for (Py_ssize_t i = 0; i < max; ++i) objs[i] = PyTuple_GET_ITEM(args, i);
    return max + 1;
  }
  char format[80] = "OOOOOOOO";
  if (max < 1 || max > 8) {
    PyErr_SetString(PyExc_SystemError, "unsupported argument count");
    return 0;
  }
  PyOS_snprintf(format + max, sizeof format - max, ":%s", name);
  PyObject *o[8];
  if (PyArg_ParseTuple(args, format, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7])) {
    /* Only reached if the tuple changed size under us; the count above was wrong. */
    PyErr_SetString(PyExc_SystemError, "argument tuple changed while parsing");
  }
  return 0;
}
#define SWIG_Python_UnpackTuple blend_parse_positional
%}

%include "pointer_conversion.i"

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
  why = unusable_surface($1);
  if (why) {
    PyErr_Format(PyExc_ValueError, "unusable surface in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "': %s", why);
    SWIG_fail;
  }
}
