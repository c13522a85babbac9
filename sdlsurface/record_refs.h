// What the companion module's capsule _sdlsurface._record_refs gives the blend modules: a
// reference to a surface record the companion made, held for the length of one call, so that
// another thread's destroy of its Surface frees nothing under the call (a free-threaded
// interpreter has no GIL to keep the two apart). Registered and taken as _lost_memory is.
#ifndef SDLSURFACE_RECORD_REFS_H
#define SDLSURFACE_RECORD_REFS_H

#include <SDL_video.h>

#include "sdlsurface/lost_memory.h"

#define SDLSURFACE_RECORD_REFS_ATTR "_record_refs"
#define SDLSURFACE_RECORD_REFS_CAPSULE SDLSURFACE_MODULE "." SDLSURFACE_RECORD_REFS_ATTR

namespace sdlsurface {

struct RecordRefs {
    // Adds a reference; false, adding none, for a surface the companion did not make. Runs
    // no Python code.
    bool (*retain)(SDL_Surface *surface);
    // Drops one; the last frees the record with its memory. Needs the GIL (an attached
    // thread): freeing memory over a buffer releases the buffer.
    void (*release)(SDL_Surface *surface);
};

}  // namespace sdlsurface

#endif
