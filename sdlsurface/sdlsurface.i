// sdlsurface: real SDL 1.2 surfaces, rectangles, colours and coordinates as pointer objects of
// the SWIG runtime that the blend modules join. Surface, Rect, Uint32 and Sint16 objects carry
// `_p_SDL_Surface`, `_p_SDL_Rect`, `_p_Uint32` and `_p_Sint16` pointers under `this`, and free
// what they hold when they go (or at __swig_destroy__, after which every use is refused).
%module(docstring="Real SDL 1.2 surfaces, rectangles, colours and coordinates for _rectmix and _dotmix.") sdlsurface

%{
#include <SDL_video.h>

#include <new>
#include <stdexcept>

#include "sdlsurface/buffers.h"
#include "sdlsurface/members.h"
#include "sdlsurface/module.h"
#include "sdlsurface/surface.h"
%}

%include "pointer_conversion.i"
%include "companion_args.i"

%header %{
#include "sdlsurface/pointer_chains.h"
%}

%exception {
  try {
    $action
  } catch (const std::invalid_argument &e) {
    SWIG_exception_fail(SWIG_ValueError, e.what());
  } catch (const std::out_of_range &e) {
    SWIG_exception_fail(SWIG_IndexError, e.what());
  } catch (const sdlsurface::no_memory &e) {
    PyErr_SetString(PyExc_MemoryError, e.what());
    SWIG_fail;
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
    SWIG_fail;
  } catch (const sdlsurface::python_error &) {
    SWIG_fail;
  }
}

%feature("autodoc", "0");

// Sint16 and Uint32 are declared to SWIG as classes of their own, never as typedefs: their
// pointers must keep the mangled names _p_Sint16 and _p_Uint32 that the blend modules ask for.

%rename(Rect) SDL_Rect;
%feature("docstring", "An SDL_Rect: x, y (signed 16 bits), w, h (unsigned 16 bits).") SDL_Rect;
// One constructor taking keywords, not an overload per default argument: a wrong value then
// gets its own message rather than a no-matching-overload one.
%feature("compactdefaultargs") SDL_Rect;
%feature("kwargs") SDL_Rect::SDL_Rect;
struct SDL_Rect {
  short x;
  short y;
  unsigned short w;
  unsigned short h;
  %extend {
    SDL_Rect(short x = 0, short y = 0, unsigned short w = 0, unsigned short h = 0) {
      return new SDL_Rect{x, y, w, h};
    }
    ~SDL_Rect() { delete $self; }
  }
};
// One constructor, not an overload per default argument: an out-of-range value then raises
// OverflowError, as setting `value` does, rather than a no-matching-overload TypeError.
%feature("compactdefaultargs") Uint32;
%feature("compactdefaultargs") Sint16;
%feature("kwargs") Uint32::Uint32;
%feature("kwargs") Sint16::Sint16;

%feature("docstring", "A Uint32 value, such as a colour; `value` reads and writes it.") Uint32;
struct Uint32 {
  %extend {
    Uint32(unsigned int value = 0) { return new Uint32(value); }
    ~Uint32() { delete $self; }
    unsigned int value;
  }
};

%feature("docstring", "A Sint16 value, such as a coordinate; `value` reads and writes it.") Sint16;
struct Sint16 {
  %extend {
    Sint16(short value = 0) { return new Sint16(value); }
    ~Sint16() { delete $self; }
    short value;
  }
};

