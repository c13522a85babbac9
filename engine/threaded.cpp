// Blits over the worker pool: the overlap test, the thread count, the split of rows and bands.
#include "engine/threaded.h"

#include <algorithm>

#include "parallel/thread_pool.h"

namespace engine {

namespace {

// Whether rows of the blit may run at the same time: the rows it writes do not overlap one
// another and touch no byte it reads.
bool splittable(const engine::BlitPlan &plan, const blend::PixelView &src,
                const blend::PixelView &dst) {
    if (plan.h > 1 && dst.pitch < 4 * plan.w) return false;
    return !engine::source_bytes(plan, src, 0, plan.h)
                .overlaps(engine::destination_bytes(plan, dst, 0, plan.h));
}

engine::ByteRange hull(const engine::ByteRange &a, const engine::ByteRange &b) {
    if (a.begin == a.end) return b;
    return engine::ByteRange{std::min(a.begin, b.begin), std::max(a.end, b.end)};
}

}  // namespace

unsigned threads_for(unsigned asked, double bytes) {
    // A call too small for two tasks runs serially whatever was asked, without asking the
    // system for the CPU count (a system call: a microsecond, twice a small blit).
    if (bytes < 2.0 * double(kTaskBytes)) return 1;
    const unsigned worth = unsigned(std::min(double(kAutoMaxThreads), bytes / kBytesPerThread));
    // An explicit count the pool keeps to the CPUs usable.
    if (asked != kAutoThreads) return std::max(1u, std::min(asked, worth));
    if (bytes < kAutoBytes) return 1;
    return std::max(1u, std::min(worth, parallel::usable_cpus()));
}

unsigned run_split(const kernels::RowTable &table, blend::Rule rule, const engine::BlitPlan &plan,
                   const blend::PixelView &src, const blend::PixelView &dst, blend::Operand op,
                   unsigned threads) {
    if (threads <= 1 || plan.empty() || !splittable(plan, src, dst)) {
        engine::blit_rows(table, rule, plan, src, dst, op, 0, plan.h);
        return 1;
    }
    const int64_t grain = std::max<int64_t>(1, kTaskBytes / (4 * plan.w));
    return parallel::run_ranges(size_t(plan.h), size_t(grain), threads, [&](size_t r0, size_t r1) {
        engine::blit_rows(table, rule, plan, src, dst, op, int64_t(r0), int64_t(r1));
    });
}

unsigned run_bands(const kernels::RowTable &table, blend::Rule rule,
                   const std::vector<engine::BlitPlan> &plans, const Sources &src,
                   const blend::PixelView &dst, blend::Operand op, unsigned threads,
                   const uint8_t *factors) {
    if (plans.empty()) return 1;
    // The bytes each sprite reads against every byte any sprite writes (their hull): each
    // sprite's on its own, as the hull of the reads of separate sources could take in dst.
    engine::ByteRange written;
    int64_t top = plans[0].dy, bottom = plans[0].dy + plans[0].h;
    double total = 0;
    // Rows of different sprites are apart only when rows of dst are.
    if (dst.height > 1 && dst.pitch < 4 * dst.width) return 0;
    for (const engine::BlitPlan &p : plans) {
        written = hull(written, engine::destination_bytes(p, dst, 0, p.h));
        top = std::min(top, p.dy);
        bottom = std::max(bottom, p.dy + p.h);
        total += 4.0 * double(p.w) * double(p.h);
    }
    for (size_t i = 0; i < plans.size(); ++i)
        if (engine::source_bytes(plans[i], src[i], 0, plans[i].h).overlaps(written)) return 0;
    // Bands are cut by work, not by height: sprites crowded into a few rows still give every
    // thread a share. The bytes per row come from a difference array over the rows touched,
    // which is kept small beside the work.
    const int64_t span = bottom - top;
    if (double(span) * 64.0 > total) return 0;
    std::vector<int64_t> row_bytes(size_t(span) + 1, 0);
    for (const engine::BlitPlan &p : plans) {
        row_bytes[size_t(p.dy - top)] += 4 * p.w;
        row_bytes[size_t(p.dy + p.h - top)] -= 4 * p.w;
    }
    const double target = std::max(double(kTaskBytes), total / (8.0 * threads));
    std::vector<int64_t> cuts{top};  // band b is rows [cuts[b], cuts[b + 1])
    int64_t per_row = 0;
    double in_band = 0;
    for (int64_t r = 0; r < span; ++r) {
        per_row += row_bytes[size_t(r)];
        in_band += double(per_row);
        if (in_band >= target && r + 1 < span) {
            cuts.push_back(top + r + 1);
            in_band = 0;
        }
    }
    cuts.push_back(bottom);
    const size_t bands = cuts.size() - 1;
    if (bands < 2) return 0;

    // The sprites of each band in sprite order (a counting sort by band).
    auto band_of = [&](int64_t row) {
        return size_t(std::upper_bound(cuts.begin(), cuts.end(), row) - cuts.begin()) - 1;
    };
    std::vector<size_t> first(bands + 1, 0);
    for (const engine::BlitPlan &p : plans)
        for (size_t b = band_of(p.dy), last = band_of(p.dy + p.h - 1); b <= last; ++b)
            ++first[b + 1];
    for (size_t b = 0; b < bands; ++b) first[b + 1] += first[b];
    std::vector<size_t> sprites(first[bands]);
    std::vector<size_t> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < plans.size(); ++i)
        for (size_t b = band_of(plans[i].dy), last = band_of(plans[i].dy + plans[i].h - 1);
             b <= last; ++b)
            sprites[fill[b]++] = i;

    return parallel::run(bands, threads, [&](size_t b) {
        const int64_t b0 = cuts[b], b1 = cuts[b + 1];
        for (size_t k = first[b]; k < first[b + 1]; ++k) {
            const engine::BlitPlan &p = plans[sprites[k]];
            if (k + 1 < first[b + 1]) {  // the next sprite's rows in the band, as the serial loop
                const engine::BlitPlan &next = plans[sprites[k + 1]];
                engine::prefetch_rows(next, dst, std::max<int64_t>(b0 - next.dy, 0),
                                      std::min<int64_t>(b1 - next.dy, next.h));
            }
            blend::Operand o = op;
            if (factors) o.factor = factors[sprites[k]];
            engine::blit_rows(table, rule, p, src[sprites[k]], dst, o,
                              std::max<int64_t>(b0 - p.dy, 0), std::min<int64_t>(b1 - p.dy, p.h));
        }
    });
}

}  // namespace engine
