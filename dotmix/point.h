// The pixel blend core over pixel views (blend/pixel_view.h): one 32-bit colour into the one
// pixel at (x, y), in place. Header only: a call is a point test and four byte operations.
//
//     bool hit = dotmix::blend_point(view, 0x28141E0A, x, y, blend::Add{});
//
// or, for many points of one rule, the function chosen once:
//
//     const dotmix::PointFn add = dotmix::point_function(blend::kAdd);
//     for (...) add(view, colour, x, y, 0);
#ifndef DOTMIX_POINT_H
#define DOTMIX_POINT_H

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"

namespace dotmix {

// The address of pixel (x, y), or null when it lies outside v's clip rectangle or outside v
// itself: a clip rectangle that reaches past the view never leads to a write outside it.
inline uint8_t *pixel_in_clip(const blend::PixelView &v, int64_t x, int64_t y) {
    const blend::Rect &c = v.clip;
    if (x < c.x || y < c.y || x >= c.x + c.w || y >= c.y + c.h) return nullptr;
    if (x < 0 || y < 0 || x >= v.width || y >= v.height) return nullptr;
    return v.pixels + y * v.pitch + 4 * x;
}

// Blends colour into pixel (x, y) of v, pixel byte i (in address order) with bits 8i..8i+7 of
// colour, whatever the machine's byte order. Returns whether the point was inside the clip
// rectangle and the view, that is whether the pixel was blended.
template <class Rule>
inline bool blend_point(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                        Rule rule) {
    uint8_t *p = pixel_in_clip(v, x, y);
    if (!p) return false;
    for (unsigned i = 0; i < 4; ++i) rule(p[i], uint8_t(colour >> (8 * i)));
    return true;
}

// blend_point by a rule's index; alpha is read by add_alpha only.
using PointFn = bool (*)(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                         unsigned alpha);

template <class Rule>
bool blend_point_by(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                    unsigned alpha) {
    return blend_point(v, colour, x, y, blend::make_rule<Rule>(alpha));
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

}  // namespace dotmix

#endif
