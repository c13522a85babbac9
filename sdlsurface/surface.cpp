// Creation, references and release of the companion module's SDL surfaces.
#include "surface.h"

#include <Python.h>  // Py_GIL_DISABLED

#include "errors.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#ifdef Py_GIL_DISABLED
#include <mutex>
#endif

namespace sdlsurface {

namespace {

// Every surface made here, with its references and, for one made with a chosen pitch or over
// a caller's buffer, the memory behind it. SDL never frees memory it was given, so the last
// release gives it back here; the record's own pixels field may have been changed since.
struct Entry {
    int64_t refs;
    bool backed;
    Backing backing;
    const char *lost;  // once the memory is found gone, it stays gone
};

// The registry, cut by address into shards of their own lock without the GIL, so that threads
// blending their own surfaces do not queue for one lock (a blend of the SWIG modules holds
// each surface it reads for the call); with the GIL, one shard and no lock. A lock is held for
// a few instructions and never while Python code runs (a buffer's check or release): a C++
// lock then cannot stall the interpreter's stop-the-world pauses.
struct alignas(64) Shard {
#ifdef Py_GIL_DISABLED
    std::mutex mutex;
#endif
    std::unordered_map<SDL_Surface *, Entry> entries;
};

#ifdef Py_GIL_DISABLED
constexpr uintptr_t kShards = 64;
#else
constexpr uintptr_t kShards = 1;
#endif

Shard &shard_of(const SDL_Surface *s) {
    static auto *all = new Shard[kShards];
    // Records come from malloc, 16 bytes apart or more: the low bits tell nothing.
    return all[(reinterpret_cast<uintptr_t>(s) >> 6) % kShards];
}

// The entries of the shard of one surface, locked while this lives.
class Entries {
public:
    explicit Entries(const SDL_Surface *s) : shard_(shard_of(s)) {
#ifdef Py_GIL_DISABLED
        shard_.mutex.lock();
#endif
    }
    ~Entries() {
#ifdef Py_GIL_DISABLED
        shard_.mutex.unlock();
#endif
    }
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    std::unordered_map<SDL_Surface *, Entry> *operator->() { return &shard_.entries; }
    std::unordered_map<SDL_Surface *, Entry> &operator*() { return shard_.entries; }

private:
    Shard &shard_;
};

void free_memory(void *memory) { std::free(memory); }

// The module's own channel masks of a depth, in the machine's byte order.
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

[[noreturn]] void no_memory_for(int width, int height, uint64_t bytes) {
    throw no_memory("no memory for a surface of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels (" + std::to_string(bytes) + " bytes)");
}

void enter(SDL_Surface *s, bool backed, const Backing &backing) {
    Entries all(s);
    (*all)[s] = Entry{1, backed, backing, nullptr};
}

}  // namespace

SDL_Surface *create(int width, int height, int pitch, int depth, const Masks *masks) {
    Masks m = masks_for(depth);  // which also refuses other depths
    if (masks) m = *masks;
    if (width < 0 || height < 0)
        throw std::invalid_argument("width and height must not be negative");
    const int64_t row_bytes = int64_t(width) * (depth / 8);
    // SDL 1.2 keeps the pitch in 16 bits: a longer row would wrap it.
    if (row_bytes > 0xFFFF)
        throw std::invalid_argument("a row of " + std::to_string(width) + " pixels needs " +
                                    std::to_string(row_bytes) +
                                    " bytes, more than a 16-bit pitch holds (65535)");
    if (pitch < 0 || (pitch > 0 && (pitch < row_bytes || pitch > 0xFFFF)))
        throw std::invalid_argument("pitch must lie between " + std::to_string(row_bytes) +
                                    " (a whole row) and 65535 bytes, not " + std::to_string(pitch));
    const int64_t sdl_pitch = (row_bytes + 3) & ~int64_t(3);
    if (pitch == 0) {
        // SDL makes surfaces below 16384 x 65536 pixels whose size fits in an int; larger ones
        // get SDL's layout in memory of our own.
        if (width < 16384 && height < 65536 && sdl_pitch * height <= INT_MAX) {
            SDL_Surface *s =
                SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, depth, m.r, m.g, m.b, m.a);
            if (!s) no_memory_for(width, height, uint64_t(sdl_pitch) * uint64_t(height));
            try {
                enter(s, false, Backing{});
            } catch (...) {
                SDL_FreeSurface(s);
                throw;
            }
            return s;
        }
        pitch = int(sdl_pitch);
    }
    const uint64_t bytes = uint64_t(pitch) * uint64_t(height);
    if (bytes > uint64_t(PTRDIFF_MAX)) no_memory_for(width, height, bytes);
    void *memory = std::calloc(bytes ? size_t(bytes) : 1, 1);
    if (!memory) no_memory_for(width, height, bytes);
    SDL_Surface *s =
        SDL_CreateRGBSurfaceFrom(memory, width, height, depth, pitch, m.r, m.g, m.b, m.a);
    if (!s) {
        std::free(memory);
        no_memory_for(width, height, bytes);
    }
    try {
        enter(s, true, Backing{free_memory, memory, size_t(bytes)});
    } catch (...) {
        SDL_FreeSurface(s);
        std::free(memory);
        throw;
    }
    return s;
}

