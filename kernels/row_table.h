// Tables of row kernels: one table of every rule per instruction set compiled in (the
// byte-serial loops are one more), each rule through its vector form there or else through the
// byte loop, and the one list of them that the blitters, the kernel test, the fuzzer and the
// benchmark all choose from.
#ifndef KERNELS_ROW_TABLE_H
#define KERNELS_ROW_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "blend/blend_rules.h"
#include "kernels/rows_reference.h"
#include "kernels/wide_checks.h"

namespace kernels {

// Blends h rows of n bytes from s into d, top row first; row r starts at d + r * dpitch and
// s + r * spitch. op.factor is read by add_alpha only, op.alpha by pixel rules; op.kept, when
// 0 to 3, is a byte of every 4-byte pixel to leave as it is, rows then starting on pixels. The
// result is that of the kind's reference loop for any overlap (rows_reference.h).
using RowsFn = void (*)(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                        size_t h, blend::Operand op);

struct RowTable {
    const char *name;                // "reference", or the instruction set, e.g. "AVX2"
    RowsFn rows[blend::kRuleCount];  // indexed by blend::Rule
    WideChecks checks = kReferenceWideChecks;
};

// The reference loop's rows for Rule: every entry of the reference table, and a vector table's
// entry for a rule that instruction set has no vector form of.
template <class Rule>
struct ReferenceRows {
    static void run(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                    size_t h, blend::Operand op) {
        const Rule rule = blend::make_rule<Rule>(op);
        const unsigned keep = op.kept;
        if constexpr (blend::is_pixel_rule<Rule>) {
            pixel_rows(d, dpitch, s, spitch, n, h, [&](uint8_t *dr, const uint8_t *sr, size_t m) {
                row_reference_pixels(dr, sr, m, rule, keep);
            });
        } else {
            for (size_t r = 0; r < h; ++r, s += spitch, d += dpitch) {
                if (keep < 4)
                    row_reference_keep(d, s, n, rule, keep);
                else
                    row_reference(d, s, n, rule);
            }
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

// The row functions for each rule of the tuple Rules, in its order: RowsOrReference's (for a
// list of rules other than the one list, as the kernel test makes).
template <template <class> class Rows, template <class> class Op, class Rules, size_t... I>
constexpr std::array<RowsFn, sizeof...(I)> rows_for(std::index_sequence<I...>) {
    return {{&RowsOrReference<Rows, Op, std::tuple_element_t<I, Rules>>::run...}};
}

template <template <class> class Rows, template <class> class Op, class Rules>
constexpr std::array<RowsFn, std::tuple_size<Rules>::value> rows_for() {
    return rows_for<Rows, Op, Rules>(std::make_index_sequence<std::tuple_size<Rules>::value>());
}

// The row function of rule I, RowsOrReference's; a rule whose row declares a vector form
// `Form` that Op lacks stops the build here.
template <template <class> class Rows, template <class> class Op, unsigned Form, size_t I>
constexpr RowsFn rows_of() {
    using Rule = std::tuple_element_t<I, blend::RuleTypes>;
    static_assert(!(blend::kRules[I].forms & Form) || has_vector_op<Op, Rule>,
                  "a rule's row declares a vector form that this table's instruction set lacks");
    return &RowsOrReference<Rows, Op, Rule>::run;
}

template <template <class> class Rows, template <class> class Op, unsigned Form, size_t... I>
constexpr RowTable row_table_of(const char *name, std::index_sequence<I...>) {
    return RowTable{name, {rows_of<Rows, Op, Form, I>()...}};
}

// An instruction set's table: for each rule R of blend::RuleTypes, Rows<R>::run where Op<R> is
// a vector form of R, else the reference loop (ReferenceRows<R>::run). Form is the vector form
// the table is (blend::Forms): a rule whose row declares it must have it, and the build says
// so; a rule that declares none needs only its functor to be in every table.
template <template <class> class Rows, template <class> class Op, unsigned Form = blend::kNoForms>
constexpr RowTable make_row_table(const char *name) {
    return row_table_of<Rows, Op, Form>(name, std::make_index_sequence<blend::kRuleCount>());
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

// Whether a table is one of the portable ones, which every build has whatever its Highway:
// SSE2's (x86-64) and the byte-serial loops.
bool portable_table(const RowTable &table);

// The version of Highway this build's tables were compiled with ("1.0.3"), or null for a build
// without Highway.
const char *highway_version();

}  // namespace kernels

#endif
