// The many-item inputs of the batch engine as plain memory: rows of k int32 values (positions,
// areas, points), 32-bit colours (one for all, or one per point) and the sprites' sources (one
// for all, or one per sprite).
#ifndef ENGINE_SPANS_H
#define ENGINE_SPANS_H

#include <cstddef>
#include <cstdint>

#include "blend/pixel_view.h"

namespace engine {

// count rows of k values each: value j of row i at data[i * step + j * spread]. Rows back to
// back have step k and spread 1; the caller's array of 64-bit integers, whose values it has
// checked to fit 32 bits, is read in place as the low halves: step 2k, spread 2.
struct Rows {
    Rows() = default;
    Rows(const int32_t *d, size_t n, int values, ptrdiff_t row_step = 0, ptrdiff_t value_step = 1)
        : data(d), count(n), k(values), step(row_step ? row_step : values), spread(value_step) {}

    const int32_t *data = nullptr;
    size_t count = 0;
    int k = 2;
    ptrdiff_t step = 2;
    ptrdiff_t spread = 1;
    size_t size() const { return count; }
    const int32_t *row(size_t i) const { return data + ptrdiff_t(i) * step; }
    int32_t at(size_t i, int j) const { return row(i)[j * spread]; }
};

// count colours (count 1: one for every point), each a value whose bits 8i..8i+7 meet pixel
// byte i; colour i at data[i * step] (the low halves of 64-bit integers: step 2).
struct Colours {
    const uint32_t *data = nullptr;
    size_t count = 0;
    ptrdiff_t step = 1;
    size_t size() const { return count; }
    uint32_t operator[](size_t i) const { return count == 1 ? data[0] : data[ptrdiff_t(i) * step]; }
};

// What blits() gives each sprite of its own: sprite i's factor factors[i] (null: the call's
// for all), its tint tints[i * tint_step] (null: none; a step of 0: one tint for all).
struct SpriteValues {
    const uint8_t *factors = nullptr;
    const uint32_t *tints = nullptr;
    ptrdiff_t tint_step = 1;
};

// The source of each sprite of blits(): one view for every sprite (what a view converts to),
// or sprite i's own, *each[i]. The views outlive the call that takes them.
struct Sources {
    Sources(const blend::PixelView &one) : one_(&one) {}  // NOLINT: the one-source form
    explicit Sources(const blend::PixelView *const *each) : each_(each) {}

    const blend::PixelView &operator[](size_t i) const { return each_ ? *each_[i] : *one_; }
    // Null for one source: then every sprite's is (*this)[0].
    const blend::PixelView *const *each() const { return each_; }

private:
    const blend::PixelView *one_ = nullptr;
    const blend::PixelView *const *each_ = nullptr;
};

}  // namespace engine

#endif
