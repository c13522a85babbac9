// The batch engine through the blend cores.
#include "engine/batch.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dotmix/point.h"
#include "rectmix/row_table.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "rectmix/rows_sse2.h"
#endif
#include "engine/opaque_source.h"
#include "engine/threaded.h"

namespace engine {

rectmix::Geometry request(const blend::PixelView &src, const blend::Rect *area, int64_t x,
                          int64_t y) {
    if (area) return rectmix::Geometry{area->x, area->y, area->w, area->h, x, y};
    return rectmix::Geometry{0, 0, src.width, src.height, x, y};
}

void run(blend::Rule rule, const rectmix::BlitPlan &plan, const blend::PixelView &src,
         const blend::PixelView &dst, unsigned alpha, unsigned threads, unsigned opaque) {
    if (opaque < 4) {
        // The rows with the target's byte kept, then that byte alone, which no row reads when
        // src and dst share no memory; else byte by byte.
        if (reads_what_it_writes(plan, src, dst)) {
            opaque_reference(rule, plan, src, dst, alpha, opaque);
            return;
        }
        run(rule, plan, src, dst, rectmix::with_kept_byte(alpha, opaque), threads);
        blend_opaque_byte(rule, plan, dst, alpha, opaque);
        return;
    }
    const rectmix::RowTable &table = rectmix::best_row_table();
    if (threads == 1) {
        rectmix::blit_rows(table, rule, plan, src, dst, alpha, 0, plan.h);
        return;
    }
    run_split(table, rule, plan, src, dst, alpha,
              threads_for(threads, 4.0 * double(plan.w) * double(plan.h)));
}

namespace {

// Sprites scattered over a large destination miss the cache row by row, and no hardware
// prefetcher can guess where the next one lands: the rows of the next sprite are fetched while
// this one blends (the first and last byte of each of its first kPrefetchRows rows).
constexpr int64_t kPrefetchRows = 32;

void prefetch_rows(const rectmix::BlitPlan &plan, const blend::PixelView &dst) {
#if defined(__GNUC__) || defined(__clang__)
    const int64_t rows = plan.h < kPrefetchRows ? plan.h : kPrefetchRows;
    const uint8_t *row = dst.pixels + plan.dy * dst.pitch + 4 * plan.dx;
    for (int64_t r = 0; r < rows; ++r, row += dst.pitch) {
        __builtin_prefetch(row);
        __builtin_prefetch(row + 4 * plan.w - 1);
    }
#else
    (void)plan, (void)dst;
#endif
}

rectmix::BlitPlan plan_sprite(const blend::PixelView &dst, const blend::PixelView &src,
                              const Rows &positions, const Rows *areas, size_t i) {
    blend::Rect area;
    if (areas) area = blend::Rect{areas->at(i, 0), areas->at(i, 1), areas->at(i, 2), areas->at(i, 3)};
    return rectmix::plan_blit(
        src, request(src, areas ? &area : nullptr, positions.at(i, 0), positions.at(i, 1)), dst);
}

// Whether two views share a byte (of their whole extents, pitch gaps included).
bool views_overlap(const blend::PixelView &a, const blend::PixelView &b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
    const uint8_t *a_end = a.pixels + (a.height - 1) * a.pitch + 4 * a.width;
    const uint8_t *b_end = b.pixels + (b.height - 1) * b.pitch + 4 * b.width;
    return a.pixels < b_end && b.pixels < a_end;
}

}  // namespace

blend::Rect sprite_changed(const blend::PixelView &dst, const blend::PixelView &src,
                           const Rows &positions, const Rows *areas, size_t i) {
    return plan_sprite(dst, src, positions, areas, i).changed();
}

namespace {

// Bands of destination rows on the pool, when the sprites are worth more than one thread
// and no sprite reads what another may write; false when they are to run serially.
bool blits_in_bands(blend::Rule rule, const blend::PixelView &dst, const blend::PixelView &src,
                    const Rows &positions, const Rows *areas, unsigned alpha, unsigned threads) {
    const size_t n = positions.size();
    // At most what each sprite could cover of src: too little for threads, no plans kept.
    if (threads_for(threads, 4.0 * double(n) * double(src.width) * double(src.height)) <= 1)
        return false;
    std::vector<rectmix::BlitPlan> plans;
    plans.reserve(n);
    double bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const rectmix::BlitPlan plan = plan_sprite(dst, src, positions, areas, i);
        if (plan.empty()) continue;
        plans.push_back(plan);
        bytes += 4.0 * double(plan.w) * double(plan.h);
    }
    const unsigned use = threads_for(threads, bytes);
    if (use <= 1) return false;
    return run_bands(rectmix::best_row_table(), rule, plans, src, dst, alpha, use) != 0;
}

}  // namespace

