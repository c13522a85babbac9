// Real SDL 1.2 surfaces for the blend modules: creation over SDL's memory or our own, and the
// release of whatever each one holds.
#ifndef SDLSURFACE_SURFACE_H
#define SDLSURFACE_SURFACE_H

#include <SDL_video.h>

#include <cstddef>

namespace sdlsurface {

// A surface of width x height pixels of `depth` bits. pitch 0 lets SDL allocate and lay out
// the rows; a positive pitch places the rows that many bytes apart in memory of our own.
// Throws std::invalid_argument for a size or pitch SDL 1.2 cannot hold, std::bad_alloc when
// memory runs out.
SDL_Surface *create(int width, int height, int pitch, int depth);

// Frees a surface made by create, with the memory it was given.
void destroy(SDL_Surface *surface);

// Bytes of pixel memory behind a surface: pitch times height.
size_t memory_size(const SDL_Surface *surface);

}  // namespace sdlsurface

#endif
