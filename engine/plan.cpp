// The rectangle blend core: the clip, the plan that keeps a blit inside both views, and the
// rows over the plan.
#include "engine/plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace engine {

bool clip(const blend::Rect &c, Geometry &g) {
    int64_t d = c.x - g.dx;
    if (d > 0) {
        g.dx = c.x;
        g.sx += d;
        if (g.w <= d) return false;
        g.w -= d;
    }
    d = c.y - g.dy;
    if (d > 0) {
        g.dy = c.y;
        g.sy += d;
        if (g.h <= d) return false;
        g.h -= d;
    }
    d = (g.dx + g.w) - (c.x + c.w);
    if (d > 0) {
        if (g.w <= d) return false;
        g.w -= d;
    }
    d = (g.dy + g.h) - (c.y + c.h);
    if (d > 0) {
        if (g.h <= d) return false;
        g.h -= d;
    }
    return true;
}

namespace {

// Trims the span [pos, pos + size) to [0, limit), moving the paired position by the same amount.
void trim(int64_t &pos, int64_t &paired, int64_t &size, int64_t limit) {
    if (pos < 0) {
        paired -= pos;
        size += pos;
        pos = 0;
    }
    if (pos + size > limit) size = limit - pos;
}

}  // namespace

BlitPlan plan_blit(const blend::PixelView &src, const Geometry &requested,
                   const blend::PixelView &dst) {
    Geometry g = requested;
    if (!clip(dst.clip, g)) return BlitPlan{};
    // A view without pixels has nothing to read or write.
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return BlitPlan{};
    trim(g.sx, g.dx, g.w, src.width);
    trim(g.sy, g.dy, g.h, src.height);
    trim(g.dx, g.sx, g.w, dst.width);
    trim(g.dy, g.sy, g.h, dst.height);
    if (g.w <= 0 || g.h <= 0) return BlitPlan{};
    return BlitPlan{g.sx, g.sy, g.dx, g.dy, g.w, g.h};
}

void blit_rows(const kernels::RowTable &table, blend::Rule rule, const BlitPlan &plan,
               const blend::PixelView &src, const blend::PixelView &dst, blend::Operand op, int64_t r0,
               int64_t r1) {
    if (r1 <= r0 || plan.empty()) return;
    const uint8_t *s = src.pixels + (plan.sy + r0) * src.pitch + 4 * plan.sx;
    uint8_t *d = dst.pixels + (plan.dy + r0) * dst.pitch + 4 * plan.dx;
    table.rows[rule](d, dst.pitch, s, src.pitch, size_t(4 * plan.w), size_t(r1 - r0), op);
}

blend::Rect blit(const kernels::RowTable &table, blend::Rule rule, const blend::PixelView &src,
                 const Geometry &g, const blend::PixelView &dst, blend::Operand op) {
    const BlitPlan plan = plan_blit(src, g, dst);
    blit_rows(table, rule, plan, src, dst, op, 0, plan.h);
    return plan.changed();
}

namespace {

// Rows [r0, r1) of w pixels from (x, y) of a view.
ByteRange bytes_of(const blend::PixelView &view, int64_t x, int64_t y, int64_t w, int64_t r0,
                   int64_t r1) {
    if (r1 <= r0 || w <= 0) return ByteRange{};
    const uintptr_t first =
        reinterpret_cast<uintptr_t>(view.pixels + (y + r0) * view.pitch + 4 * x);
    const uintptr_t last =
        reinterpret_cast<uintptr_t>(view.pixels + (y + r1 - 1) * view.pitch + 4 * x);
    return ByteRange{std::min(first, last), std::max(first, last) + uintptr_t(4 * w)};
}

}  // namespace

ByteRange source_bytes(const BlitPlan &plan, const blend::PixelView &src, int64_t r0, int64_t r1) {
    return bytes_of(src, plan.sx, plan.sy, plan.w, r0, r1);
}

ByteRange destination_bytes(const BlitPlan &plan, const blend::PixelView &dst, int64_t r0,
                            int64_t r1) {
    return bytes_of(dst, plan.dx, plan.dy, plan.w, r0, r1);
}

}  // namespace engine