void blits(blend::Rule rule, const blend::PixelView &dst, const blend::PixelView &src,
           const Rows &positions, const Rows *areas, unsigned alpha, unsigned threads,
           unsigned opaque) {
    const size_t n = positions.size();
    if (n == 0) return;
    if (opaque < 4) {
        // As run(): every sprite with the byte kept, then that byte sprite by sprite in order
        // (no sprite reads it); where src and dst share memory, each sprite byte by byte.
        if (views_overlap(src, dst)) {
            for (size_t i = 0; i < n; ++i)
                opaque_reference(rule, plan_sprite(dst, src, positions, areas, i), src, dst, alpha,
                                 opaque);
            return;
        }
        blits(rule, dst, src, positions, areas, rectmix::with_kept_byte(alpha, opaque), threads);
        for (size_t i = 0; i < n; ++i)
            blend_opaque_byte(rule, plan_sprite(dst, src, positions, areas, i), dst, alpha, opaque);
        return;
    }
    if (threads != 1) {
        // The bands' bookkeeping is the only memory a batch asks for; without it, the serial
        // loop gives the same bytes.
        try {
            if (blits_in_bands(rule, dst, src, positions, areas, alpha, threads)) return;
        } catch (const std::bad_alloc &) {
        } catch (const std::length_error &) {
        }
    }
    rectmix::BlitPlan next = plan_sprite(dst, src, positions, areas, 0);
    for (size_t i = 0; i < n; ++i) {
        const rectmix::BlitPlan plan = next;
        if (i + 1 < n) {
            next = plan_sprite(dst, src, positions, areas, i + 1);
            if (!next.empty()) prefetch_rows(next, dst);
        }
        run(rule, plan, src, dst, alpha, 1);
    }
}

