// The front door's blends through the blend cores.
#include "blending.h"

#include <tuple>
#include <utility>

#include "dotmix/point.h"
#include "rectmix/row_table.h"

namespace frontdoor {

// Runs batches of blits and points through the blend cores. Each blit becomes a geometry, is
// planned against source and destination, and then has its planned rows blended before the next
// one starts, so later blits see the pixels earlier ones wrote. Points need no plan: the rule
// selects one instantiated loop, which blends them in order.
rectmix::Geometry request(const blend::PixelView &src, const blend::Rect *area, int64_t x,
                          int64_t y) {
    // A null area means the whole source: a 64 by 32 source at (5, 7) gives {0, 0, 64, 32, 5, 7}.
    if (area) return rectmix::Geometry{area->x, area->y, area->w, area->h, x, y};
    return rectmix::Geometry{0, 0, src.width, src.height, x, y};
}

// The plan must come from this same src and dst, as its rows 0 up to plan.h are blended in one
// call.
void run(blend::Rule rule, const rectmix::BlitPlan &plan, const blend::PixelView &src,
         const blend::PixelView &dst, unsigned alpha) {
    rectmix::blit_rows(rectmix::best_row_table(), rule, plan, src, dst, alpha, 0, plan.h);
}

// Row i of areas goes with row i of positions, so areas, when given, needs at least as many rows.
void blits(blend::Rule rule, const blend::PixelView &dst, const blend::PixelView &src,
           const IntRows &positions, const IntRows *areas, unsigned alpha) {
    for (size_t i = 0; i < positions.size(); ++i) {
        const int32_t *p = positions.row(i);
        blend::Rect area;
        if (areas) {
            const int32_t *r = areas->row(i);
            area = blend::Rect{r[0], r[1], r[2], r[3]};
        }
        const rectmix::Geometry g = request(src, areas ? &area : nullptr, p[0], p[1]);
        run(rule, rectmix::plan_blit(src, g, dst), src, dst, alpha);
    }
}

namespace {

// Points scattered over a large view miss the cache one by one: the pixel kAhead points on is
// fetched early, so that the misses overlap.
constexpr size_t kAhead = 16;

inline void prefetch(const blend::PixelView &dst, const int32_t *p) {
#if defined(__GNUC__) || defined(__clang__)
    if (uint8_t *pixel = dotmix::pixel_in_clip(dst, p[0], p[1])) __builtin_prefetch(pixel);
#else
    (void)dst, (void)p;
#endif
}

// The loop of points() for one rule, the pixel operation inlined.
template <class Rule>
size_t points_with(const blend::PixelView &dst, const IntRows &pts, const Colours &colours) {
    const Rule rule = blend::make_rule<Rule>(0);
    const size_t n = pts.size();
    size_t inside = 0;
    for (size_t i = 0; i < n; ++i) {
        // The bound keeps the look-ahead within pts: with 20 points, only i = 0 to 3 prefetch, for
        // points 16 to 19.
        if (i + kAhead < n) prefetch(dst, pts.row(i + kAhead));
        const int32_t *p = pts.row(i);
        inside += dotmix::blend_point(dst, colours[i], p[0], p[1], rule);
    }
    return inside;
}

using PointsFn = size_t (*)(const blend::PixelView &, const IntRows &, const Colours &);

template <size_t... I>
PointsFn points_function(blend::Rule rule, std::index_sequence<I...>) {
    static constexpr PointsFn fns[] = {&points_with<std::tuple_element_t<I, blend::RuleTypes>>...};
    return fns[rule];
}

}  // namespace

size_t points(blend::Rule rule, const blend::PixelView &dst, const IntRows &pts,
              const Colours &colours) {
    return points_function(rule, std::make_index_sequence<blend::kRuleCount>())(dst, pts, colours);
}

}  // namespace frontdoor
