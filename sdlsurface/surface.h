// Real SDL 1.2 surfaces for the blend modules: creation over SDL's memory, our own or a
// caller's, the references that keep one alive, and the release of whatever each one holds.
#ifndef SDLSURFACE_SURFACE_H
#define SDLSURFACE_SURFACE_H

#include <SDL_video.h>

#include <cstddef>
#include <cstdint>

namespace sdlsurface {

// The R, G, B and A masks of a pixel format, in the machine's byte order.
struct Masks {
    Uint32 r, g, b, a;
};

// A surface of width x height pixels of `depth` bits. pitch 0 lays the rows out as SDL does
// (each row rounded up to 4 bytes); a positive pitch places the rows that many bytes apart.
// `masks`, if given, are the format's; else the module's own for the depth. Throws
// std::invalid_argument for a size or pitch SDL 1.2 cannot hold, std::bad_alloc when memory
// runs out.
SDL_Surface *create(int width, int height, int pitch, int depth, const Masks *masks = nullptr);

// Memory that a surface was made over: `release(handle)` gives it back when the surface goes;
// `span` is the number of bytes from the first pixel that belong to it. `check(handle)`, if
// set, says whether that memory is still there (null when it is) before each use.
struct Backing {
    void (*release)(void *handle);
    void *handle;
    size_t span;
    const char *(*check)(void *handle) = nullptr;
    // Memory of another library's object, which its code may free even while the surface
    // holds it (a pygame surface's: Surface.__init__, set_mode): never used without the GIL.
    bool foreign = false;
    // Memory freed so often under any array over it that no view of it is given (pygame's
    // display, at every display change): its surface is used only through checked calls.
    bool no_view = false;
};

// A 32-bit surface of width x height pixels over `pixels`, rows `pitch` bytes apart, with
// `masks` (or the module's own) as its format's, that hands `backing` back when destroyed. The
// caller has checked the layout. Throws std::bad_alloc when SDL cannot make the record;
// `backing` is then not released.
SDL_Surface *create_over(void *pixels, int width, int height, int pitch, const Masks *masks,
                         const Backing &backing);

// A new surface of the same size, depth, masks, pitch, clip rectangle and alpha as `surface`,
// with a copy of its pixel memory.
SDL_Surface *copy_of(const SDL_Surface *surface);

// References to a surface made here: create and create_over give the first; each retain adds
// one (false, adding none, for a surface not made here), each destroy drops one, and the last
// frees the record with the memory it was given.
bool retain(SDL_Surface *surface);
void destroy(SDL_Surface *surface);

// Bytes of pixel memory behind a surface: pitch times height, or for a surface over memory
// it was given, the span of that memory.
size_t memory_size(const SDL_Surface *surface);

// Why the memory a surface was made over can no longer be used (null while it can). A
// surface found so has its pixels cleared, so that no module reads or writes them again.
const char *lost_memory(SDL_Surface *surface);

// Whether a surface's memory is given no view (Backing::no_view).
bool no_view(const SDL_Surface *surface);

// Whether the memory under a surface is another library's, which it may free at any moment
// that Python code runs (Backing::foreign).
bool foreign(const SDL_Surface *surface);

}  // namespace sdlsurface

#endif
