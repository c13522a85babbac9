// The SSE2 row table (x86-64 only), over the kernels of rows_sse2.h.
#include "kernels/row_table.h"
#include "kernels/rows_sse2.h"

namespace kernels {
namespace {

constexpr RowTable kTable = make_row_table<sse2::Rows, sse2::Op, blend::kSse2Form>("SSE2");

}  // namespace

const RowTable &sse2_table() { return kTable; }

}  // namespace kernels
