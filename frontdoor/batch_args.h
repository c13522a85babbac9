// The many-item arguments of blits() and points(): positions, source areas and colours, from
// numpy arrays (read in place where their layout allows) or from Python sequences.
#ifndef FRONTDOOR_BATCH_ARGS_H
#define FRONTDOOR_BATCH_ARGS_H

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "arguments.h"
#include "engine/spans.h"
#include "exported_buffer.h"

namespace frontdoor {

// An allocator whose vectors leave new items uninitialised: a copy of many rows makes its room
// and then writes every item, and zeroing it first would cost as much again.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U> &) noexcept {}
    template <class U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... A>
    void construct(U *p, A &&...a) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};
template <class T>
using Storage = std::vector<T, UninitAllocator<T>>;

// N rows of k int32 values: an (N, k) array or buffer of integers (any width and byte order)
// or of floats (float32, float64; truncated toward zero as to_coordinate does), or any iterable
// of N positions (k = 2, as to_position takes them) or rectangles (k = 4, as to_rect). Values
// outside int32, NaN, infinities, and negative widths and heights of areas (columns 2 and 3)
// are refused with ValueError naming the row.
class IntRows {
public:
    IntRows(const Arg &arg, PyObject *object, int k);
    IntRows(const IntRows &) = delete;
    IntRows &operator=(const IntRows &) = delete;

    size_t size() const { return n_; }

    // The rows as the engine takes them (valid while this lives and keep_apart() is not called).
    engine::Rows rows() const { return engine::Rows{data_, n_, k_, step_, spread_}; }

    // Rows read in place from memory within [begin, end) (the destination's) are copied
    // first, so that a blend never changes what is still to be read.
    void keep_apart(const uint8_t *begin, const uint8_t *end);

private:
    void from_buffer(const Arg &arg);
    void from_sequence(const Arg &arg, PyObject *object);
    // Copies rows read in place into storage_.
    void take_copy();

    Arg arg_;
    Storage<int32_t> storage_;
    const int32_t *data_ = nullptr;  // storage_, or the caller's memory read in place
    size_t n_ = 0;
    int k_;
    ptrdiff_t step_ = 0, spread_ = 1;  // as engine::Rows (0: k_)
    size_t span_ = 0;                  // bytes from data_ that the rows read in place cover
    ExportedBuffer buffer_;
};

// One colour for every point, or one per point, each in the end a 32-bit value whose bits
// 8i..8i+7 meet pixel byte i. Accepted: an int, the pixel value itself (negative ones for their
// 32 bits); a sequence of 4 ints or a buffer of 4 bytes (bytes, bytearray, memoryview, a (4,)
// uint8 array, pygame.Color), (r, g, b, a) on a surface, bytes in address order on an array;
// a sequence of 3 ints, (r, g, b), on a surface only; an (N,) integer array of any width and
// byte order, pixel values as ints are (but a (4,) uint8 array is one colour's bytes, and
// bytes or bytearray of another length are refused); an (N, 4) or (N, 3) array of bytes; a
// sequence of N colours, each an int or a sequence or buffer of 4 (or 3) bytes. Colours of
// channels are placed by resolve(), once the destination's format is known.
class Colours {
public:
    Colours(const Arg &arg, PyObject *object);
    Colours(const Colours &) = delete;
    Colours &operator=(const Colours &) = delete;

    // 1 for one colour for all points.
    size_t size() const { return n_; }
    uint32_t operator[](size_t i) const { return list()[i]; }

    // The colours as the engine takes them (valid while this lives, after resolve()).
    engine::Colours list() const { return engine::Colours{data_, n_, step_}; }

    // As IntRows::keep_apart.
    void keep_apart(const uint8_t *begin, const uint8_t *end);

    // Places colours given as channels as a destination with these R, G, B, A masks wants
    // them (its map_rgb), or, with none (an array), keeps (r, g, b, a) as bytes in address
    // order and refuses (r, g, b) with ValueError. Ints and integer arrays stay as given.
    // `alpha_byte` (0 to 3) is where a format without an alpha mask gets a colour's alpha
    // (a pixel rule reads it there); 4: nowhere, as map_rgb() drops it.
    void resolve(const uint32_t *masks, unsigned alpha_byte = 4);

    // How a colour was given.
    enum Form : uint8_t { kPixel, kRgba, kRgb };

private:
    void from_buffer(const Arg &arg);
    void from_sequence(const Arg &arg, PyObject *object);
    // Copies colours read in place into storage_.
    void take_copy();

    Arg arg_;
    Storage<uint32_t> storage_;
    Storage<uint8_t> forms_;  // per colour, for a sequence of colours; else form_ for all
    const uint32_t *data_ = nullptr;
    size_t n_ = 0;
    ptrdiff_t step_ = 1;  // as engine::Colours: 2 for the low halves of 8-byte integers
    uint32_t single_ = 0;
    Form form_ = kPixel;
    ExportedBuffer buffer_;
};

}  // namespace frontdoor

#endif
