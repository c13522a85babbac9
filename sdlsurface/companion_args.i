// Argument conventions of the companion module: `self` of every method, property and
// destructor and every pointer argument converted by the blend modules' hardened conversion
// (pointer_conversion.i), integers taken from any object with __index__, pixel bytes, and
// messages that name the callable as users call it ("Surface.get_pixel()", "Rect()").

%{
#include <climits>
#include <cstdint>
%}

%header %{
#include "sdlsurface/self_conversion.h"

#undef PyArg_ParseTupleAndKeywords
#define PyArg_ParseTupleAndKeywords sdlsurface::parse_keywords
#define SWIG_Python_UnpackTuple sdl_unpack
#define SWIG_Python_InitShadowInstance sdl_init_shadow
%}

/* A destructor's self that sdl_self found already destroyed, from the runtime's deallocator:
   the record is gone, there is nothing to free. */
%define %sdl_nothing_to_free()
  if (($disown) && !argp) return SWIG_Py_Void();
%enddef

/* A Rect's, Uint32's or Sint16's record is read or written by its method under the critical
   section that a destroy clears its address under (sdl_record_section), entered once every
   argument is converted. */
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, PyObject *keep = 0, SwigPyObject *link = 0, sdl_record_section section, PyObject *given = 0) {
  if (!sdl_self($input, &argp, $descriptor, $disown, "$symname", &keep, &link)) SWIG_fail;
  %sdl_nothing_to_free()
  $1 = reinterpret_cast< $ltype >(argp);
  if (!($disown)) given = $input;
}
%typemap(check, noblock=1) SWIGTYPE *self {
  if (given$argnum && !section$argnum.enter(link$argnum, given$argnum, "$symname")) SWIG_fail;
}
%typemap(check, noblock=1) SDL_Surface *self "";
/* A Surface's record is its method's until the method returns (sdl_pin). */
%typemap(in, noblock=1) SDL_Surface *self (void *argp = 0, PyObject *keep = 0, SwigPyObject *link = 0, sdl_pinned_record pinned) {
  if (!sdl_self($input, &argp, $descriptor, $disown, "$symname", &keep, &link)) SWIG_fail;
  %sdl_nothing_to_free()
  $1 = reinterpret_cast< $ltype >(argp);
  if (!($disown) && !sdl_pin($1, link, pinned, $input, "$symname")) SWIG_fail;
  if (!($disown) && !sdlsurface::surface_usable($1, "$symname")) SWIG_fail;
}
%typemap(freearg, noblock=1) SWIGTYPE *self {
  section$argnum.leave();
  Py_XDECREF(keep$argnum);
}
%typemap(freearg, noblock=1) SDL_Surface *self {
  Py_XDECREF(keep$argnum);
}

/* Integers: any object with __index__, within the C type's range, named in the message. */
%define %sdl_integer(TYPE, LO, HI)
%typemap(in, noblock=1) TYPE (int64_t value = 0) {
  if (!sdlsurface::int_argument($input, "$symname", "$1_name", LO, HI, &value)) SWIG_fail;
  $1 = static_cast< $1_ltype >(value);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INTEGER) TYPE { $1 = PyIndex_Check($input) && !PyFloat_Check($input); }
%enddef
%sdl_integer(int, INT_MIN, INT_MAX)
%sdl_integer(short, SHRT_MIN, SHRT_MAX)
%sdl_integer(unsigned short, 0, USHRT_MAX)
%sdl_integer(unsigned int, 0, UINT_MAX)

/* A rectangle argument that may be None. */
%typemap(in, noblock=1) const SDL_Rect *rect (void *argp = 0, int res = 0, PyObject *keep = 0) {
  res = blend_convert_ptr($input, &argp, $descriptor, &keep);
  if (!SWIG_IsOK(res)) {
    if (sdl_destroyed($input, $descriptor))
      PyErr_Format(PyExc_ValueError, "%s argument '$1_name': this Rect was destroyed",
                   sdlsurface::callable_name("$symname").c_str());
    else
      PyErr_Format(PyExc_TypeError, "%s argument '$1_name' must be a Rect or None, not %.100s",
                   sdlsurface::callable_name("$symname").c_str(), Py_TYPE($input)->tp_name);
    SWIG_fail;
  }
  $1 = reinterpret_cast< $ltype >(argp);
}
%typemap(freearg, noblock=1) const SDL_Rect *rect {
  Py_XDECREF(keep$argnum);
}

/* Pixel bytes: a bytes-like object, or a tuple or list of ints 0 to 255. */
%typemap(in, noblock=1) (const char *data, size_t size) (sdlsurface::PixelBytes bytes) {
  if (!bytes.read($input, "$symname", "data")) SWIG_fail;
  $1 = const_cast< $1_ltype >(bytes.data());
  $2 = bytes.size();
}
