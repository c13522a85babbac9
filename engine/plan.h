// The rectangle blend core over pixel views (blend/pixel_view.h): the clip of a blit, keeping
// it inside both views, and the rows over what is left, through a table of row kernels
// (kernels/row_table.h). No allocation, no state; the caller picks the table once, e.g.
// best_row_table().
//
//     const kernels::RowTable &table = kernels::best_row_table();
//     engine::Geometry g{0, 0, src.width, src.height, x, y};   // all of src, landing at (x, y)
//     blend::Rect changed = engine::blit(table, blend::kAdd, src, g, dst, 0);
//
// or, to share one blit among threads by destination rows: plan_blit once, then blit_rows for
// row ranges that together cover [0, plan.h), after checking that no thread's rows write
// bytes that another's read or write (source_bytes, destination_bytes).
//
// All arithmetic is on 64-bit integers: with every input within +-2^59 (any int32 field, any
// view of real memory) no intermediate value overflows, and inputs taken from 16-bit fields
// give the results of 32-bit arithmetic on them.
#ifndef ENGINE_PLAN_H
#define ENGINE_PLAN_H

#include <algorithm>
#include <cstdint>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "kernels/row_table.h"

namespace engine {

// What a blit asks for: the source rectangle it reads (sx, sy, w, h) and the destination
// position (dx, dy) that the rectangle's top-left corner lands on.
struct Geometry {
    int64_t sx = 0, sy = 0, w = 0, h = 0;
    int64_t dx = 0, dy = 0;
};

// Clips g against clip, edges left, top, right, bottom in that order: the left and top edges
// move the destination position onto the edge and the source position by the same amount,
// the right and bottom edges shorten the size. Returns false at the first edge that removes
// the whole width or height (the positions already moved by a left or top step), else true;
// a width or height of 0 that no edge had to cut is no failure.
bool clip(const blend::Rect &clip, Geometry &g);

// A blit resolved: the source pixel read first, the destination pixel written first, and the
// size, w pixels by h rows. Every pixel lies inside both views and the destination's clip.
struct BlitPlan {
    int64_t sx = 0, sy = 0, dx = 0, dy = 0;
    int64_t w = 0, h = 0;  // both positive, or both 0 when nothing is drawn

    bool empty() const { return h <= 0; }
    // The destination rectangle the blit changes.
    blend::Rect changed() const { return blend::Rect{dx, dy, w, h}; }
};

// The clip of g against dst.clip, then the result kept inside both views (a source rectangle
// or a clip that reaches outside its view loses what lies outside). The source's clip is not
// read.
BlitPlan plan_blit(const blend::PixelView &src, const Geometry &g, const blend::PixelView &dst);

// Blends rows [r0, r1) of a planned blit (0 <= r0 <= r1 <= plan.h) through table's kernel for
// rule, top row first; alpha is read by add_alpha only. Running [0, a) then [a, plan.h) gives
// the bytes of one run over all rows.
void blit_rows(const kernels::RowTable &table, blend::Rule rule, const BlitPlan &plan,
               const blend::PixelView &src, const blend::PixelView &dst, blend::Operand op, int64_t r0,
               int64_t r1);

// plan_blit, then all its rows: returns the destination rectangle changed (its w and h 0 when
// nothing was drawn).
// Sprites scattered over a large destination miss the cache row by row, and no hardware
// prefetcher can guess where the next one lands: a loop of sprites fetches the rows of the next
// one while this one blends (the first and last byte of each of its first kPrefetchRows rows
// from r0 on, of rows [r0, r1)).
constexpr int64_t kPrefetchRows = 32;

inline void prefetch_rows(const BlitPlan &plan, const blend::PixelView &dst, int64_t r0,
                          int64_t r1) {
#if defined(__GNUC__) || defined(__clang__)
    const int64_t rows = std::min(r1 - r0, kPrefetchRows);
    const uint8_t *row = dst.pixels + (plan.dy + r0) * dst.pitch + 4 * plan.dx;
    for (int64_t r = 0; r < rows; ++r, row += dst.pitch) {
        __builtin_prefetch(row);
        __builtin_prefetch(row + 4 * plan.w - 1);
    }
#else
    (void)plan, (void)dst, (void)r0, (void)r1;
#endif
}

blend::Rect blit(const kernels::RowTable &table, blend::Rule rule, const blend::PixelView &src,
                 const Geometry &g, const blend::PixelView &dst, blend::Operand op);

// Addresses [begin, end) that hold every byte a blit reads or writes on one side.
struct ByteRange {
    uintptr_t begin = 0, end = 0;
    bool overlaps(const ByteRange &other) const { return begin < other.end && other.begin < end; }
};

// The bytes that rows [r0, r1) of a planned blit read in src, and those they write in dst (any
// pitch); empty for no rows. Row ranges may run at the same time only when the bytes each
// writes overlap neither the bytes another writes nor those another reads; otherwise the
// result depends on the order they run in, and top to bottom is the one that counts.
ByteRange source_bytes(const BlitPlan &plan, const blend::PixelView &src, int64_t r0, int64_t r1);
ByteRange destination_bytes(const BlitPlan &plan, const blend::PixelView &dst, int64_t r0,
                            int64_t r1);

}  // namespace engine

#endif
