// Figures for the worker pool on this machine: how long a sleeping worker takes to join a call,
// what a call costs when its tasks are trivial, and how an in-place saturating byte add
// (d = sat(d + s)) scales with threads at several image sizes, cache-warm and cache-cold.
//
//   cmake --preset dev && cmake --build build/dev --target pool_bench
//   build/dev/pool_bench [--quick]
//
// Times are medians in microseconds; "x1" columns are ratios to one thread in this process
// (below 1 is faster). The machine is shared and noisy: compare ratios, not times.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "parallel/thread_pool.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

// From the call to the moment the first and the last of `helpers` sleeping workers start a task.
// The first task claimed holds its thread until every helper has arrived, so the caller cannot
// finish the call alone.
void wake_latency(unsigned helpers, int samples) {
    std::vector<double> first, last;
    for (int s = 0; s < samples; ++s) {
        std::this_thread::sleep_for(2ms);  // let the workers fall asleep
        std::atomic<unsigned> arrived{0};
        std::atomic<int64_t> first_ns{0}, last_ns{0};
        const auto start = Clock::now();
        parallel::run(helpers + 1, helpers + 1, [&](size_t) {
            const unsigned n = arrived.fetch_add(1) + 1;
            const int64_t at =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            if (n == 2) first_ns.store(at);
            if (n == helpers + 1) last_ns.store(at);
            const auto limit = Clock::now() + 100ms;
            while (arrived.load() < helpers + 1 && Clock::now() < limit) {
            }
        });
        if (arrived.load() == helpers + 1) {
            first.push_back(double(first_ns.load()) / 1000);
            last.push_back(double(last_ns.load()) / 1000);
        }
    }
    std::printf("%8u %12.1f %10.1f %10.1f %12.1f %10.1f %10.1f\n", helpers, quantile(first, 0.5),
                quantile(first, 0.9), quantile(first, 0.99), quantile(last, 0.5),
                quantile(last, 0.9), quantile(last, 0.99));
}

// The cost of one call whose tasks do nothing, workers asleep or just back from a call.
void call_cost(unsigned threads, bool back_to_back) {
    std::vector<double> times;
    for (int s = 0; s < 300; ++s) {
        if (!back_to_back) std::this_thread::sleep_for(1ms);
        const auto start = Clock::now();
        parallel::run(threads * 4, threads, [](size_t) {});
        times.push_back(micros(Clock::now() - start));
    }
    std::printf("%8u %14s %10.1f %10.1f\n", threads, back_to_back ? "back to back" : "asleep",
                quantile(times, 0.5), quantile(times, 0.9));
}

void add_rows(uint8_t *dst, const uint8_t *src, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned sum = unsigned(dst[i]) + src[i];
        dst[i] = uint8_t(sum > 255 ? 255 : sum);
    }
}

struct Size {
    size_t width, height;
};

// One image pair per slot; cold runs walk through enough slots that none is in cache when used.
struct Images {
    Images(Size size, size_t slots) : bytes(size.width * size.height * 4), dst(slots), src(slots) {
        for (size_t k = 0; k < slots; ++k) {
            dst[k].assign(bytes, uint8_t(k * 7));
            src[k].assign(bytes, uint8_t(k * 3 + 1));
        }
    }
    size_t bytes;
    std::vector<std::vector<uint8_t>> dst, src;
};

