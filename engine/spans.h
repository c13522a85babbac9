// The many-item inputs of the batch engine as plain memory: rows of k int32 values (positions,
// areas, points) and 32-bit colours (one for all, or one per point).
#ifndef ENGINE_SPANS_H
#define ENGINE_SPANS_H

#include <cstddef>
#include <cstdint>

namespace engine {

// count rows of k values each, row i at data + i * k.
struct Rows {
    const int32_t *data = nullptr;
    size_t count = 0;
    int k = 2;
    size_t size() const { return count; }
    const int32_t *row(size_t i) const { return data + i * size_t(k); }
};

// count colours (count 1: one for every point), each a value whose bits 8i..8i+7 meet pixel
// byte i.
struct Colours {
    const uint32_t *data = nullptr;
    size_t count = 0;
    size_t size() const { return count; }
    uint32_t operator[](size_t i) const { return data[count == 1 ? 0 : i]; }
};

}  // namespace engine

#endif
