// The _dotmix extension module: the five pixel blend operations.
// SDL_Surface, Uint32 and Sint16 stay opaque: the colour and the coordinates arrive as
// Uint32 * and Sint16 * pointer objects, made like the surface by any other module of the
// same SWIG runtime, and the wrapper passes on the values they address. Declaring either
// type as a typedef would turn them into plain integers and change their type names.
// blend_args.i sets how every wrapper takes its arguments: a wrong count is reported by
// bindings::parse_positional (vector_call.h), which stands in for SWIG's SWIG_Python_UnpackTuple,
// and pointers convert through pointer_conversion.i.
%module _dotmix

%{
#include "blend_modules/dotmix.h"
%}

%include "blend_args.i"

// The companion's capsules, taken at import where it is loaded (surface_check.h). _dotmix does
// not load it: imported alone, it loads no other module.
%init %{
  if (take_companion_capsules(SWIG_name, false) < 0) {
    Py_DECREF(m);
    return NULL;
  }
%}

%apply SDL_Surface *PIXELS { SDL_Surface *surface };
%apply SWIGTYPE VALUE { Uint32 colour, Sint16 x, Sint16 y };

void dotmix_add(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_subtract(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_multiply(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_min(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
void dotmix_max(SDL_Surface *surface, Uint32 colour, Sint16 x, Sint16 y);
