// What the companion module's capsule _sdlsurface._lost_memory gives the blend modules: for a
// surface it made over memory another library may free without notice (a pygame display
// surface's), why that memory can no longer be used, or null while it can. The companion also
// registers the capsule under its name in the interpreter's own dictionary
// (PyInterpreterState_GetDict), which Python code cannot reach, and the blend modules take it
// from there into their own state once: at import where the companion is loaded (_rectmix
// loads it), else at their first use after it is (no surface of the companion's can reach
// them before). Replacing the module's attribute, or dropping the module from sys.modules,
// turns no check of theirs off.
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
