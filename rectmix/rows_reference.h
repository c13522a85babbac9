// The byte-serial row loop: the reference every faster row kernel is checked against.
#ifndef RECTMIX_ROWS_REFERENCE_H
#define RECTMIX_ROWS_REFERENCE_H

#include <cstddef>
#include <cstdint>

namespace rectmix {

// Bytes in increasing address order, each read as it stands at that moment: when d and s
// overlap, a byte already rewritten enters the computation with its new value.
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

}  // namespace rectmix

#endif
