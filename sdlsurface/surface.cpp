// Creation and release of the companion module's SDL surfaces.
#include "surface.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace sdlsurface {

namespace {

// Memory behind surfaces made with a chosen pitch or over a caller's buffer. SDL never frees
// memory it was given, so the surface's release gives it back here; the record's own pixels
// field may have been changed by its user since.
std::unordered_map<SDL_Surface *, Backing> &backings() {
    static auto *memory = new std::unordered_map<SDL_Surface *, Backing>;
    return *memory;
}

void free_memory(void *memory) { std::free(memory); }

struct Masks {
    Uint32 r, g, b, a;
};

// Channel masks in the machine's byte order; the blend modules never look at them.
Masks masks_for(int depth) {
    switch (depth) {
        case 32: return {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
        case 24: return {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
        case 16: return {0xF800u, 0x07E0u, 0x001Fu, 0};
        case 8: return {0, 0, 0, 0};
        default:
            throw std::invalid_argument("depth must be 8, 16, 24 or 32 bits, not " +
                                        std::to_string(depth));
    }
}

}  // namespace

SDL_Surface *create(int width, int height, int pitch, int depth) {
    const Masks m = masks_for(depth);
    if (width < 0 || height < 0)
        throw std::invalid_argument("width and height must not be negative");
    const long row_bytes = long(width) * (depth / 8);
    // SDL 1.2 keeps the pitch in 16 bits: a longer row would wrap it.
    if (row_bytes > 0xFFFF)
        throw std::invalid_argument("a row of " + std::to_string(width) + " pixels needs " +
                                    std::to_string(row_bytes) +
                                    " bytes, more than a 16-bit pitch holds (65535)");
    if (pitch == 0) {
        // SDL 1.2 refuses larger surfaces of its own; say so rather than report no memory.
        if (width > 16383 || height > 65535)
            throw std::invalid_argument("SDL 1.2 makes surfaces of at most 16383 x 65535 pixels, not " +
                                        std::to_string(width) + " x " + std::to_string(height) +
                                        "; give a pitch for a larger one");
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, m.r, m.g, m.b, m.a);
        if (!s) throw std::bad_alloc();
        return s;
    }
    if (pitch < row_bytes || pitch > 0xFFFF)
        throw std::invalid_argument("pitch must lie between " + std::to_string(row_bytes) +
                                    " (a whole row) and 65535 bytes, not " + std::to_string(pitch));
    const size_t bytes = size_t(pitch) * size_t(height);
    void *memory = std::calloc(bytes ? bytes : 1, 1);
    if (!memory) throw std::bad_alloc();
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(memory, width, height, depth, pitch, m.r, m.g, m.b, m.a);
    if (!s) {
        std::free(memory);
        throw std::bad_alloc();
    }
    try {
        backings()[s] = Backing{free_memory, memory, bytes};
    } catch (...) {
        SDL_FreeSurface(s);
        std::free(memory);
        throw;
    }
    return s;
}

SDL_Surface *create_over(void *pixels, int width, int height, int pitch, const Backing &backing) {
    const Masks m = masks_for(32);
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(pixels, width, height, 32, pitch, m.r, m.g, m.b, m.a);
    if (!s) throw std::bad_alloc();
    try {
        backings()[s] = backing;
    } catch (...) {
        SDL_FreeSurface(s);
        throw;
    }
    return s;
}

void destroy(SDL_Surface *surface) {
    auto &memory = backings();
    auto it = memory.find(surface);
    SDL_FreeSurface(surface);
    if (it != memory.end()) {
        const Backing backing = it->second;
        memory.erase(it);
        backing.release(backing.handle);
    }
}

size_t memory_size(const SDL_Surface *surface) {
    auto &memory = backings();
    auto it = memory.find(const_cast<SDL_Surface *>(surface));
    if (it != memory.end()) return it->second.span;
    return size_t(surface->pitch) * size_t(surface->h > 0 ? surface->h : 0);
}

}  // namespace sdlsurface
