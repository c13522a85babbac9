// sdlsurface: real SDL 1.2 surfaces, rectangles, colours and coordinates as pointer objects of
// the SWIG runtime that the blend modules join. Surface, Rect, Uint32 and Sint16 objects carry
// `_p_SDL_Surface`, `_p_SDL_Rect`, `_p_Uint32` and `_p_Sint16` pointers under `this`, and free
// what they hold when they go (or at __swig_destroy__, after which every use is refused).
%module(docstring="Real SDL 1.2 surfaces, rectangles, colours and coordinates for _rectmix and _dotmix.") sdlsurface

%{
#include <SDL_video.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "buffers.h"
#include "held_surface.h"
#include "surface.h"
%}

%include "pointer_conversion.i"
%include "companion_args.i"
%include "pointer_chains.i"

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
%extend SDL_Rect {
%pythoncode %{
    def __iter__(self):
        return iter((self.x, self.y, self.w, self.h))

    def __repr__(self):
        try:
            return "Rect(%d, %d, %d, %d)" % tuple(self)
        except ValueError:
            return "<destroyed Rect>"

    def __eq__(self, other):
        if isinstance(other, Rect):
            return tuple(self) == tuple(other)
        return NotImplemented

    __hash__ = None

    def __reduce__(self):
        # A value: copies, deep copies and pickles are new, independent rectangles.
        return (Rect, tuple(self))
%}
}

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
%{
static unsigned int Uint32_value_get(Uint32 *self) { return *self; }
static void Uint32_value_set(Uint32 *self, unsigned int value) { *self = value; }
%}
%extend Uint32 {
%pythoncode %{
    def __repr__(self):
        try:
            return "Uint32(0x%08X)" % self.value
        except ValueError:
            return "<destroyed Uint32>"

    def __reduce__(self):
        return (Uint32, (self.value,))
%}
}

%feature("docstring", "A Sint16 value, such as a coordinate; `value` reads and writes it.") Sint16;
struct Sint16 {
  %extend {
    Sint16(short value = 0) { return new Sint16(value); }
    ~Sint16() { delete $self; }
    short value;
  }
};
%{
static short Sint16_value_get(Sint16 *self) { return *self; }
static void Sint16_value_set(Sint16 *self, short value) { *self = value; }
%}
%extend Sint16 {
%pythoncode %{
    def __repr__(self):
        try:
            return "Sint16(%d)" % self.value
        except ValueError:
            return "<destroyed Sint16>"

    def __reduce__(self):
        return (Sint16, (self.value,))
%}
}

