// A byte rule's 65,536 results, one per (d, s) at d * 256 + s, made once from its functor: the
// vector forms that gather them are the functor by construction.
#ifndef KERNELS_PAIR_TABLE_H
#define KERNELS_PAIR_TABLE_H

#include <cstddef>
#include <cstdint>

namespace kernels {

// Three bytes past the last pair, so that a 32-bit load at any pair stays inside.
constexpr size_t kPairTableBytes = 65536 + 3;

template <class Rule>
struct PairTable {
    uint8_t bytes[kPairTableBytes] = {};
    PairTable() {
        const Rule rule{};
        for (unsigned d = 0; d < 256; ++d)
            for (unsigned s = 0; s < 256; ++s) {
                uint8_t b = uint8_t(d);
                rule(b, uint8_t(s));
                bytes[d * 256 + s] = b;
            }
    }
};

// Made at the first call (a function's static: one per program, thread-safe).
template <class Rule>
const uint8_t *pair_table() {
    static const PairTable<Rule> table;
    return table.bytes;
}

}  // namespace kernels

#endif
