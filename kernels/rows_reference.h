// The reference row loops, one per kind of rule: the definition every faster row kernel is
// checked against.
#ifndef KERNELS_ROWS_REFERENCE_H
#define KERNELS_ROWS_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kernels {

// Byte rules: bytes in increasing address order, each read as it stands at that moment: when
// d and s overlap, a byte already rewritten enters the computation with its new value.
template <class Rule>
inline void row_reference(uint8_t *d, const uint8_t *s, size_t n, Rule rule) {
    for (size_t k = 0; k < n; ++k) rule(d[k], s[k]);
}

// The same, leaving byte `keep` (0 to 3) of every 4-byte pixel as it is; d starts a pixel.
template <class Rule>
inline void row_reference_keep(uint8_t *d, const uint8_t *s, size_t n, Rule rule, unsigned keep) {
    for (size_t k = 0; k < n; ++k)
        if ((k & 3) != keep) rule(d[k], s[k]);
}

// Pixel rules: pixels in increasing address order, each from a source that shares no byte
// with d (pixel_rows sees to that); byte `keep` (0 to 3; 4: none) of each left as it was.
template <class Rule>
inline void row_reference_pixels(uint8_t *d, const uint8_t *s, size_t n, Rule rule,
                                 unsigned keep) {
    for (size_t k = 0; k + 4 <= n; k += 4) {
        if (keep < 4) {
            const uint8_t kept = d[k + keep];
            rule(d + k, s + k);
            d[k + keep] = kept;
        } else {
            rule(d + k, s + k);
        }
    }
}

// The source rows a pixel rule reads for h rows of n bytes: s itself, or, where source and
// destination share memory, a copy of its rows in `copy` (spitch becomes n), so that the
// result is that of a blend from a copy of the source (what a user expects, and what a blit
// of a surface onto itself gives).
inline const uint8_t *pixel_source(const uint8_t *d, int64_t dpitch, const uint8_t *s,
                                   int64_t &spitch, size_t n, size_t h,
                                   std::vector<uint8_t> &copy) {
    if (n == 0 || h == 0) return s;
    const uint8_t *d_end = d + int64_t(h - 1) * dpitch + int64_t(n);
    const uint8_t *s_end = s + int64_t(h - 1) * spitch + int64_t(n);
    if (!(d < s_end && s < d_end)) return s;
    copy.resize(n * h);
    for (size_t r = 0; r < h; ++r) std::memcpy(copy.data() + r * n, s + int64_t(r) * spitch, n);
    spitch = int64_t(n);
    return copy.data();
}

// h rows of n bytes through row(d, s, n) for a pixel rule, from pixel_source's rows.
template <class Row>
inline void pixel_rows(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                       size_t h, Row row) {
    std::vector<uint8_t> copy;
    s = pixel_source(d, dpitch, s, spitch, n, h, copy);
    for (size_t r = 0; r < h; ++r, d += dpitch, s += spitch) row(d, s, n);
}

}  // namespace kernels

#endif