%rename(Surface) SDL_Surface;
%feature("docstring", "A software SDL 1.2 surface, made by SDL and freed with this object.

Surface(width, height, pitch=0, depth=32): pitch 0 lays the rows out as SDL does; a positive
pitch places rows that many bytes apart (at least one whole row, at most 65535) in memory
of this module's own. depth 8, 16 or 24 makes surfaces that the blend modules refuse.") SDL_Surface;
%feature("compactdefaultargs") SDL_Surface;
%feature("kwargs") SDL_Surface::SDL_Surface;
%feature("compactdefaultargs") SDL_Surface::set_clip_rect;

%{
static PyObject *surface_bytes(SDL_Surface *s) {
  return PyBytes_FromStringAndSize(static_cast<const char *>(s->pixels),
                                   s->pixels ? Py_ssize_t(sdlsurface::memory_size(s)) : 0);
}

static Uint8 *pixel_at(SDL_Surface *s, int x, int y) {
  if (x < 0 || y < 0 || x >= s->w || y >= s->h)
    throw std::out_of_range("pixel position outside the surface");
  if (!s->pixels) throw std::invalid_argument("the surface has no pixel memory");
  return static_cast<Uint8 *>(s->pixels) + ptrdiff_t(y) * s->pitch + ptrdiff_t(x) * s->format->BytesPerPixel;
}
%}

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
    PyObject *tobytes() { return surface_bytes($self); }

    %feature("docstring", "frombytes(data): overwrite the whole pixel memory with as many bytes as tobytes() returns (a bytes-like object, or a tuple or list of ints 0 to 255).") frombytes;
    void frombytes(const char *data, size_t size) {
      const size_t need = sdlsurface::memory_size($self);
      if (size != need)
        throw std::invalid_argument("expected " + std::to_string(need) + " bytes (the pixel memory), got " + std::to_string(size));
      if (need) std::memcpy($self->pixels, data, need);
    }

    %feature("docstring", "get_pixel(x, y) -> bytes: the pixel's bytes in address order.") get_pixel;
    PyObject *get_pixel(int x, int y) {
      const Uint8 *p = pixel_at($self, x, y);
      return PyBytes_FromStringAndSize(reinterpret_cast<const char *>(p), $self->format->BytesPerPixel);
    }

    %feature("docstring", "set_pixel(x, y, data): write the pixel's bytes, in address order: a bytes-like object, or a tuple or list of ints 0 to 255, e.g. (1, 2, 3, 4).") set_pixel;
    void set_pixel(int x, int y, const char *data, size_t size) {
      Uint8 *p = pixel_at($self, x, y);
      if (size != $self->format->BytesPerPixel)
        throw std::invalid_argument("expected " + std::to_string($self->format->BytesPerPixel) + " bytes for one pixel, got " + std::to_string(size));
      std::memcpy(p, data, size);
    }

    %feature("docstring", "fill(data): write every pixel with the same bytes, in address order (a bytes-like object, or a tuple or list of ints 0 to 255, e.g. (1, 2, 3, 4)); row padding is left alone.") fill;
    void fill(const char *data, size_t size) {
      const int bpp = $self->format->BytesPerPixel;
      if (size != size_t(bpp))
        throw std::invalid_argument("expected " + std::to_string(bpp) + " bytes for one pixel, got " + std::to_string(size));
      for (int y = 0; y < $self->h; ++y)
        for (int x = 0; x < $self->w; ++x) std::memcpy(pixel_at($self, x, y), data, size);
    }

    %feature("docstring", "_copy() -> Surface: a new surface with a copy of the pixel memory, the clip rectangle and the alpha.") _copy;
    %newobject _copy;
    SDL_Surface *_copy() { return sdlsurface::copy_of($self); }
  }
};

%{
static int SDL_Surface_width_get(SDL_Surface *s) { return s->w; }
static int SDL_Surface_height_get(SDL_Surface *s) { return s->h; }
static int SDL_Surface_pitch_get(SDL_Surface *s) { return s->pitch; }
static int SDL_Surface_bytes_per_pixel_get(SDL_Surface *s) { return s->format->BytesPerPixel; }
static int SDL_Surface_alpha_get(SDL_Surface *s) { return s->format->alpha; }
static void SDL_Surface_alpha_set(SDL_Surface *s, int alpha) {
  if (alpha < 0 || alpha > 255) throw std::invalid_argument("alpha must lie between 0 and 255");
  SDL_SetAlpha(s, SDL_SRCALPHA, Uint8(alpha));
}
%}

%extend SDL_Surface {
%pythoncode %{
    def __repr__(self):
        try:
            return "Surface(%d, %d, pitch=%d)" % (self.width, self.height, self.pitch)
        except ValueError as e:
            return "<unusable Surface: %s>" % str(e).split(": ", 1)[-1]

    def view(self):
        """view() -> PixelView: a writable buffer over the pixels, (height, width, 4) bytes
        with strides (pitch, 4, 1), for numpy.asarray or memoryview; no copy. The view keeps
        the pixel memory alive, whatever happens to this object."""
        return _sdlsurface._pixel_view(self)

    def __copy__(self):
        """A new surface with a copy of the pixels (never a second object over the same
        ones), the clip rectangle and the alpha."""
        return _sdlsurface.Surface__copy(self)

    def __deepcopy__(self, memo):
        return _sdlsurface.Surface__copy(self)

    def __reduce__(self):
        raise TypeError("a Surface cannot be pickled; pickle its tobytes() with width, "
                        "height and pitch, or copy.copy() it for a new surface")
%}
}

