// The surfaces the blend modules can serve: 4-byte pixels in memory that is there to touch.
#ifndef BLEND_MODULES_SURFACE_CHECK_H
#define BLEND_MODULES_SURFACE_CHECK_H

#include <SDL_video.h>

#include <cstdint>

#include "sdlsurface/record_refs.h"

// Why a surface's pixels cannot be blended, or null when they can. A surface with no pixel
// (zero width or height) needs no pixel memory; otherwise each row must fit in its pitch, or
// the last row would run past the pitch * h bytes that back the surface.
inline const char *unusable_surface(const SDL_Surface *s) {
    if (!s->format) return "it has no pixel format";
    if (s->format->BytesPerPixel != 4) return "its pixels are not 4 bytes wide";
    if (s->w > 0 && s->h > 0) {
        if (!s->pixels) return "it has no pixel memory (lock it first)";
        if (s->pitch < 4 * static_cast<int64_t>(s->w))
            return "its pitch is less than 4 bytes per pixel";
    }
    return nullptr;
}

// Takes the companion module's capsules into this module's state, from where the companion
// registered them (sdlsurface/lost_memory.h), for good: at the import of module `module`, with
// `load` importing the companion first. Without `load`, a companion not loaded yet is left to
// the first use after it is. -1 with ImportError set if they cannot be had: the companion
// fails to import, or the module of its name is not it.
int take_companion_capsules(const char *module, bool load);

// The companion module's answer for a surface over memory it did not allocate
// (sdlsurface/lost_memory.h); null while the companion is not loaded.
const char *companion_lost_memory(SDL_Surface *s);

// The companion module's capsule _sdlsurface._record_refs, or null while it is not loaded.
// Used only without the GIL (blend_modules/held_records.h).
const sdlsurface::RecordRefs *companion_record_refs();

// Why a surface that the companion module made over memory another library may free without
// notice can no longer be used, or null. Only a surface whose pixels SDL did not allocate
// (SDL_PREALLOC) can be one; any other passes without a call.
inline const char *lost_memory(SDL_Surface *s) {
    return (s->flags & SDL_PREALLOC) ? companion_lost_memory(s) : nullptr;
}

#endif