// Median times of one add over the whole image with each of `threads`, in tasks of about
// `task_bytes` (whole rows): calls back to back (idle workers still watching), or 1 ms apart
// (workers asleep). The thread counts take turns, so that the machine's other load falls on all.
std::vector<double> add_times(Images &images, Size size, const std::vector<unsigned> &threads,
                              size_t task_bytes, bool cold, bool apart) {
    const size_t row = size.width * 4;
    const size_t rows_per_task = std::max<size_t>(1, task_bytes / row);
    std::vector<std::vector<double>> times(threads.size());
    size_t slot = 0;
    const auto budget = Clock::now() + std::chrono::milliseconds(300 * threads.size());
    for (size_t round = 0; round < 15 || (Clock::now() < budget && round < 2000); ++round) {
        for (size_t k = 0; k < threads.size(); ++k) {
            uint8_t *dst = images.dst[slot].data();
            const uint8_t *src = images.src[slot].data();
            if (cold) slot = (slot + 1) % images.dst.size();
            if (apart) std::this_thread::sleep_for(1ms);
            const auto start = Clock::now();
            parallel::run_ranges(size.height, rows_per_task, threads[k],
                                 [&](size_t begin, size_t end) {
                                     add_rows(dst + begin * row, src + begin * row,
                                              (end - begin) * row);
                                 });
            times[k].push_back(micros(Clock::now() - start));
        }
    }
    std::vector<double> medians;
    for (const std::vector<double> &t : times) medians.push_back(quantile(t, 0.5));
    return medians;
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const unsigned cpus = parallel::usable_cpus();
    std::printf("usable CPUs: %u (hardware threads: %u)\n\n", cpus,
                std::thread::hardware_concurrency());

    std::printf("Wake latency of sleeping workers, us from the call (p50/p90/p99)\n");
    std::printf("%8s %12s %10s %10s %12s %10s %10s\n", "helpers", "first p50", "p90", "p99",
                "last p50", "p90", "p99");
    for (unsigned helpers : {1u, 3u, 7u, 14u})
        if (helpers < cpus) wake_latency(helpers, quick ? 50 : 300);

    std::printf("\nCost of a call of trivial tasks, us (p50/p90)\n");
    std::printf("%8s %14s %10s %10s\n", "threads", "workers", "p50", "p90");
    for (unsigned threads : {1u, 2u, 8u, 15u}) {
        if (threads > cpus) continue;
        call_cost(threads, false);
        call_cost(threads, true);
    }

    const Size sizes[] = {{3840, 2160}, {1920, 1080}, {1280, 720},
                          {800, 600},   {500, 500},   {256, 256}};
    std::vector<unsigned> thread_counts;
    for (unsigned t : {1u, 2u, 4u, 8u, 15u})
        if (t <= cpus) thread_counts.push_back(t);
    const size_t task_bytes = 64 * 1024;
    const size_t cold_bytes = size_t(quick ? 128 : 512) << 20;  // 16 times this machine's L3
    std::printf("\nIn-place saturating add, tasks of ~%zu KiB of rows: median us, and x1 = ratio "
                "to one thread\n",
                task_bytes / 1024);
    std::printf("(calls b2b: back to back, workers still watching; apart: 1 ms apart, workers "
                "asleep)\n");
    std::printf("%11s %5s %6s", "size", "cache", "calls");
    for (unsigned t : thread_counts) std::printf(" %8s%-2u %5s", "t=", t, "x1");
    std::printf("\n");
    for (const Size &size : sizes) {
        const size_t pair = size.width * size.height * 8;
        Images images(size, std::max<size_t>(2, cold_bytes / pair));
        for (int mode = 0; mode < 4; ++mode) {
            const bool cold = mode & 1, apart = mode & 2;
            std::printf("%5zux%-5zu %5s %6s", size.width, size.height, cold ? "cold" : "warm",
                        apart ? "apart" : "b2b");
            const std::vector<double> t =
                add_times(images, size, thread_counts, task_bytes, cold, apart);
            for (double median : t) std::printf(" %10.1f %5.2f", median, median / t[0]);
            std::printf("\n");
        }
    }

    if (cpus >= 8) {
        std::printf("\nTask size at 1920x1080, 8 threads: median us\n");
        Size hd{1920, 1080};
        Images images(hd, std::max<size_t>(2, cold_bytes / (hd.width * hd.height * 8)));
        for (size_t kib : {8, 16, 32, 64, 128, 256, 1024}) {
            std::printf("%6zu KiB  warm %8.1f  cold %8.1f\n", kib,
                        add_times(images, hd, {8}, kib * 1024, false, false)[0],
                        add_times(images, hd, {8}, kib * 1024, true, false)[0]);
        }
    }
    return 0;
}
