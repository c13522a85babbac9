// Tables of row kernels: one table of every rule per instruction set compiled in (the
// byte-serial loops are one more), each rule through its vector form there or else through the
// byte loop, and the one list of them that the blitters, the kernel test, the fuzzer and the
// benchmark all choose from.
#ifndef RECTMIX_ROW_TABLE_H
#define RECTMIX_ROW_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "blend/blend_rules.h"
#include "rectmix/rows_reference.h"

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
    const char *name;                // "reference", or the instruction set, e.g. "AVX2"
    RowsFn rows[blend::kRuleCount];  // indexed by blend::Rule
};

// The byte loop's rows for Rule: every entry of the reference table, and a vector table's entry
// for a rule that instruction set has no vector form of.
template <class Rule>
struct ReferenceRows {
    static void run(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                    size_t h, unsigned alpha) {
        const Rule rule = blend::make_rule<Rule>(alpha);
        const unsigned keep = kept_byte(alpha);
        for (size_t r = 0; r < h; ++r, s += spitch, d += dpitch) {
            if (keep < 4)
                row_reference_keep(d, s, n, rule, keep);
            else
                row_reference(d, s, n, rule);
        }
    }
};

// The primary template of an instruction set's vector ops (Op<Rule>, one specialisation per
// rule it has a vector form of) derives from this and from nothing else:
//
//     template <class Rule> struct Op : NoVectorForm {};
//     template <> struct Op<blend::Add> { ... };
struct NoVectorForm {};

// Whether Op has a vector form of Rule: a specialisation of its own, not the primary template.
template <template <class> class Op, class Rule>
constexpr bool has_vector_op = !std::is_base_of<NoVectorForm, Op<Rule>>::value;

// Ops with no vector form of any rule: make_row_table<ReferenceRows, NoVectorOps> is the byte
// loops' table.
template <class Rule>
struct NoVectorOps : NoVectorForm {};

// Rows<Rule> where Op has a vector form of Rule, else the byte loop's rows. Rows<Rule>::run is
// not instantiated for a rule without one, so Rows may assume Op<Rule> is a real op.
template <template <class> class Rows, template <class> class Op, class Rule>
using RowsOrReference =
    std::conditional_t<has_vector_op<Op, Rule>, Rows<Rule>, ReferenceRows<Rule>>;

// The row functions for each rule of the tuple Rules, in its order: RowsOrReference's.
template <template <class> class Rows, template <class> class Op, class Rules, size_t... I>
constexpr std::array<RowsFn, sizeof...(I)> rows_for(std::index_sequence<I...>) {
    return {{&RowsOrReference<Rows, Op, std::tuple_element_t<I, Rules>>::run...}};
}

template <template <class> class Rows, template <class> class Op, class Rules>
constexpr std::array<RowsFn, std::tuple_size<Rules>::value> rows_for() {
    return rows_for<Rows, Op, Rules>(std::make_index_sequence<std::tuple_size<Rules>::value>());
}

template <size_t... I>
constexpr RowTable row_table_of(const char *name, const std::array<RowsFn, blend::kRuleCount> &rows,
                                std::index_sequence<I...>) {
    return RowTable{name, {rows[I]...}};
}

// An instruction set's table: for each rule R of blend::RuleTypes, Rows<R>::run where Op<R> is
// a vector form of R, else the byte loop (ReferenceRows<R>::run). A new rule therefore needs
// only its byte functor to be in every table, and an Op to be fast in one.
template <template <class> class Rows, template <class> class Op>
constexpr RowTable make_row_table(const char *name) {
    return row_table_of(name, rows_for<Rows, Op, blend::RuleTypes>(),
                        std::make_index_sequence<blend::kRuleCount>());
}

// Every table this CPU runs, best first, the reference loops last; made at the first call.
const std::vector<const RowTable *> &row_tables();

// row_tables().front(), chosen once: what the blitters use. With Highway, the table of the best
// target that hwy::SupportedTargets() names, Highway's state left as it is.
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
