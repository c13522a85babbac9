// Argument conventions shared by the blend modules: positional arguments parsed with the
// interpreter's own messages, and surface and rectangle arguments checked as they are
// converted, so that only the first failing argument is reported and no null pointer or
// unusable surface reaches a core function.

%{
#include "blend_modules/surface_check.h"
#include "blend_modules/vector_call.h"
%}

/* Every wrapper starts with SWIG_Python_UnpackTuple(args, name, min, max, objs); ours reads a
   vector call's arguments in place and words a wrong count as the interpreter does. */
%header %{
#define SWIG_Python_UnpackTuple bindings::parse_positional
%}

%init %{
  bindings::use_vectorcall(m, SwigMethods);
#ifdef Py_GIL_DISABLED
  /* Every piece of state the module shares between calls is safe without the GIL. */
  if (PyUnstable_Module_SetGIL(m, Py_MOD_GIL_NOT_USED) < 0) return NULL;
#endif
%}

%include "pointer_conversion.i"

%header %{
#include "blend_modules/held_records.h"
%}

/* Converts $input to argp, a pointer of type DESCRIPTOR, holding the pointer object in keep
   until the call is over (see blend_convert_ptr); link is the pointer object whose address
   argp is. */
%define %blend_convert(DESCRIPTOR)
  res = blend_convert_ptr($input, &argp, DESCRIPTOR, &keep, BLEND_LINK(&link));
  (void)link;
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
%enddef

/* Another thread destroyed the record after its conversion: refused as the conversion
   refuses a destroyed record (held_records.h). */
%define %blend_destroyed()
  SWIG_exception_fail(SWIG_ArgError(SWIG_ERROR), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
%enddef

/* A surface the call reads: held for the call without the GIL. */
%define %blend_hold_surface()
  if (!blend_hold_surface(link, $1, ref)) {
    %blend_destroyed()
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
%typemap(in, noblock=1) SWIGTYPE * (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0) {
  %blend_convert($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
}
%typemap(freearg, noblock=1) SWIGTYPE *, SWIGTYPE *NONNULL, SWIGTYPE VALUE, SDL_Surface *PIXELS {
  Py_XDECREF(keep$argnum);
}

/* A pointer that may not be null. */
%typemap(in, noblock=1) SWIGTYPE *NONNULL (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
}

/* A value of an opaque type, passed from Python as a pointer object that addresses it. The
   message names the value type, without a star. */
%typemap(in, noblock=1) SWIGTYPE VALUE (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0) {
  %blend_convert_nonnull($&descriptor)
%#ifdef Py_GIL_DISABLED
  $1 = {};
  if (!blend_while_alive(link, [&] { $1 = *reinterpret_cast< $&1_ltype >(argp); })) {
    %blend_destroyed()
  }
%#else
  $1 = *reinterpret_cast< $&1_ltype >(argp);
%#endif
}

/* A surface whose pixels are blended: present, and usable as 4-byte pixels. */
%typemap(in, noblock=1) SDL_Surface *PIXELS (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, blend_surface_ref ref, const char *why = 0) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  %blend_hold_surface()
  why = lost_memory($1);
  if (!why) why = unusable_surface($1);
  if (why) {
    PyErr_Format(PyExc_ValueError, "unusable surface in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "': %s", why);
    SWIG_fail;
  }
}
