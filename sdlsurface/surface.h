// Real SDL 1.2 surfaces for the blend modules: creation over SDL's memory, our own or a
// caller's, and the release of whatever each one holds.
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

// Memory that a surface was made over: `release(handle)` gives it back when the surface goes;
// `span` is the number of bytes from the first pixel that belong to it.
struct Backing {
    void (*release)(void *handle);
    void *handle;
    size_t span;
};

// A 32-bit surface of width x height pixels over `pixels`, rows `pitch` bytes apart, that
// hands `backing` back when destroyed. The caller has checked the layout. Throws
// std::bad_alloc when SDL cannot make the record; `backing` is then not released.
SDL_Surface *create_over(void *pixels, int width, int height, int pitch, const Backing &backing);

// Frees a surface made by create or create_over, with the memory it was given.
void destroy(SDL_Surface *surface);

// Bytes of pixel memory behind a surface: pitch times height, or for a surface over memory
// it was given, the span of that memory.
size_t memory_size(const SDL_Surface *surface);

}  // namespace sdlsurface

#endif
