// Range checks of arrays of 8-byte integers (numpy's default integers) that the front door reads
// in place as their low 32 bits, once every value is known to fit: the byte-serial forms here,
// each instruction set's in its row table (RowTable::checks).
#ifndef KERNELS_WIDE_CHECKS_H
#define KERNELS_WIDE_CHECKS_H

#include <cstddef>
#include <cstdint>

namespace kernels {

// Whether every one of n values fits. The values are int64 (is_signed) or uint64, passed as
// their bits.
using WideCheckFn = bool (*)(const uint64_t *values, size_t n, bool is_signed);

struct WideChecks {
    WideCheckFn int32s;   // every value an int32 (a coordinate)
    WideCheckFn colours;  // every value from -2^31 to 2^32 - 1 (a pixel value, or its int32)
};

namespace reference {

// Without a 64-bit compare (x86-64's baseline has none): an int64 v is an int32 exactly when
// v + 2^31 (mod 2^64) has no bit at 32 or above; a uint64 when v has none at 31 or above.
inline bool int32s_fit(const uint64_t *v, size_t n, bool is_signed) {
    uint64_t bits = 0;
    if (is_signed) {
        for (size_t i = 0; i < n; ++i) bits |= v[i] + 0x80000000u;
        return (bits >> 32) == 0;
    }
    for (size_t i = 0; i < n; ++i) bits |= v[i];
    return (bits >> 31) == 0;
}

// An int64 v is a colour exactly when u = v + 2^31 (mod 2^64) is below 3 * 2^31: no bit at 33
// or above, and not bits 32 and 31 both. A uint64 when it has no bit at 32 or above.
inline bool colours_fit(const uint64_t *v, size_t n, bool is_signed) {
    uint64_t any = 0, both = 0;
    if (is_signed) {
        for (size_t i = 0; i < n; ++i) {
            const uint64_t u = v[i] + 0x80000000u;
            any |= u;
            both |= u & (u << 1);
        }
        return (any >> 33) == 0 && ((both >> 32) & 1) == 0;
    }
    for (size_t i = 0; i < n; ++i) any |= v[i];
    return (any >> 32) == 0;
}

}  // namespace reference

inline constexpr WideChecks kReferenceWideChecks{&reference::int32s_fit, &reference::colours_fit};

}  // namespace kernels

#endif