%init %{
  /* The blend modules ask, through this capsule, whether a surface's memory is still there. */
  {
    PyObject *lost = PyCapsule_New(reinterpret_cast<void *>(sdl_lost_memory), "_sdlsurface._lost_memory", NULL);
    if (!lost || PyModule_AddObject(m, "_lost_memory", lost) < 0) {
      Py_XDECREF(lost);
      return NULL;
    }
  }
  /* blendmix holds Surfaces for its calls through this one. */
  {
    PyObject *held = PyCapsule_New(const_cast<sdlsurface::HeldSurfaceApi *>(&sdl_held_surface_api),
                                   SDLSURFACE_HELD_SURFACE_CAPSULE, NULL);
    if (!held || PyModule_AddObject(m, "_held_surface", held) < 0) {
      Py_XDECREF(held);
      return NULL;
    }
  }
  /* The shared type table's teardown at interpreter exit drops every type's proxy data, our
     destructors with it, whichever module made the table. Objects freed after that (a surface
     held by a module-level function's globals, say) would leak with a warning. Keep the table
     to the end of the process, so every object of ours is freed with its destructor. */
  {
    PyObject *runtime = PyImport_ImportModule("swig_runtime_data" SWIG_RUNTIME_VERSION);
    PyObject *table = runtime ? PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME) : NULL;
    Py_XDECREF(runtime);
    if (!table) PyErr_Clear();
    /* table's reference is kept on purpose: never released. */
  }
  /* The runtime frees a pointer object as if it were never of a class derived in Python, which
     corrupts memory for instances of one: allow no such class. */
  SwigPyObject_type()->tp_flags &= ~Py_TPFLAGS_BASETYPE;
  if (guard_pointer_chains() < 0) return NULL;
%}

// Surfaces over a caller's memory, and the exporter of a surface's pixels.
%{
static SDL_Surface *from_buffer(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch) {
  return sdlsurface::surface_from_buffer(buffer, width, height, pitch);
}

static SDL_Surface *_from_pygame(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch,
                                 PyObject *probe) {
  return sdlsurface::surface_from_buffer(buffer, width, height, pitch, probe, true);
}

static const char *const sdl_no_view_of_display =
    "Surface.view(): no view of a surface over pygame's display surface: pygame frees those "
    "pixels when the display changes, under any array over them; blend through the Surface "
    "instead";

static PyObject *_pixel_view(PyObject *surface) {
  void *p = 0;
  PyObject *keep = 0;
  if (!sdl_self(surface, &p, SWIGTYPE_p_SDL_Surface, 0, "Surface_view", &keep)) throw sdlsurface::python_error();
  SDL_Surface *s = static_cast<SDL_Surface *>(p);
  struct Release {
    PyObject *o;
    ~Release() { Py_XDECREF(o); }
  } release{keep};
  if (!sdl_surface_usable(s, "Surface_view")) throw sdlsurface::python_error();
  if (sdlsurface::watched(s)) throw std::invalid_argument(sdl_no_view_of_display);
  return sdlsurface::pixel_view(surface, s);
}

/* For the blend modules, through the capsule _sdlsurface._lost_memory: why a surface made here
   can no longer be used, or null. */
static const char *sdl_lost_memory(SDL_Surface *s) { return sdlsurface::lost_memory(s); }

/* For blendmix, through the capsule _sdlsurface._held_surface (held_surface.h): a Surface's
   record held for a call, refused as reading its bytes_per_pixel and then its view() would
   refuse it. */
static bool sdl_hold_surface(PyObject *surface, sdlsurface::HeldSurface *held) {
  void *p = 0;
  PyObject *keep = 0;
  if (!sdl_self(surface, &p, SWIGTYPE_p_SDL_Surface, 0, "Surface_bytes_per_pixel_get", &keep)) return false;
  SDL_Surface *s = static_cast<SDL_Surface *>(p);
  /* The pointer object stays ours until the record is retained: the check of a surface over
     pygame's memory runs Python code, which may drop every other reference to the Surface. */
  struct Release {
    PyObject *o;
    ~Release() { Py_XDECREF(o); }
  } release{keep};
  const bool owned = reinterpret_cast<SwigPyObject *>(keep)->own != 0;
  if (!sdl_surface_usable(s, "Surface_bytes_per_pixel_get")) return false;
  const int bytes = s->format ? s->format->BytesPerPixel : 0;
  if (bytes == 4 && sdlsurface::watched(s)) {
    PyErr_SetString(PyExc_ValueError, sdl_no_view_of_display);
    return false;
  }
  if (bytes == 4 && s->w > 0 && s->h > 0 && !s->pixels) {
    PyErr_SetString(PyExc_ValueError, "the surface has no pixel memory");
    return false;
  }
  held->record = sdlsurface::retain(s) ? s : nullptr;
  held->pixels = static_cast<unsigned char *>(s->pixels);
  held->width = s->w;
  held->height = s->h;
  held->pitch = s->pitch;
  held->bytes_per_pixel = bytes;
  held->clip_x = s->clip_rect.x;
  held->clip_y = s->clip_rect.y;
  held->clip_w = s->clip_rect.w;
  held->clip_h = s->clip_rect.h;
  held->alpha = s->format ? s->format->alpha : 0;
  held->masks[0] = s->format ? s->format->Rmask : 0;
  held->masks[1] = s->format ? s->format->Gmask : 0;
  held->masks[2] = s->format ? s->format->Bmask : 0;
  held->masks[3] = s->format ? s->format->Amask : 0;
  held->owned = owned && !sdlsurface::foreign(s);
  return true;
}

static void sdl_release_surface(void *record) { sdlsurface::destroy(static_cast<SDL_Surface *>(record)); }

static const sdlsurface::HeldSurfaceApi sdl_held_surface_api = {sdl_hold_surface, sdl_release_surface,
                                                                 sdlsurface::view_over_foreign};
%}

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
SDL_Surface *from_buffer(PyObject *buffer, PyObject *width = NULL, PyObject *height = NULL, PyObject *pitch = NULL);

