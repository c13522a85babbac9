// What the companion module's capsule _sdlsurface._lost_memory gives the blend modules: for a
// surface it made over memory another library may free without notice (a pygame display
// surface's), why that memory can no longer be used, or null while it can. The blend modules
// take the capsule from the module once it is loaded and never import it themselves: a surface
// of theirs can only have come from it.
#ifndef SDLSURFACE_LOST_MEMORY_H
#define SDLSURFACE_LOST_MEMORY_H

#include <SDL_video.h>

#define SDLSURFACE_MODULE "_sdlsurface"
#define SDLSURFACE_LOST_MEMORY_ATTR "_lost_memory"
#define SDLSURFACE_LOST_MEMORY_CAPSULE SDLSURFACE_MODULE "." SDLSURFACE_LOST_MEMORY_ATTR

namespace sdlsurface {

// The capsule's pointer. Only a surface whose pixels SDL did not allocate (SDL_PREALLOC) can
// have lost them; any surface may be passed. Needs the GIL; may run Python code.
using LostMemory = const char *(*)(SDL_Surface *surface);

}  // namespace sdlsurface

#endif