%rename(Surface) SDL_Surface;
%feature("docstring", "A software SDL 1.2 surface, made by SDL and freed with this object.

Surface(width, height, pitch=0, depth=32): pitch 0 lays the rows out as SDL does; a positive
pitch places rows that many bytes apart (at least one whole row, at most 65535) in memory
of this module's own. depth 8, 16 or 24 makes surfaces that the blend modules refuse.") SDL_Surface;
%feature("compactdefaultargs") SDL_Surface;
%feature("kwargs") SDL_Surface::SDL_Surface;
%feature("compactdefaultargs") SDL_Surface::set_clip_rect;

struct SDL_Surface {
  %extend {
    SDL_Surface(int width, int height, int pitch = 0, int depth = 32) {
      return sdlsurface::create(width, height, pitch, depth);
    }
    ~SDL_Surface() { sdlsurface::destroy($self); }

    %feature("docstring", "Width in pixels.") width;
    const int width;
    %feature("docstring", "Height in pixels.") height;
    const int height;
    %feature("docstring", "Bytes from one row to the next.") pitch;
    const int pitch;
    %feature("docstring", "Bytes per pixel: 4 for a 32-bit surface.") bytes_per_pixel;
    const int bytes_per_pixel;

    %feature("docstring", "The per-surface alpha, 0 to 255, that rectmix_add_alpha scales by. Setting it also marks the surface for alpha blending, as SDL_SetAlpha does.") alpha;
    int alpha;

    %feature("docstring", "A copy of the clip rectangle.") clip_rect;
    SDL_Rect clip_rect() { return $self->clip_rect; }

    %feature("docstring", "set_clip_rect(rect=None) -> bool: SDL_SetClipRect, which keeps the clip rectangle inside the surface; None clips to the whole surface. False when rect lies wholly outside, leaving an empty clip rectangle.") set_clip_rect;
    bool set_clip_rect(const SDL_Rect *rect = NULL) { return SDL_SetClipRect($self, rect) == SDL_TRUE; }

    %feature("docstring", "set_raw_clip_rect(x, y, w, h): store the clip rectangle as given, even outside the surface.") set_raw_clip_rect;
    void set_raw_clip_rect(short x, short y, unsigned short w, unsigned short h) {
      $self->clip_rect = SDL_Rect{x, y, w, h};
    }

    %feature("docstring", "tobytes() -> bytes: the whole pixel memory, pitch * height bytes, row padding included (for a surface over a buffer, up to where the buffer ends, at least to the last pixel).") tobytes;
    PyObject *tobytes() { return sdlsurface::memory_bytes($self); }

    %feature("docstring", "frombytes(data): overwrite the whole pixel memory with as many bytes as tobytes() returns (a bytes-like object, or a tuple or list of ints 0 to 255).") frombytes;
    void frombytes(const char *data, size_t size) { sdlsurface::write_memory($self, data, size); }

    %feature("docstring", "get_pixel(x, y) -> bytes: the pixel's bytes in address order.") get_pixel;
    PyObject *get_pixel(int x, int y) { return sdlsurface::pixel_bytes($self, x, y); }

    %feature("docstring", "set_pixel(x, y, data): write the pixel's bytes, in address order: a bytes-like object, or a tuple or list of ints 0 to 255, e.g. (1, 2, 3, 4).") set_pixel;
    void set_pixel(int x, int y, const char *data, size_t size) {
      sdlsurface::write_pixel($self, x, y, data, size);
    }

    %feature("docstring", "fill(data): write every pixel with the same bytes, in address order (a bytes-like object, or a tuple or list of ints 0 to 255, e.g. (1, 2, 3, 4)); row padding is left alone.") fill;
    void fill(const char *data, size_t size) { sdlsurface::fill($self, data, size); }

    %feature("docstring", "_copy() -> Surface: a new surface with a copy of the pixel memory, the channel masks, the clip rectangle and the alpha.") _copy;
    %newobject _copy;
    SDL_Surface *_copy() { return sdlsurface::copy_of($self); }
  }
};

%init %{
  /* The capsules the blend modules (lost_memory.h) and blendmix (held_surface.h) take. */
  if (sdlsurface::export_capsules(m, sdl_hold_surface) < 0) return NULL;
  /* The shared type table's teardown at interpreter exit drops every type's proxy data, our
     destructors with it, whichever module made the table. Objects freed after that (a surface
     held by a module-level function's globals, say) would leak with a warning. Keep the table
     to the end of the process, so every object of ours is freed with its destructor. */
  sdlsurface::keep_forever("swig_runtime_data" SWIG_RUNTIME_VERSION, SWIGPY_CAPSULE_ATTR_NAME);
  /* The runtime frees a pointer object as if it were never of a class derived in Python, which
     corrupts memory for instances of one: allow no such class. */
  SwigPyObject_type()->tp_flags &= ~Py_TPFLAGS_BASETYPE;
  if (guard_pointer_chains() < 0) return NULL;
  /* Made now, by the importing thread alone: the type of the pixel views. */
  if (!sdlsurface::pixel_view_type()) return NULL;
#ifdef Py_GIL_DISABLED
  /* The registry of records locks itself; everything else is made here or read only. */
  if (PyUnstable_Module_SetGIL(m, Py_MOD_GIL_NOT_USED) < 0) return NULL;
#endif
%}

// Surfaces over a caller's memory, and the exporter of a surface's pixels (module.h). The C++
// names carry no leading underscore (reserved there); Python keeps its own.
%newobject from_buffer;
%feature("kwargs") from_buffer;
%feature("compactdefaultargs") from_buffer;
%feature("docstring", "from_buffer(buffer, width=None, height=None, pitch=None) -> Surface

A 32-bit surface over the memory of a writable buffer, without a copy: blending into it
changes the buffer. The surface holds the buffer (and so the object that exports it) until it
is freed. Accepted: (height, width, 4) bytes or (height, width) 4-byte integers, rows in
increasing address order with any pitch up to 65535, pixels 4 bytes apart; or a contiguous
1-D buffer with width and height given (pitch defaults to 4 * width). Raises ValueError for a
read-only buffer or any other layout.") from_buffer;
namespace sdlsurface {
SDL_Surface *from_buffer(PyObject *buffer, PyObject *width = NULL, PyObject *height = NULL, PyObject *pitch = NULL);
}

%rename(_pixel_view) sdl_pixel_view;
PyObject *sdl_pixel_view(PyObject *surface);

%rename(_from_pygame) sdlsurface::from_pygame_buffer;
%newobject sdlsurface::from_pygame_buffer;
namespace sdlsurface {
SDL_Surface *from_pygame_buffer(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch, PyObject *probe, unsigned int rmask, unsigned int gmask, unsigned int bmask, unsigned int amask, bool display);
}

// The classes' Python methods, PixelView and from_pygame: _sdlsurface_python.py, installed
// beside this module.
%pythoncode %{
if __package__ or "." in __name__:
    from . import _sdlsurface_python
else:
    import _sdlsurface_python
_sdlsurface_python.install(globals())
del _sdlsurface_python
%}
