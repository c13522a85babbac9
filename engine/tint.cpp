// Tinted sources: the byte-serial loop where memory is shared, a tinted copy elsewhere.
#include "engine/tint.h"

#include <vector>

#include "engine/batch.h"
#include "engine/opaque_source.h"

namespace engine {

void run_tinted(blend::Rule rule, const BlitPlan &plan, const blend::PixelView &src,
                const blend::PixelView &dst, blend::Operand op, unsigned threads, unsigned opaque,
                uint32_t tint) {
    if (plan.empty()) return;
    const uint32_t t[4] = {tint & 0xFF, (tint >> 8) & 0xFF, (tint >> 16) & 0xFF, tint >> 24};
    const bool byte_rule = blend::kRules[rule].kind == blend::Kind::byte;
    if (byte_rule && reads_what_it_writes(plan, src, dst)) {
        blend::visit_rule(rule, op, [&](auto f) {
            if constexpr (!blend::is_pixel_rule<decltype(f)>)
                for (int64_t r = 0; r < plan.h; ++r) {
                    uint8_t *d = dst.pixels + (plan.dy + r) * dst.pitch + 4 * plan.dx;
                    const uint8_t *s = src.pixels + (plan.sy + r) * src.pitch + 4 * plan.sx;
                    for (int64_t i = 0; i < 4 * plan.w; ++i) {
                        const unsigned b = unsigned(i & 3);
                        if (b == op.kept) continue;
                        f(d[i], uint8_t(blend::mul255(b == opaque ? 255 : s[i], t[b])));
                    }
                }
        });
        return;
    }
    // The copy holds what the rule reads: an opaque byte as 255 tinted, and for a pixel rule
    // told the source is opaque, its alpha byte likewise, the rule then reading it as it is.
    unsigned fixed = byte_rule ? opaque : 4;
    if (!byte_rule && (op.flags & blend::kOpaqueSource)) {
        fixed = op.alpha;
        op.flags = uint8_t(op.flags & ~blend::kOpaqueSource);
    }
    std::vector<uint8_t> copy(size_t(4 * plan.w * plan.h));
    uint8_t *out = copy.data();
    for (int64_t r = 0; r < plan.h; ++r) {
        const uint8_t *s = src.pixels + (plan.sy + r) * src.pitch + 4 * plan.sx;
        for (int64_t i = 0; i < 4 * plan.w; ++i) {
            const unsigned b = unsigned(i & 3);
            *out++ = uint8_t(blend::mul255(b == fixed ? 255 : s[i], t[b]));
        }
    }
    BlitPlan from_copy = plan;
    from_copy.sx = from_copy.sy = 0;
    const blend::PixelView tinted{copy.data(), 4 * plan.w, plan.w, plan.h, blend::Rect{}};
    run(rule, from_copy, tinted, dst, op, threads, 4);
}

}  // namespace engine
