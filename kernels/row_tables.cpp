// The one list of row tables: the vector tables this build compiled that this CPU runs, best
// first, then the byte-serial loops.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "blend/blend_rules.h"
#include "kernels/row_table.h"
#if BLENDMIX_HIGHWAY
#include <hwy/highway.h>

#include "kernels/rows_simd.h"
#endif

namespace kernels {
namespace {

constexpr RowTable kReference = make_row_table<ReferenceRows, NoVectorOps>("reference");

}  // namespace

const RowTable &reference_table() { return kReference; }

std::vector<CompiledTable> compiled_tables() {
#if BLENDMIX_HIGHWAY
    return highway_tables();
#elif defined(__x86_64__) || defined(_M_X64)
    return {CompiledTable{"SSE2", &sse2_table()}};
#else
    return {};
#endif
}

const std::vector<const RowTable *> &row_tables() {
    static const std::vector<const RowTable *> tables = [] {
        std::vector<const RowTable *> out;
        // A pass may serve with another's table (Highway's lowest one with SSE2's): once each.
        for (const CompiledTable &c : compiled_tables())
            if (c.table && std::find(out.begin(), out.end(), c.table) == out.end())
                out.push_back(c.table);
        if (std::find(out.begin(), out.end(), &kReference) == out.end()) out.push_back(&kReference);
        return out;
    }();
    return tables;
}

bool portable_table(const RowTable &table) {
#if defined(__x86_64__) || defined(_M_X64)
    if (&table == &sse2_table()) return true;
#endif
    return &table == &kReference;
}

const char *highway_version() {
#if BLENDMIX_HIGHWAY
#define KERNELS_TEXT_OF(x) #x
#define KERNELS_VERSION_TEXT(a, b, c) KERNELS_TEXT_OF(a) "." KERNELS_TEXT_OF(b) "." KERNELS_TEXT_OF(c)
    return KERNELS_VERSION_TEXT(HWY_MAJOR, HWY_MINOR, HWY_PATCH);
#undef KERNELS_VERSION_TEXT
#undef KERNELS_TEXT_OF
#else
    return nullptr;
#endif
}

const RowTable &best_row_table() {
    static const RowTable &best = *row_tables().front();
    return best;
}

}  // namespace kernels
