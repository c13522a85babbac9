// Every row table of the list the blitters choose from (rectmix/row_table.h), each rule, against
// the one-thread stream limit of bench/stream_limit.cpp: ratios of median times over whole
// surfaces without row padding, lower is faster. The first table is the one the blitters use.
//
//     cmake -S . -B build/bench -DBLENDMIX_BENCH=ON && cmake --build build/bench --target tables_bench
//     build/bench/tables_bench
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "blend/blend_rules.h"
#include "rectmix/row_table.h"

extern "C" void stream_passes(uint8_t *d, const uint8_t *s, size_t n, int64_t passes);

namespace {

const int64_t kSizes[][2] = {{1920, 1080}, {500, 500}, {256, 256}, {32, 32}};

template <class Fn>
double seconds(Fn fn, int64_t calls) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < calls; ++i) fn();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
    return elapsed.count() / double(calls);
}

// Median seconds per call of each function, the functions taking turns in every round, in the
// reverse order every other round (as bench/blit_bench.py does).
template <class Fn>
std::vector<double> per_call(const std::vector<Fn> &fns) {
    std::vector<int64_t> calls;
    for (const Fn &fn : fns) {
        int64_t n = 1;
        while (seconds(fn, n) * double(n) < 2e-3) n *= 2;
        calls.push_back(n);
    }
    std::vector<std::vector<double>> times(fns.size());
    for (int round = 0; round < 15; ++round)
        for (size_t k = 0; k < fns.size(); ++k) {
            const size_t i = round % 2 ? fns.size() - 1 - k : k;
            times[i].push_back(seconds(fns[i], calls[i]));
        }
    std::vector<double> out;
    for (std::vector<double> &t : times) {
        std::nth_element(t.begin(), t.begin() + 7, t.end());
        out.push_back(t[7]);
    }
    return out;
}

}  // namespace

int main() {
    const std::vector<const rectmix::RowTable *> &tables = rectmix::row_tables();
    // ratio[size][table * kRuleCount + rule]
    std::vector<std::vector<double>> ratio;
    for (const auto &size : kSizes) {
        const int64_t pitch = 4 * size[0], h = size[1];
        const size_t n = size_t(pitch * h);
        // 2 KiB + 64 bytes apart modulo 4 KiB, as the stream limit wants them.
        const size_t gap = (n + 4095) / 4096 * 4096 + 2048 + 64;
        std::vector<uint8_t> block(gap + n + 64);
        uint8_t *s = block.data(), *d = block.data() + gap;
        for (size_t i = 0; i < n; ++i) s[i] = uint8_t(i * 7), d[i] = uint8_t(i * 13);

        using Call = std::function<void()>;
        std::vector<Call> fns;
        const int64_t passes = std::max<int64_t>(1, (int64_t(1) << 20) / int64_t(n));
        fns.push_back([=] { stream_passes(d, s, n, passes); });
        fns.push_back([=] { stream_passes(d, s, n, 0); });
        for (const rectmix::RowTable *t : tables)
            for (int r = 0; r < blend::kRuleCount; ++r)
                fns.push_back(
                    [=] { t->rows[r](d, pitch, s, pitch, size_t(pitch), size_t(h), 200); });
        const std::vector<double> times = per_call(fns);
        const double limit = (times[0] - times[1]) / double(passes);
        std::vector<double> row;
        for (size_t i = 2; i < times.size(); ++i) row.push_back(times[i] / limit);
        ratio.push_back(row);
        std::fprintf(stderr, "%lldx%lld: stream limit %.2f us\n", static_cast<long long>(size[0]),
                     static_cast<long long>(size[1]), limit * 1e6);
    }

    std::printf("| table / stream limit |");
    for (const auto &size : kSizes)
        std::printf(" %lldx%lld |", static_cast<long long>(size[0]),
                    static_cast<long long>(size[1]));
    std::printf("\n|---|");
    for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; ++i) std::printf("---:|");
    std::printf("\n");
    for (size_t t = 0; t < tables.size(); ++t)
        for (int r = 0; r < blend::kRuleCount; ++r) {
            std::printf("| %s %s%s |", tables[t]->name, blend::kRules[r].name,
                        t == 0 ? " (the blitters')" : "");
            for (const std::vector<double> &row : ratio)
                std::printf(" %.2f |", row[t * blend::kRuleCount + size_t(r)]);
            std::printf("\n");
        }
    return 0;
}