namespace {

// Points scattered over a large view miss the cache one by one: the pixel kAhead points on is
// fetched early, so that the misses overlap.
constexpr size_t kAhead = 16;

inline void prefetch(const blend::PixelView &dst, int32_t x, int32_t y) {
#if defined(__GNUC__) || defined(__clang__)
    if (uint8_t *pixel = dotmix::pixel_in_clip(dst, x, y)) __builtin_prefetch(pixel);
#else
    (void)dst, (void)x, (void)y;
#endif
}

// One point with byte `keep` of the pixel left as it is.
template <class Rule>
inline bool blend_point_keeping(const blend::PixelView &v, uint32_t colour, int64_t x, int64_t y,
                                Rule rule, unsigned keep) {
    uint8_t *p = dotmix::pixel_in_clip(v, x, y);
    if (!p) return false;
    for (unsigned i = 0; i < 4; ++i)
        if (i != keep) rule(p[i], uint8_t(colour >> (8 * i)));
    return true;
}

// A rule on the four bytes of one pixel: through its SSE2 form on x86-64 (the pixel in the low
// 32 bits of a register: one load, the rule's few instructions, one store), else byte by byte.
template <class Rule, class = void>
struct PixelOp {
    Rule rule;
    explicit PixelOp(Rule r) : rule(r) {}
    void operator()(uint8_t *p, uint32_t colour) const {
        for (unsigned i = 0; i < 4; ++i) rule(p[i], uint8_t(colour >> (8 * i)));
    }
};

#if defined(__x86_64__) || defined(_M_X64)
template <class Rule>
struct PixelOp<Rule, std::enable_if_t<rectmix::has_vector_op<rectmix::sse2::Op, Rule>>> {
    rectmix::sse2::Op<Rule> op;
    explicit PixelOp(Rule r) : op(r) {}
    void operator()(uint8_t *p, uint32_t colour) const {
        uint32_t d;  // bits 8i..8i+7 are byte i on this little-endian machine, as in colour
        std::memcpy(&d, p, 4);
        d = uint32_t(
            _mm_cvtsi128_si32(op(_mm_cvtsi32_si128(int(d)), _mm_cvtsi32_si128(int(colour)))));
        std::memcpy(p, &d, 4);
    }
};
#endif

// Points as the loop reads them: rows of (x, y) back to back, their values `Spread` int32s
// apart (1: int32 rows; 2: the low halves of int64 rows), the stride known to the compiler.
template <int Spread>
struct PackedPoints {
    const int32_t *data;
    int32_t x(size_t i) const { return data[i * 2 * Spread]; }
    int32_t y(size_t i) const { return data[i * 2 * Spread + Spread]; }
    // Row i may lie past the end: its address is made as an integer, and a prefetch of memory
    // that is not there does nothing.
    void fetch(size_t i) const {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(
            reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(data) + i * 8 * Spread));
#else
        (void)i;
#endif
    }
};
// Any other layout.
struct AnyPoints {
    const Rows &rows;
    int32_t x(size_t i) const { return rows.at(i, 0); }
    int32_t y(size_t i) const { return rows.at(i, 1); }
    void fetch(size_t) const {}
};

// The loop of points() for one rule, the pixel operation inlined.
template <class Rule, class Points>
size_t points_loop(const blend::PixelView &dst, Points pts, size_t n, const Colours &colours,
                   unsigned keep) {
    const Rule rule = blend::make_rule<Rule>(0);
    size_t inside = 0;
    if (keep < 4) {
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) prefetch(dst, pts.x(i + kAhead), pts.y(i + kAhead));
            inside += blend_point_keeping(dst, colours[i], pts.x(i), pts.y(i), rule, keep);
        }
        return inside;
    }
    const PixelOp<Rule> op(rule);
    for (size_t i = 0; i < n; ++i) {
        pts.fetch(i + 4 * kAhead);  // the rows themselves, ahead of the hardware's own fetch
        if (i + kAhead < n) prefetch(dst, pts.x(i + kAhead), pts.y(i + kAhead));
        if (uint8_t *pixel = dotmix::pixel_in_clip(dst, pts.x(i), pts.y(i))) {
            op(pixel, colours[i]);
            ++inside;
        }
    }
    return inside;
}

template <class Rule>
size_t points_with(const blend::PixelView &dst, const Rows &pts, const Colours &colours,
                   unsigned keep) {
    if (pts.spread == 1 && pts.step == 2)
        return points_loop<Rule>(dst, PackedPoints<1>{pts.data}, pts.size(), colours, keep);
    if (pts.spread == 2 && pts.step == 4)
        return points_loop<Rule>(dst, PackedPoints<2>{pts.data}, pts.size(), colours, keep);
    return points_loop<Rule>(dst, AnyPoints{pts}, pts.size(), colours, keep);
}

using PointsFn = size_t (*)(const blend::PixelView &, const Rows &, const Colours &, unsigned);

template <size_t... I>
PointsFn points_function(blend::Rule rule, std::index_sequence<I...>) {
    static constexpr PointsFn fns[] = {&points_with<std::tuple_element_t<I, blend::RuleTypes>>...};
    return fns[rule];
}

}  // namespace

size_t points(blend::Rule rule, const blend::PixelView &dst, const Rows &pts,
              const Colours &colours, unsigned keep) {
    return points_function(rule, std::make_index_sequence<blend::kRuleCount>())(dst, pts, colours,
                                                                                keep);
}

}  // namespace engine
