// Argument conventions of the companion module: `self` of every method, property and
// destructor and every pointer argument converted by the blend modules' hardened conversion
// (pointer_conversion.i), integers taken from any object with __index__, pixel bytes, and
// messages that name the callable as users call it ("Surface.get_pixel()", "Rect()").

%{
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>

#include "arguments.h"
#include "surface.h"
%}

%header %{
/* The class a wrapper belongs to, from its name: "Surface" for "Surface_get_pixel" and
   "delete_Surface". */
static std::string sdl_class_of(const char *symname) {
  std::string s = symname;
  if (s.rfind("delete_", 0) == 0) return s.substr(7);
  return s.substr(0, s.find('_'));
}

/* self of a method, property or destructor: the record that a Surface, Rect, Uint32 or
   Sint16 (or an object holding one as `this`) addresses, found by the same conversion as the
   blend modules'. *keep holds the pointer object for the call, as there. A destructor
   (SWIG_POINTER_DISOWN) takes no reference, since the runtime calls it from the pointer
   object's own deallocator, and it marks the pointer object destroyed (address null, owning
   nothing), so that every later use is refused and nothing is freed twice. */
static bool sdl_self(PyObject *obj, void **ptr, swig_type_info *ty, int flags, const char *symname,
                     PyObject **keep) {
  *ptr = 0;
  *keep = 0;
  if (obj != Py_None) {
    const bool disown = (flags & SWIG_POINTER_DISOWN) != 0;
    const bool direct = blend_is_pointer_object(obj);
    PyObject *p = direct ? obj : blend_find_pointer_object(obj);
    SwigPyObject *link = 0;
    const bool found = p && SWIG_IsOK(blend_pointer_in_chain(p, ty, ptr, &link));
    if (found && *ptr && disown) {
      link->own = 0;
      link->ptr = 0;
    }
    if (found && *ptr && !disown) {
      if (direct) Py_INCREF(p);
      *keep = p;
      return true;
    }
    if (!direct) Py_XDECREF(p);
    if (found && *ptr) return true;
    if (found) {
      PyErr_Format(PyExc_ValueError, "%s: this %s was destroyed",
                   sdlsurface::callable_name(symname).c_str(), sdl_class_of(symname).c_str());
      return false;
    }
  }
  const std::string cls = sdl_class_of(symname);
  if (cls == Py_TYPE(obj)->tp_name)
    PyErr_Format(PyExc_TypeError, "%s: this %s holds no %s record under 'this'",
                 sdlsurface::callable_name(symname).c_str(), cls.c_str(), cls.c_str());
  else
    PyErr_Format(PyExc_TypeError, "%s needs a %s, not %.100s", sdlsurface::callable_name(symname).c_str(),
                 cls.c_str(), Py_TYPE(obj)->tp_name);
  return false;
}

/* Wrong argument counts in the words of the names users call: "Surface()", not "new_Surface". */
static int sdl_parse_keywords(PyObject *args, PyObject *kwargs, const char *format, char **names, ...) {
  char renamed[160];
  const char *at = strstr(format, ":new_");
  if (at && strlen(format) < sizeof renamed) {
    const size_t head = size_t(at - format) + 1;
    memcpy(renamed, format, head);
    strcpy(renamed + head, at + 5);
    format = renamed;
  }
  va_list va;
  va_start(va, names);
  const int ok = PyArg_VaParseTupleAndKeywords(args, kwargs, format, names, va);
  va_end(va);
  return ok;
}
#undef PyArg_ParseTupleAndKeywords
#define PyArg_ParseTupleAndKeywords sdl_parse_keywords

static Py_ssize_t sdl_unpack(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max, PyObject **objs) {
  const bool fits = PyTuple_Check(args) && PyTuple_GET_SIZE(args) >= min && PyTuple_GET_SIZE(args) <= max;
  if (fits || !args) return (SWIG_Python_UnpackTuple)(args, name, min, max, objs);
  const std::string callable = sdlsurface::callable_name(name);
  return (SWIG_Python_UnpackTuple)(args, callable.c_str(), min, max, objs);
}
#define SWIG_Python_UnpackTuple sdl_unpack

/* Whether obj is (or holds) a pointer object of type ty whose record was destroyed. */
static bool sdl_destroyed(PyObject *obj, swig_type_info *ty) {
  PyObject *p = obj == Py_None ? NULL : blend_find_pointer_object(obj);
  void *ptr = 0;
  SwigPyObject *link = 0;
  const bool destroyed = p && SWIG_IsOK(blend_pointer_in_chain(p, ty, &ptr, &link)) && !ptr;
  Py_XDECREF(p);
  return destroyed;
}

/* A Surface that is about to be used: its memory must still be there. */
static bool sdl_surface_usable(SDL_Surface *s, const char *symname) {
  const char *why = sdlsurface::lost_memory(s);
  if (!why) return true;
  PyErr_Format(PyExc_ValueError, "%s: %s", sdlsurface::callable_name(symname).c_str(), why);
  return false;
}
%}

%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, PyObject *keep = 0) {
  if (!sdl_self($input, &argp, $descriptor, $disown, "$symname", &keep)) SWIG_fail;
  $1 = reinterpret_cast< $ltype >(argp);
}
%typemap(in, noblock=1) SDL_Surface *self (void *argp = 0, PyObject *keep = 0) {
  if (!sdl_self($input, &argp, $descriptor, $disown, "$symname", &keep)) SWIG_fail;
  $1 = reinterpret_cast< $ltype >(argp);
  if (!($disown) && !sdl_surface_usable($1, "$symname")) SWIG_fail;
}
%typemap(freearg, noblock=1) SWIGTYPE *self, SDL_Surface *self {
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

%header %{
/* __init__ of a proxy: `this` is set on it. The runtime's own version first searches the
   object's `this` chain, without end for a hostile object. */
static PyObject *sdl_init_shadow(PyObject *args) {
  PyObject *obj[2];
  if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj)) return NULL;
  if (PyObject_SetAttr(obj[0], SWIG_This(), obj[1]) < 0) return NULL;
  return SWIG_Py_Void();
}
#define SWIG_Python_InitShadowInstance sdl_init_shadow
%}
