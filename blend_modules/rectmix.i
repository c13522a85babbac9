// The _rectmix extension module: the blit clip query and the six blend blitters.
// SDL_Surface and SDL_Rect stay opaque: the module takes pointer objects made by any other
// module of the same SWIG runtime and never makes one of its own. blend_args.i sets how every
// wrapper takes its arguments: a wrong count is reported by bindings::parse_positional
// (vector_call.h), which stands in for SWIG's SWIG_Python_UnpackTuple, and pointers convert
// through pointer_conversion.i.
%module _rectmix

%{
#include "blend_modules/rectmix.h"
%}

%include "blend_args.i"

// The companion's capsules, taken at import (surface_check.h): the companion is loaded first.
%init %{
  if (take_companion_capsules(SWIG_name, true) < 0) {
    Py_DECREF(m);
    return NULL;
  }
%}

// The clip reads no pixel, so its surfaces need no pixel memory. src may be None only when a
// source rectangle is given, which only the next argument tells: src's conversion keeps its
// pointer in bound_src (declared at the top of the wrapper, before any conversion), and the
// srcrect typemap refuses the pair of nulls there, before any later argument is converted.
// Without the GIL, the surfaces are held and the rectangles copied for the call
// (blend_modules/held_records.h); the two the clip fills are written back after it.
%typemap(arginit, noblock=1) SDL_Surface *src {
  SDL_Surface *bound_src = 0;
}
%typemap(in, noblock=1) SDL_Surface *src (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, blend_surface_ref ref) {
  %blend_convert($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  if ($1) {
    %blend_hold_surface()
  }
  bound_src = $1;
}
%typemap(in, noblock=1) SDL_Surface *dst (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, blend_surface_ref ref) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  %blend_hold_surface()
}
%typemap(in, noblock=1) SDL_Rect *srcrect (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, SDL_Rect copy) {
  %blend_convert($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  if (!$1 && !bound_src) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '" "$symname" "', argument 1 of type 'SDL_Surface *'");
  }
  if (!blend_copy_record(link, $1, copy)) {
    %blend_destroyed()
  }
}
// A rectangle read, None allowed; one filled (the clip's outputs).
%typemap(in, noblock=1) SDL_Rect *READ (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, SDL_Rect copy) {
  %blend_convert($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  if (!blend_copy_record(link, $1, copy)) {
    %blend_destroyed()
  }
}
%typemap(in, noblock=1) SDL_Rect *FILLED (void *argp = 0, int res = 0, PyObject *keep = 0, SwigPyObject *link = 0, SDL_Rect copy) {
  %blend_convert_nonnull($descriptor)
  $1 = reinterpret_cast< $ltype >(argp);
  if (!blend_copy_record(link, $1, copy)) {
    %blend_destroyed()
  }
}
%typemap(argout, noblock=1) SDL_Rect *FILLED {
  blend_write_back(link$argnum, reinterpret_cast< $ltype >(argp$argnum), copy$argnum);
}
%typemap(freearg, noblock=1) SDL_Rect *srcrect, SDL_Rect *READ, SDL_Rect *FILLED, SDL_Surface *src, SDL_Surface *dst {
  Py_XDECREF(keep$argnum);
}
%apply SDL_Rect *READ { SDL_Rect *dstrect };
%apply SDL_Rect *FILLED { SDL_Rect *srcbound, SDL_Rect *dstbound };

// The C++ name has no leading underscore (reserved there); Python keeps its own.
%rename(_rectmix_bound) rectmix_bound;
int rectmix_bound(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect,
                  SDL_Rect *srcbound, SDL_Rect *dstbound);

%clear SDL_Surface *src;
%clear SDL_Surface *dst;
%clear SDL_Rect *srcrect;
%apply SDL_Surface *PIXELS { SDL_Surface *src, SDL_Surface *dst };
%apply SDL_Rect *READ { SDL_Rect *srcrect };

void rectmix_add(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_add_alpha(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_subtract(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_multiply(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_min(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
void rectmix_max(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect);
