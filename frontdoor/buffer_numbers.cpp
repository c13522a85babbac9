// The vectorised passes over whole arrays of numbers.
#include "buffer_numbers.h"

#include <type_traits>

#include "kernels/row_table.h"

namespace frontdoor {
namespace numbers {

// Range checks that vectorise, with only adds and ors of 64-bit lanes in the loop (x86-64's
// baseline has no 64-bit compare): a value v of an int32 column is out of range exactly when
// v + 2^31 (mod 2^64) has a bit at 32 or above; of a column of widths (0 to INT32_MAX), when
// v has a bit at 31 or above. The ors of a whole array show whether any value is, by one
// shift at the end. For a uint64 item (which may exceed INT64_MAX) the add would wrap: its
// bits alone, which must stay below 2^31.
template <class T>
uint64_t coordinate_bits(T v) {
    if constexpr (std::is_same<T, uint64_t>::value) return v;
    return uint64_t(int64_t(v)) + 0x80000000u;
}
template <class T>
constexpr int coordinate_shift() {
    return std::is_same<T, uint64_t>::value ? 31 : 32;
}
template <class T>
uint64_t extent_bits(T v) {
    return std::is_signed<T>::value ? uint64_t(int64_t(v)) : uint64_t(v);
}

// The ors of the values of K columns so far: columns 0 and 1 coordinates, 2 and 3 widths.
struct ColumnBits {
    uint64_t coordinates = 0, extents = 0;
    template <class T, int K, int J>
    void add(T v) {
        if (K == 4 && J >= 2)
            extents |= extent_bits(v);
        else
            coordinates |= coordinate_bits(v);
    }
    template <class T>
    bool fit() const {
        return (coordinates >> coordinate_shift<T>()) == 0 && (extents >> 31) == 0;
    }
};

// Rows of K integers of type T, back to back and aligned, narrowed to int32 in one tight pass
// (which the compiler vectorises), with the range of each column checked on the way: false if
// any value is out of range, the caller then finding it for the message.
template <class T, int K>
bool narrow_rows(const T *src, int32_t *out, size_t n) {
    ColumnBits bits;
    for (size_t i = 0; i < n; ++i, src += K, out += K) {
        bits.add<T, K, 0>(src[0]);
        bits.add<T, K, 1>(src[1]);
        if constexpr (K == 4) {
            bits.add<T, K, 2>(src[2]);
            bits.add<T, K, 3>(src[3]);
        }
        for (int j = 0; j < K; ++j) out[j] = int32_t(src[j]);
    }
    return bits.fit<T>();
}

// Whether every value of n rows of K 8-byte integers fits its column: one read-only pass.
template <class T, int K>
bool rows_fit(const T *src, size_t n) {
    ColumnBits bits;
    for (size_t i = 0; i < n; ++i, src += K) {
        bits.add<T, K, 0>(src[0]);
        bits.add<T, K, 1>(src[1]);
        if constexpr (K == 4) {
            bits.add<T, K, 2>(src[2]);
            bits.add<T, K, 3>(src[3]);
        }
    }
    return bits.fit<T>();
}
template <int K>
bool wide_rows_fit(const void *src, bool is_signed, size_t n) {
    // Positions are all coordinates: one pass of the row table's check over both columns.
    if constexpr (K == 2)
        return kernels::best_row_table().checks.int32s(static_cast<const uint64_t *>(src), 2 * n,
                                                       is_signed);
    return is_signed ? rows_fit<int64_t, K>(static_cast<const int64_t *>(src), n)
                     : rows_fit<uint64_t, K>(static_cast<const uint64_t *>(src), n);
}

bool colours_fit(const void *src, bool is_signed, size_t n) {
    return kernels::best_row_table().checks.colours(static_cast<const uint64_t *>(src), n,
                                                    is_signed);
}

// n colours of 1 or 2 bytes, back to back and aligned, as pixel values in one tight pass
// (which the compiler vectorises): a negative one for its 32 bits, as a negative int. No value
// of these widths lies outside kColourMin to kColourMax.
template <class T>
void widen_colours(const T *src, uint32_t *out, size_t n) {
    static_assert(sizeof(T) <= 2, "wider colours need the range check");
    for (size_t i = 0; i < n; ++i) out[i] = uint32_t(int32_t(src[i]));
}
void widen_colours_of(const void *src, const IntFormat &f, uint32_t *out, size_t n) {
    switch (f.size * (f.is_signed ? 1 : -1)) {
        case 1: return widen_colours(static_cast<const int8_t *>(src), out, n);
        case -1: return widen_colours(static_cast<const uint8_t *>(src), out, n);
        case 2: return widen_colours(static_cast<const int16_t *>(src), out, n);
        default: return widen_colours(static_cast<const uint16_t *>(src), out, n);
    }
}

template <int K>
bool narrow_rows_of(const void *src, const IntFormat &f, int32_t *out, size_t n) {
    switch (f.size * (f.is_signed ? 1 : -1)) {
        case 1: return narrow_rows<int8_t, K>(static_cast<const int8_t *>(src), out, n);
        case -1: return narrow_rows<uint8_t, K>(static_cast<const uint8_t *>(src), out, n);
        case 2: return narrow_rows<int16_t, K>(static_cast<const int16_t *>(src), out, n);
        case -2: return narrow_rows<uint16_t, K>(static_cast<const uint16_t *>(src), out, n);
        case 4: return narrow_rows<int32_t, K>(static_cast<const int32_t *>(src), out, n);
        case -4: return narrow_rows<uint32_t, K>(static_cast<const uint32_t *>(src), out, n);
        case 8: return narrow_rows<int64_t, K>(static_cast<const int64_t *>(src), out, n);
        default: return narrow_rows<uint64_t, K>(static_cast<const uint64_t *>(src), out, n);
    }
}

template bool narrow_rows_of<2>(const void *, const IntFormat &, int32_t *, size_t);
template bool narrow_rows_of<4>(const void *, const IntFormat &, int32_t *, size_t);
template bool wide_rows_fit<2>(const void *, bool, size_t);
template bool wide_rows_fit<4>(const void *, bool, size_t);

}  // namespace numbers
}  // namespace frontdoor
