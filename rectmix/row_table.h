// Tables of row kernels: one table of the six rules per instruction set compiled in (the
// byte-serial loops are one more), and the one list of them that the blitters, the kernel
// test, the fuzzer and the benchmark all choose from.
#ifndef RECTMIX_ROW_TABLE_H
#define RECTMIX_ROW_TABLE_H

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "blend/blend_rules.h"

namespace rectmix {

// Blends h rows of n bytes from s into d, top row first; row r starts at d + r * dpitch and
// s + r * spitch. alpha is read by add_alpha only (its low 8 bits); its bits 8 to 10, when not
// 0, are one more than a byte of every 4-byte pixel to leave as it is (with_kept_byte), rows
// then starting on pixels. The result is that of the byte-serial loop for any overlap.
using RowsFn = void (*)(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                        size_t h, unsigned alpha);

// alpha with byte `byte` (0 to 3) of every pixel kept as it is; and back.
constexpr unsigned with_kept_byte(unsigned alpha, unsigned byte) {
    return (alpha & 0xFF) | ((byte + 1) << 8);
}
// The byte kept, or 4 for none.
constexpr unsigned kept_byte(unsigned alpha) {
    return ((alpha >> 8) & 7) == 0 ? 4 : ((alpha >> 8) & 7) - 1;
}

struct RowTable {
    const char *name;  // "reference", or the instruction set, e.g. "AVX2"
    RowsFn rows[blend::kRuleCount];  // indexed by blend::Rule
};

template <template <class> class Rows, size_t... I>
constexpr RowTable make_row_table(const char *name, std::index_sequence<I...>) {
    return RowTable{name, {&Rows<std::tuple_element_t<I, blend::RuleTypes>>::run...}};
}

// The table whose entry for each rule R is Rows<R>::run, in the order of blend::RuleTypes.
template <template <class> class Rows>
constexpr RowTable make_row_table(const char *name) {
    return make_row_table<Rows>(name, std::make_index_sequence<blend::kRuleCount>());
}

// Every table this CPU runs, best first, the reference loops last; made at the first call.
const std::vector<const RowTable *> &row_tables();

// row_tables().front(), chosen once: what the blitters use.
const RowTable &best_row_table();

// The byte-serial loops of rows_reference.h.
const RowTable &reference_table();

// A table compiled in, with the instruction set it was compiled for; table is null when this
// CPU cannot run it.
struct CompiledTable {
    const char *target;
    const RowTable *table;
};

// The vector tables compiled in, whether or not this CPU runs them, best first.
std::vector<CompiledTable> compiled_tables();

// The SSE2 table (rows_sse2.cpp, x86-64 only): the one below Highway's vector targets there,
// and the vector table of a build without Highway.
const RowTable &sse2_table();

}  // namespace rectmix

#endif
