// The opaque-source blends: the byte-serial definition, and the pass over the alpha bytes
// that the fast paths run after rows that kept them.
#include "engine/opaque_source.h"

#include <cstdint>

namespace engine {

bool reads_what_it_writes(const engine::BlitPlan &plan, const blend::PixelView &src,
                          const blend::PixelView &dst) {
    if (plan.empty()) return false;
    return engine::source_bytes(plan, src, 0, plan.h)
        .overlaps(engine::destination_bytes(plan, dst, 0, plan.h));
}

void opaque_reference(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &src,
                      const blend::PixelView &dst, blend::Operand op, unsigned opaque) {
    blend::visit_rule(rule, op, [&](auto f) {
        if constexpr (!blend::is_pixel_rule<decltype(f)>)
        for (int64_t r = 0; r < plan.h; ++r) {
            uint8_t *d = dst.pixels + (plan.dy + r) * dst.pitch + 4 * plan.dx;
            const uint8_t *s = src.pixels + (plan.sy + r) * src.pitch + 4 * plan.sx;
            for (int64_t i = 0; i < 4 * plan.w; ++i)
                f(d[i], unsigned(i & 3) == opaque ? uint8_t(255) : s[i]);
        }
    });
}

void blend_opaque_byte(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &dst,
                       blend::Operand op, unsigned opaque) {
    // The rule with a source byte of 255 as a table of the target byte; none to apply where it
    // is the identity (min, multiply_255).
    uint8_t table[256];
    bool identity = true;
    blend::visit_rule(rule, op, [&](auto f) {
        if constexpr (!blend::is_pixel_rule<decltype(f)>)
        for (unsigned v = 0; v < 256; ++v) {
            uint8_t d = uint8_t(v);
            f(d, uint8_t(255));
            table[v] = d;
            identity = identity && d == v;
        }
    });
    if (identity) return;
    for (int64_t r = 0; r < plan.h; ++r) {
        uint8_t *d = dst.pixels + (plan.dy + r) * dst.pitch + 4 * plan.dx + opaque;
        for (int64_t x = 0; x < plan.w; ++x) d[4 * x] = table[d[4 * x]];
    }
}

}  // namespace engine