PyObject *_pixel_view(PyObject *surface);

%newobject _from_pygame;
SDL_Surface *_from_pygame(PyObject *buffer, PyObject *width, PyObject *height, PyObject *pitch, PyObject *probe);

%pythoncode %{
PixelView = type(Surface(0, 0).view())


def from_pygame(surface):
    """from_pygame(surface) -> Surface: a surface over a 32-bit pygame-ce surface's pixels
    (subsurfaces included), with its clip rectangle. The pygame surface stays locked while
    the result lives: drop it before pygame blits from, onto or displays that surface. A
    surface over pygame's display surface, or a subsurface of it, is checked before each use:
    once pygame has replaced or freed the display (set_mode, display.quit, quit), every use
    raises ValueError."""
    import sys
    pygame = sys.modules.get("pygame")
    if pygame is None or not isinstance(surface, pygame.Surface):
        raise TypeError("from_pygame() argument 'surface' must be a pygame-ce Surface, not %s"
                        % type(surface).__name__)
    # pygame.Surface's own methods: a subclass cannot misreport the layout.
    S = pygame.Surface
    if S.get_bytesize(surface) != 4:
        raise ValueError("cannot make a surface over this buffer: the pygame surface has "
                         "%d-byte pixels, not 4; convert() or convert_alpha() it first"
                         % S.get_bytesize(surface))
    width, height = S.get_size(surface)
    pitch = S.get_pitch(surface)
    # pygame gives a subsurface's buffer a length of pitch * height counted from its first
    # pixel, which for one reaching its parent's last row runs past the parent's memory: take
    # the bytes up to its last pixel only.
    span = (height - 1) * pitch + 4 * width if width and height else 0
    pixels = memoryview(S.get_buffer(surface))[:span]
    root = S.get_abs_parent(surface)
    probe = None
    if root is pygame.display.get_surface():
        address = S.__dict__["_pixels_address"].__get__
        display = pygame.display

        def probe():
            return (address(surface), S.get_size(surface), S.get_pitch(surface), address(root),
                    S.get_size(root), S.get_pitch(root), display.get_surface() is root)
    result = _from_pygame(pixels, width, height, pitch, probe)
    result.set_clip_rect(Rect(*S.get_clip(surface)))
    return result
%}