SDL_Surface *create_over(void *pixels, int width, int height, int pitch, const Masks *masks,
                         const Backing &backing) {
    const Masks m = masks ? *masks : masks_for(32);
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(pixels, width, height, 32, pitch, m.r, m.g, m.b, m.a);
    if (!s) throw std::bad_alloc();
    try {
        enter(s, true, backing);
    } catch (...) {
        SDL_FreeSurface(s);
        throw;
    }
    return s;
}

SDL_Surface *copy_of(const SDL_Surface *surface) {
    if (const char *why = lost_memory(const_cast<SDL_Surface *>(surface)))
        throw std::invalid_argument(why);
    if (!surface->format) throw std::invalid_argument("the surface has no pixel format");
    const SDL_PixelFormat &f = *surface->format;
    const Masks m{f.Rmask, f.Gmask, f.Bmask, f.Amask};
    SDL_Surface *s = create(surface->w, surface->h, surface->pitch, f.BitsPerPixel, &m);
    const size_t have = surface->pixels ? memory_size(surface) : 0;
    const size_t room = memory_size(s);
    if (have && room) std::memcpy(s->pixels, surface->pixels, have < room ? have : room);
    s->clip_rect = surface->clip_rect;
    s->format->alpha = surface->format->alpha;
    s->flags = (s->flags & ~Uint32(SDL_SRCALPHA)) | (surface->flags & SDL_SRCALPHA);
    return s;
}

bool retain(SDL_Surface *surface) {
    Entries all(surface);
    auto it = all->find(surface);
    if (it == all->end()) return false;
    ++it->second.refs;
    return true;
}

void destroy(SDL_Surface *surface) {
    Entry entry{};
    {
        Entries all(surface);
        auto it = all->find(surface);
        if (it == all->end()) {
            entry.backed = false;
        } else {
            if (--it->second.refs > 0) return;
            entry = it->second;
            all->erase(it);
        }
    }
    SDL_FreeSurface(surface);
    if (entry.backed) entry.backing.release(entry.backing.handle);
}

size_t memory_size(const SDL_Surface *surface) {
    {
        Entries all(surface);
        auto it = all->find(const_cast<SDL_Surface *>(surface));
        if (it != all->end() && it->second.backed) return it->second.backing.span;
    }
    return size_t(surface->pitch) * size_t(surface->h > 0 ? surface->h : 0);
}

const char *lost_memory(SDL_Surface *surface) {
    Backing backing;
    const char *lost;
    {
        Entries all(surface);
        auto it = all->find(surface);
        if (it == all->end() || !it->second.backed || !it->second.backing.check) return nullptr;
        backing = it->second.backing;
        lost = it->second.lost;
    }
    // The check runs Python code, which may free this very surface: nothing of the registry is
    // held across it.
    if (!lost) {
        lost = backing.check(backing.handle);
        if (!lost) return nullptr;
        Entries all(surface);
        auto it = all->find(surface);
        if (it != all->end() && !it->second.lost) it->second.lost = lost;
    }
    surface->pixels = nullptr;
    return lost;
}

bool no_view(const SDL_Surface *surface) {
    Entries all(surface);
    auto it = all->find(const_cast<SDL_Surface *>(surface));
    return it != all->end() && it->second.backed && it->second.backing.no_view;
}

bool foreign(const SDL_Surface *surface) {
    Entries all(surface);
    auto it = all->find(const_cast<SDL_Surface *>(surface));
    return it != all->end() && it->second.backed && it->second.backing.foreign;
}

}  // namespace sdlsurface
