// What N threads blending in place, each its own pair, reach against one thread blending the N
// pairs in turn, with no interpreter at all: the machine's own limit for the ratio that
// bench/gil_bench.py measures for Python threads. With `mutex` 1, each thread takes a lock
// back after every blend and holds it between blends, as a call of the front door does the GIL.
//
//     c++ -O3 -march=native -std=c++20 -pthread bench/threads_limit.cpp -o /tmp/threads_limit
//     /tmp/threads_limit SIDE COUNT CALLS [mutex]      e.g. 2048 4 15
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// The saturating add, vectorised by the compiler; the barrier keeps passes from folding.
static void add(uint8_t *__restrict d, const uint8_t *__restrict s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned v = d[i] + s[i];
        d[i] = v > 255 ? 255 : uint8_t(v);
    }
    asm volatile("" : : "r"(d) : "memory");
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s SIDE COUNT CALLS [mutex]\n", argv[0]);
        return 2;
    }
    const int side = atoi(argv[1]), count = atoi(argv[2]), calls = atoi(argv[3]);
    const bool locked = argc > 4 && atoi(argv[4]) != 0;
    const size_t n = size_t(side) * side * 4;
    std::vector<uint8_t *> d(count), s(count);
    for (int i = 0; i < count; ++i) {
        // 2 KiB + 64 bytes apart modulo 4 KiB: no loads waiting on stores to the same low bits.
        d[i] = static_cast<uint8_t *>(aligned_alloc(4096, n + 4096));
        s[i] = static_cast<uint8_t *>(aligned_alloc(4096, n + 4096)) + 2048 + 64;
        memset(d[i], 1, n);
        memset(s[i], 0, n);
    }
    std::mutex gil;
    auto throughput = [&](int threads) {
        std::barrier start(threads + 1);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const int lo = threads == 1 ? 0 : t, hi = threads == 1 ? count : t + 1;
                for (int i = lo; i < hi; ++i) add(d[i], s[i], n);
                start.arrive_and_wait();
                std::unique_lock<std::mutex> held(gil, std::defer_lock);
                if (locked) held.lock();
                for (int c = 0; c < calls; ++c)
                    for (int i = lo; i < hi; ++i) {
                        if (locked) held.unlock();
                        add(d[i], s[i], n);
                        if (locked) held.lock();
                    }
            });
        start.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        for (auto &w : workers) w.join();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        return double(calls) * count / dt.count();
    };
    std::vector<double> ratios;
    double one = 0;
    for (int round = 0; round < 7; ++round) {  // taking turns; the median of the rounds
        one = throughput(1);
        ratios.push_back(throughput(count) / one);
    }
    std::sort(ratios.begin(), ratios.end());
    printf("%dx%d, %d threads%s: throughput / one thread %.2f (one call %.0f us, %.1f GB/s)\n",
           side, side, count, locked ? " with a lock" : "", ratios[ratios.size() / 2], 1e6 / one,
           3.0 * double(n) * one / 1e9);
}
