// The batch engine through the blend cores.
#include "engine/batch.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/point.h"
#include "kernels/row_table.h"
#include "engine/opaque_source.h"
#include "engine/tint.h"
#include "engine/threaded.h"

namespace engine {

namespace {

// The operand with byte `byte` of every pixel kept.
blend::Operand keeping(blend::Operand op, unsigned byte) {
    op.kept = uint8_t(byte);
    return op;
}

}  // namespace

engine::Geometry request(const blend::PixelView &src, const blend::Rect *area, int64_t x,
                          int64_t y) {
    if (area) return engine::Geometry{area->x, area->y, area->w, area->h, x, y};
    return engine::Geometry{0, 0, src.width, src.height, x, y};
}

void run(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &src,
         const blend::PixelView &dst, blend::Operand op, unsigned threads, unsigned opaque) {
    if (opaque < 4 && blend::kRules[rule].kind == blend::Kind::byte) {
        // The rows with the target's byte kept, then that byte alone, which no row reads when
        // src and dst share no memory; else byte by byte.
        if (reads_what_it_writes(plan, src, dst)) {
            opaque_reference(rule, plan, src, dst, op, opaque);
            return;
        }
        run(rule, plan, src, dst, keeping(op, opaque), threads);
        blend_opaque_byte(rule, plan, dst, op, opaque);
        return;
    }
    const kernels::RowTable &table = kernels::best_row_table();
    if (threads == 1) {
        engine::blit_rows(table, rule, plan, src, dst, op, 0, plan.h);
        return;
    }
    run_split(table, rule, plan, src, dst, op,
              threads_for(threads, 4.0 * double(plan.w) * double(plan.h)));
}

namespace {

engine::BlitPlan plan_sprite(const blend::PixelView &dst, const Sources &sources,
                             const Rows &positions, const Rows *areas, size_t i) {
    const blend::PixelView &src = sources[i];
    blend::Rect area;
    if (areas) area = blend::Rect{areas->at(i, 0), areas->at(i, 1), areas->at(i, 2), areas->at(i, 3)};
    return engine::plan_blit(
        src, request(src, areas ? &area : nullptr, positions.at(i, 0), positions.at(i, 1)), dst);
}

// Whether two views share a byte (of their whole extents, pitch gaps included).
bool views_overlap(const blend::PixelView &a, const blend::PixelView &b) {
    auto bytes = [](const blend::PixelView &v) {
        if (v.width <= 0 || v.height <= 0) return engine::ByteRange{};
        const uintptr_t first = reinterpret_cast<uintptr_t>(v.pixels);
        return engine::ByteRange{first, first + uintptr_t((v.height - 1) * v.pitch + 4 * v.width)};
    };
    return bytes(a).overlaps(bytes(b));
}

// Whether any sprite's source shares a byte with dst.
bool any_overlaps(const Sources &src, size_t n, const blend::PixelView &dst) {
    if (!src.each()) return views_overlap(src[0], dst);
    for (size_t i = 0; i < n; ++i)
        if (views_overlap(src[i], dst)) return true;
    return false;
}

// Bytes the sprites could cover at most: each all of its source.
double most_bytes(const Sources &src, size_t n) {
    if (!src.each()) return 4.0 * double(n) * double(src[0].width) * double(src[0].height);
    double bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += 4.0 * double(src[i].width) * double(src[i].height);
    return bytes;
}

}  // namespace

blend::Rect sprite_changed(const blend::PixelView &dst, const Sources &src, const Rows &positions,
                           const Rows *areas, size_t i) {
    return plan_sprite(dst, src, positions, areas, i).changed();
}

namespace {

// Bands of destination rows on the pool, when the sprites are worth more than one thread
// and no sprite reads what another may write; false when they are to run serially.
bool blits_in_bands(blend::Rule rule, const blend::PixelView &dst, const Sources &src,
                    const Rows &positions, const Rows *areas, blend::Operand op, unsigned threads,
                    const uint8_t *factors) {
    const size_t n = positions.size();
    // At most what each sprite could cover of its source: too little for threads, no plans kept.
    if (threads_for(threads, most_bytes(src, n)) <= 1) return false;
    std::vector<engine::BlitPlan> plans;
    std::vector<uint8_t> kept_factors;  // of the sprites kept, where each has its own
    std::vector<const blend::PixelView *> kept_sources;  // likewise
    plans.reserve(n);
    if (factors) kept_factors.reserve(n);
    if (src.each()) kept_sources.reserve(n);
    double bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const engine::BlitPlan plan = plan_sprite(dst, src, positions, areas, i);
        if (plan.empty()) continue;
        plans.push_back(plan);
        if (factors) kept_factors.push_back(factors[i]);
        if (src.each()) kept_sources.push_back(&src[i]);
        bytes += 4.0 * double(plan.w) * double(plan.h);
    }
    const unsigned use = threads_for(threads, bytes);
    if (use <= 1) return false;
    const Sources kept = src.each() ? Sources(kept_sources.data()) : src;
    return run_bands(kernels::best_row_table(), rule, plans, kept, dst, op, use,
                     factors ? kept_factors.data() : nullptr) != 0;
}

}  // namespace

