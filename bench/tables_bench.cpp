// Every row table of the list the blitters choose from (kernels/row_table.h), each rule, against
// the one-thread stream limit of bench/stream_limit.cpp: ratios of median times over whole
// surfaces without row padding, lower is faster. The first table is the one the blitters use.
// The first table of figures is against the stream in this CPU's widest vectors. The second
// is against the stream in vectors of the table's own width (AVX3 64 bytes, AVX2 32, the SSE
// tables 16), the most a table of that width can reach in the cache, with the cost of this
// program's call of a function through std::function (that of a stream call of no passes)
// taken off the table's time as the stream limit has it taken off its own: at 32x32 that call
// is a tenth of the stream's time.
//
//     cmake -S . -B build/bench -DBLENDMIX_BENCH=ON && cmake --build build/bench --target tables_bench
//     build/bench/tables_bench
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "blend/blend_rules.h"
#include "kernels/row_table.h"

extern "C" void stream_passes(uint8_t *d, const uint8_t *s, size_t n, int64_t passes);
extern "C" void stream_passes_width(uint8_t *d, const uint8_t *s, size_t n, int64_t passes,
                                    size_t width);

namespace {

const int64_t kSizes[][2] = {{1920, 1080}, {500, 500}, {256, 256}, {64, 64},
                             {32, 32},     {8, 8},     {1, 1}};
constexpr size_t kSizeCount = sizeof kSizes / sizeof kSizes[0];

// The stream widths timed: 0 is the CPU's widest (stream_passes), then 16, 32 and 64 bytes.
const size_t kWidths[] = {0, 16, 32, 64};
constexpr size_t kWidthCount = sizeof kWidths / sizeof kWidths[0];

// Index into kWidths of the vectors a table works in, by its name; 0 for the byte loops and
// any table not named here.
size_t width_of(const char *name) {
    const std::string n = name;
    if (n.rfind("AVX3", 0) == 0) return 3;
    if (n == "AVX2") return 2;
    if (n.rfind("SSE", 0) == 0 || n == "SSSE3") return 1;
    return 0;
}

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

void print_table(const char *title, const std::vector<const kernels::RowTable *> &tables,
                 const std::vector<std::vector<double>> &ratio) {
    std::printf("| %s |", title);
    for (const auto &size : kSizes)
        std::printf(" %lldx%lld |", static_cast<long long>(size[0]),
                    static_cast<long long>(size[1]));
    std::printf("\n|---|");
    for (size_t i = 0; i < kSizeCount; ++i) std::printf("---:|");
    std::printf("\n");
    for (size_t t = 0; t < tables.size(); ++t)
        for (int r = 0; r < blend::kRuleCount; ++r) {
            std::printf("| %s %s%s |", tables[t]->name, blend::kRules[r].name,
                        t == 0 ? " (the blitters')" : "");
            for (const std::vector<double> &row : ratio)
                std::printf(" %.2f |", row[t * blend::kRuleCount + size_t(r)]);
            std::printf("\n");
        }
}

}  // namespace

int main() {
    const std::vector<const kernels::RowTable *> &tables = kernels::row_tables();
    // ratio[size][table * kRuleCount + rule], against the widest stream and the table's own.
    std::vector<std::vector<double>> ratio, own;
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
        for (const size_t w : kWidths) {
            fns.push_back([=] { stream_passes_width(d, s, n, passes, w); });
            fns.push_back([=] { stream_passes_width(d, s, n, 0, w); });
        }
        for (const kernels::RowTable *t : tables)
            for (int r = 0; r < blend::kRuleCount; ++r)
                fns.push_back(
                    [=] { t->rows[r](d, pitch, s, pitch, size_t(pitch), size_t(h), blend::operand(200)); });
        const std::vector<double> times = per_call(fns);
        double limit[kWidthCount];
        for (size_t w = 0; w < kWidthCount; ++w)
            limit[w] = (times[2 * w] - times[2 * w + 1]) / double(passes);
        std::vector<double> row, own_row;
        for (size_t i = 2 * kWidthCount; i < times.size(); ++i) {
            const kernels::RowTable *t = tables[(i - 2 * kWidthCount) / blend::kRuleCount];
            row.push_back(times[i] / limit[0]);
            own_row.push_back((times[i] - times[1]) / limit[width_of(t->name)]);
        }
        ratio.push_back(row);
        own.push_back(own_row);
        std::fprintf(stderr,
                     "%lldx%lld: stream limit %.4f us; in 16, 32, 64-byte vectors %.4f, "
                     "%.4f, %.4f us; the blitters' add %.4f us; a call %.4f us\n",
                     static_cast<long long>(size[0]), static_cast<long long>(size[1]),
                     limit[0] * 1e6, limit[1] * 1e6, limit[2] * 1e6, limit[3] * 1e6,
                     times[2 * kWidthCount] * 1e6, times[1] * 1e6);
    }
    print_table("table / stream limit", tables, ratio);
    std::printf("\n");
    print_table("table less the call / stream of its width", tables, own);
    return 0;
}
