// Highway's vector row tables, one per instruction set, each put together from the rows of the
// files of vector forms (rows_simd.h), and the list of those this CPU runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/rows_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

// This pass's table: its own (KERNELS_SIMD_OWN_TABLE), SSE2's or the byte loops'.
const RowTable *get_row_table() {
#if KERNELS_SIMD_OWN_TABLE
    static const RowTable table = [] {
        RowTable t{hwy::TargetName(HWY_TARGET), {}};
        byte_op_rows(t.rows);
        divide_op_rows(t.rows);
        pixel_op_rows(t.rows);
        mix_over_rows(t.rows);
        t.checks = wide_checks();
        return t;
    }();
    return &table;
#elif KERNELS_SIMD_SSE2_TABLE
    return &sse2_table();
#else
    return &reference_table();
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kernels {

HWY_EXPORT(get_row_table);

namespace {

// HWY_EXPORT's table: the entry that HWY_DYNAMIC_DISPATCH calls when the CPU supports target
// and no better one, at the index it computes from that (ChosenTarget::Update and GetIndex in
// hwy/targets.h). A table of one entry is a build of one target, which that entry is.
using GetRowTable = const RowTable *(*)();
constexpr size_t kDispatchEntries =
    sizeof HWY_DISPATCH_TABLE(get_row_table) / sizeof HWY_DISPATCH_TABLE(get_row_table)[0];
static_assert(kDispatchEntries == 1 || kDispatchEntries == HWY_MAX_DYNAMIC_TARGETS + 2,
              "HWY_EXPORT's table has one entry per target, the first and the fallback's added");

GetRowTable entry_for(int64_t target) {
    if constexpr (kDispatchEntries == 1) return HWY_DISPATCH_TABLE(get_row_table)[0];
    const int64_t chosen = (HWY_CHOSEN_TARGET_SHIFT(target) | HWY_CHOSEN_TARGET_MASK_SCALAR) &
                           HWY_CHOSEN_TARGET_MASK_TARGETS;
    return HWY_DISPATCH_TABLE(get_row_table)[hwy::Num0BitsBelowLS1Bit_Nonzero64(uint64_t(chosen))];
}

}  // namespace

// Each target's entry called directly: Highway's supported targets are read, and neither they
// nor its chosen target are set. Not HWY_DYNAMIC_DISPATCH for the best: Highway 1.0.3 records
// its chosen target before it adds the targets of a known SVE vector length (SVE2_128 and
// SVE_256), so on a 128-bit SVE2 CPU its dispatch runs SVE2 where SupportedTargets() has
// SVE2_128.
std::vector<CompiledTable> highway_tables() {
    std::vector<CompiledTable> out;
    const int64_t runnable = hwy::SupportedTargets();
    for (int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1) {
        const int64_t target = targets & -targets;
        const RowTable *table = runnable & target ? entry_for(target)() : nullptr;
        out.push_back(CompiledTable{hwy::TargetName(target), table});
    }
    return out;
}

}  // namespace kernels
#endif
