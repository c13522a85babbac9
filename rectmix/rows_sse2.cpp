// The SSE2 row table (x86-64 only), over the kernels of rows_sse2.h.
#include <cstddef>
#include <cstdint>

#include "rectmix/row_loop.h"
#include "rectmix/row_table.h"
#include "rectmix/rows_sse2.h"

namespace rectmix {
namespace {

template <class Rule>
struct Rows {
    static void run(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                    size_t h, unsigned alpha) {
        rows_through<Rule>(&sse2::row<Rule>, &sse2::row_keep<Rule>, sse2::kChunk, d, dpitch, s,
                           spitch, n, h, alpha);
    }
};

constexpr RowTable kTable = make_row_table<Rows>("SSE2");

}  // namespace

const RowTable &sse2_table() { return kTable; }

}  // namespace rectmix
