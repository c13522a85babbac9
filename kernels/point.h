// The pixel blend core over pixel views (blend/pixel_view.h): one 32-bit colour into the one
// pixel at (x, y), in place, for every rule of either kind. Header only: a call is a point
// test and the rule on four bytes. The one point path: _dotmix's functions and blendmix's
// points() both blend through PointOp.
//
//     bool hit = kernels::blend_point(view, 0x28141E0A, x, y, blend::Add{});
//
// or, for many points of one rule, the function chosen once:
//
//     const kernels::PointFn add = kernels::point_function(blend::kAdd);
//     for (...) add(view, colour, x, y, blend::Operand{});
#ifndef KERNELS_POINT_H
#define KERNELS_POINT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "kernels/row_table.h"
#include "kernels/rows_reference.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "kernels/rows_sse2.h"
#endif

namespace kernels {

// The pixels a point may land on: those of v's clip rectangle that lie in v itself (a clip
// rectangle that reaches past the view never leads to a write outside it), as one range per
// axis, so that a point takes one unsigned compare per axis. Made once for a run of points.
struct PointClip {
    uint8_t *pixels;
    int64_t pitch, x0, y0;
    uint64_t w, h;

    explicit PointClip(const blend::PixelView &v) : pixels(v.pixels), pitch(v.pitch) {
        const blend::Rect &c = v.clip;
        x0 = std::max<int64_t>(c.x, 0);
        y0 = std::max<int64_t>(c.y, 0);
        const int64_t x1 = std::min<int64_t>(c.x + c.w, v.width);
        const int64_t y1 = std::min<int64_t>(c.y + c.h, v.height);
        w = x1 > x0 ? uint64_t(x1 - x0) : 0;
        h = y1 > y0 ? uint64_t(y1 - y0) : 0;
    }

    // The address of pixel (x, y), or null outside. x - x0 is taken modulo 2^64: a point left
    // of x0 comes out above any width.
    uint8_t *at(int64_t x, int64_t y) const {
        if (uint64_t(x) - uint64_t(x0) >= w || uint64_t(y) - uint64_t(y0) >= h) return nullptr;
        return pixels + y * pitch + 4 * x;
    }
};

// The address of pixel (x, y), or null when it lies outside v's clip rectangle or outside v.
inline uint8_t *pixel_in_clip(const blend::PixelView &v, int64_t x, int64_t y) {
    return PointClip(v).at(x, y);
}

// A rule on the four bytes of one pixel, pixel byte i (in address order) with bits 8i..8i+7 of
// colour whatever the machine's byte order, byte `keep` (0 to 3; 4: none) left as it is: the
// kind's reference row over one pixel.
template <class Rule>
inline void blend_pixel(uint8_t *p, uint32_t colour, Rule rule, unsigned keep) {
    const uint8_t c[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                          uint8_t(colour >> 24)};
    if constexpr (blend::is_pixel_rule<Rule>)
        kernels::row_reference_pixels(p, c, 4, rule, keep);
    else if (keep < 4)
        kernels::row_reference_keep(p, c, 4, rule, keep);
    else
        kernels::row_reference(p, c, 4, rule);
}

// blend_pixel with `keep` fixed for a loop of points (Keep false: none kept); a byte rule with
// nothing kept goes through its SSE2 form on x86-64 (the pixel in the low 32 bits of a register:
// one load, the rule's few instructions, one store). A pixel rule's point is its functor's.
template <class Rule, bool Keep, class = void>
struct PointOp {
    Rule rule;
    unsigned keep;
    void operator()(uint8_t *p, uint32_t colour) const {
        blend_pixel(p, colour, rule, Keep ? keep : 4);
    }
};

#if defined(__x86_64__) || defined(_M_X64)
template <class Rule>
struct PointOp<Rule, false,
               std::enable_if_t<kernels::has_vector_op<kernels::sse2::Op, Rule> &&
                                !blend::is_pixel_rule<Rule>>> {
    kernels::sse2::Op<Rule> op;
    PointOp(Rule r, unsigned) : op(r) {}
    void operator()(uint8_t *p, uint32_t colour) const {
        uint32_t d;  // bits 8i..8i+7 are byte i on this little-endian machine, as in colour
        std::memcpy(&d, p, 4);
        d = uint32_t(
            _mm_cvtsi128_si32(op(_mm_cvtsi32_si128(int(d)), _mm_cvtsi32_si128(int(colour)))));
        std::memcpy(p, &d, 4);
    }
};
#endif

// Blends colour into pixel (x, y) of v. Returns whether the point was inside the clip
// rectangle and the view, that is whether the pixel was blended.
template <class Rule>
inline bool blend_point(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                        Rule rule) {
    uint8_t *p = pixel_in_clip(v, x, y);
    if (!p) return false;
    PointOp<Rule, false>{rule, 4}(p, colour);
    return true;
}

// blend_point by a rule's index, with op's kept byte.
using PointFn = bool (*)(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                         blend::Operand op);

template <class Rule>
bool blend_point_by(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                    blend::Operand op) {
    uint8_t *p = pixel_in_clip(v, x, y);
    if (!p) return false;
    blend_pixel(p, colour, blend::make_rule<Rule>(op), op.kept);
    return true;
}

template <size_t... I>
inline PointFn point_function(blend::Rule rule, std::index_sequence<I...>) {
    static constexpr PointFn fns[] = {
        &blend_point_by<std::tuple_element_t<I, blend::RuleTypes>>...};
    return fns[rule];
}

inline PointFn point_function(blend::Rule rule) {
    return point_function(rule, std::make_index_sequence<blend::kRuleCount>());
}

}  // namespace kernels

#endif
