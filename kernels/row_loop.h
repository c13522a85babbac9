// The loop over rows that every vector table runs its row function in.
//
// Why it gives the byte-serial result: a row function loads each chunk of bytes whole (source
// and destination) before it stores it, and stores chunks in increasing address order, rows
// top to bottom. A source byte the serial loop would read before rewriting it is therefore read
// before too. The one difference is a source byte that the serial loop reads after rewriting
// it in the same chunk: that needs the source to start less than a chunk before the
// destination in the same row. Such rows go through the byte loop instead.
#ifndef KERNELS_ROW_LOOP_H
#define KERNELS_ROW_LOOP_H

#include <cstddef>
#include <cstdint>

#include "blend/blend_rules.h"
#include "kernels/row_table.h"
#include "kernels/rows_reference.h"

// Inlined into each table's row function, however large the kernels grow: the kernels are then
// called directly, not through the pointers rows_through takes, and are compiled for that
// table's instruction set.
#if defined(__GNUC__)
#define KERNELS_ROWS_INLINE inline __attribute__((always_inline))
#else
#define KERNELS_ROWS_INLINE inline
#endif

namespace kernels {

// Whether chunks of `chunk` bytes give a row its serial result (see above).
inline bool chunks_agree(const uint8_t *d, const uint8_t *s, size_t chunk) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s);
    return ahead == 0 || ahead >= chunk;
}

// A RowsFn (row_table.h) for Rule: its rows through row(d, s, n, rule), whose chunks are at
// most `chunk` bytes wide, or through the byte loop where chunks would differ; with a byte of
// every pixel kept, through row_keep(d, s, n, rule, byte), which blends the same chunks and
// then takes that byte from d.
template <class Rule, class Row, class RowKeep>
KERNELS_ROWS_INLINE void rows_through(Row row, RowKeep row_keep, size_t chunk, uint8_t *d,
                                      int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                                      size_t h, blend::Operand op) {
    const Rule rule = blend::make_rule<Rule>(op);
    if (h > 1 && dpitch == int64_t(n) && spitch == int64_t(n)) {
        // Rows back to back on both sides: the serial order is that of one long row.
        n *= h;
        h = 1;
    }
    const unsigned keep = op.kept;
    if (keep < 4) {
        for (size_t r = 0; r < h; ++r, d += dpitch, s += spitch) {
            if (chunks_agree(d, s, chunk))
                row_keep(d, s, n, rule, keep);
            else
                row_reference_keep(d, s, n, rule, keep);
        }
        return;
    }
    for (size_t r = 0; r < h; ++r, d += dpitch, s += spitch) {
        if (chunks_agree(d, s, chunk))
            row(d, s, n, rule);
        else
            row_reference(d, s, n, rule);
    }
}

}  // namespace kernels

#endif