void blits(blend::Rule rule, const blend::PixelView &dst, const Sources &src, const Rows &positions,
           const Rows *areas, blend::Operand op, unsigned threads, unsigned opaque,
           const SpriteValues &each) {
    const size_t n = positions.size();
    if (n == 0) return;
    const uint8_t *factors = each.factors;
    // Sprite i's operand: the call's, with its own factor where each has one.
    auto op_of = [&](size_t i) {
        blend::Operand o = op;
        if (factors) o.factor = factors[i];
        return o;
    };
    if (each.tints) {
        for (size_t i = 0; i < n; ++i)
            run_tinted(rule, plan_sprite(dst, src, positions, areas, i), src[i], dst, op_of(i), 1,
                       opaque, each.tints[ptrdiff_t(i) * each.tint_step]);
        return;
    }
    if (opaque < 4 && blend::kRules[rule].kind == blend::Kind::byte) {
        // As run(): every sprite with the byte kept, then that byte sprite by sprite in order
        // (no sprite reads it); where a source and dst share memory, each sprite byte by byte.
        if (any_overlaps(src, n, dst)) {
            for (size_t i = 0; i < n; ++i)
                opaque_reference(rule, plan_sprite(dst, src, positions, areas, i), src[i], dst,
                                 op_of(i), opaque);
            return;
        }
        blits(rule, dst, src, positions, areas, keeping(op, opaque), threads, 4, each);
        for (size_t i = 0; i < n; ++i)
            blend_opaque_byte(rule, plan_sprite(dst, src, positions, areas, i), dst, op_of(i),
                              opaque);
        return;
    }
    if (threads != 1) {
        // The bands' bookkeeping is the only memory a batch asks for; without it, the serial
        // loop gives the same bytes.
        try {
            if (blits_in_bands(rule, dst, src, positions, areas, op, threads, factors)) return;
        } catch (const std::bad_alloc &) {
        } catch (const std::length_error &) {
        }
    }
    engine::BlitPlan next = plan_sprite(dst, src, positions, areas, 0);
    for (size_t i = 0; i < n; ++i) {
        const engine::BlitPlan plan = next;
        if (i + 1 < n) {
            next = plan_sprite(dst, src, positions, areas, i + 1);
            if (!next.empty()) prefetch_rows(next, dst, 0, next.h);
        }
        run(rule, plan, src[i], dst, op_of(i), 1);
    }
}

namespace {

// Points scattered over a large view miss the cache one by one: the pixel kAhead points on is
// fetched early, so that the misses overlap.
constexpr size_t kAhead = 16;

inline void prefetch(const kernels::PointClip &clip, int32_t x, int32_t y) {
#if defined(__GNUC__) || defined(__clang__)
    if (uint8_t *pixel = clip.at(x, y)) __builtin_prefetch(pixel);
#else
    (void)clip, (void)x, (void)y;
#endif
}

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

// The loop of points() for one rule and whether a byte is kept, the pixel operation inlined.
template <class Rule, bool Keep, class Points>
size_t points_loop(const blend::PixelView &dst, Points pts, size_t n, const Colours &colours,
                   const kernels::PointOp<Rule, Keep> &op) {
    const kernels::PointClip clip(dst);
    size_t inside = 0;
    for (size_t i = 0; i < n; ++i) {
        pts.fetch(i + 4 * kAhead);  // the rows themselves, ahead of the hardware's own fetch
        if (i + kAhead < n) prefetch(clip, pts.x(i + kAhead), pts.y(i + kAhead));
        if (uint8_t *pixel = clip.at(pts.x(i), pts.y(i))) {
            op(pixel, colours[i]);
            ++inside;
        }
    }
    return inside;
}

template <class Rule, class Points>
size_t points_loop(const blend::PixelView &dst, Points pts, size_t n, const Colours &colours,
                   blend::Operand o) {
    const Rule rule = blend::make_rule<Rule>(o);
    if (o.kept < 4)
        return points_loop<Rule, true>(dst, pts, n, colours, kernels::PointOp<Rule, true>{rule, o.kept});
    return points_loop<Rule, false>(dst, pts, n, colours, kernels::PointOp<Rule, false>{rule, 4});
}

template <class Rule>
size_t points_with(const blend::PixelView &dst, const Rows &pts, const Colours &colours,
                   blend::Operand op) {
    if (pts.spread == 1 && pts.step == 2)
        return points_loop<Rule>(dst, PackedPoints<1>{pts.data}, pts.size(), colours, op);
    if (pts.spread == 2 && pts.step == 4)
        return points_loop<Rule>(dst, PackedPoints<2>{pts.data}, pts.size(), colours, op);
    return points_loop<Rule>(dst, AnyPoints{pts}, pts.size(), colours, op);
}

using PointsFn = size_t (*)(const blend::PixelView &, const Rows &, const Colours &,
                            blend::Operand);

template <size_t... I>
PointsFn points_function(blend::Rule rule, std::index_sequence<I...>) {
    static constexpr PointsFn fns[] = {&points_with<std::tuple_element_t<I, blend::RuleTypes>>...};
    return fns[rule];
}

}  // namespace

size_t points(blend::Rule rule, const blend::PixelView &dst, const Rows &pts,
              const Colours &colours, blend::Operand op) {
    return points_function(rule, std::make_index_sequence<blend::kRuleCount>())(dst, pts, colours,
                                                                                op);
}

}  // namespace engine
