// The memory-stream limit for an in-place blend: read a source, read a destination, write the
// destination, the least any blit of that many bytes must do. The loop is a byte-wise maximum,
// one instruction per vector once the compiler vectorises it for the CPU it builds on
// (bench/blit_bench.py builds this file with -O3 -march=native as a shared library and times it
// in its own process, taking turns with the blits), so its time is that of the memory and the
// caches, not of the arithmetic.
//
// stream_passes is one thread; stream_all is the same loop on every CPU this process may use,
// each thread on its own slice of each pair, all of them finishing a pass before the next one
// starts, as the passes of a threaded blit do (bench/blendmix_bench.py --only threads times it
// beside the blits). Built with STREAM_LIMIT_MAIN it is a program that prints both, cache-warm
// and cache-cold, in GB/s and in microseconds per 1920x1080 and 3840x2160 image:
//
//     c++ -O3 -march=native -std=c++17 -pthread -DSTREAM_LIMIT_MAIN bench/stream_limit.cpp
//         -o /tmp/stream_limit && /tmp/stream_limit [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

inline void stream_bytes(uint8_t *__restrict d, const uint8_t *__restrict s, size_t n) {
    // Four vectors a step: in the cache the loop's own counting would be a bound too.
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i) d[i] = d[i] > s[i] ? d[i] : s[i];
    // Each pass reads and writes memory anew: no folding of passes into one.
    asm volatile("" : : "r"(d), "r"(s) : "memory");
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

unsigned usable_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// `passes` passes over n bytes of d and s. The benchmark places the two buffers 2 KiB + 64
// bytes apart modulo 4 KiB: buffers a multiple of 4 KiB apart make loads wait on earlier
// stores to the same low address bits, which would make the limit an artefact of placement.
extern "C" __attribute__((visibility("default"))) void stream_passes(uint8_t *__restrict d,
                                                                     const uint8_t *__restrict s,
                                                                     size_t n, int64_t passes) {
    for (int64_t p = 0; p < passes; ++p) stream_bytes(d, s, n);
}

namespace {

// The same loop in vectors of W bytes, four a step, whatever the CPU's widest: the limit of a
// row table whose vectors are W bytes wide.
template <size_t W>
void stream_passes_of(uint8_t *__restrict d, const uint8_t *__restrict s, size_t n,
                      int64_t passes) {
    typedef uint8_t V __attribute__((vector_size(W)));
    for (int64_t p = 0; p < passes; ++p) {
        size_t i = 0;
        for (; i + 4 * W <= n; i += 4 * W)
            for (size_t k = i; k < i + 4 * W; k += W) {
                V a, b;
                __builtin_memcpy(&a, d + k, W);
                __builtin_memcpy(&b, s + k, W);
                a = a > b ? a : b;
                __builtin_memcpy(d + k, &a, W);
            }
        for (; i < n; ++i) d[i] = d[i] > s[i] ? d[i] : s[i];
        asm volatile("" : : "r"(d), "r"(s) : "memory");
    }
}

}  // namespace

// stream_passes in vectors of `width` bytes (16, 32 or 64; any other: the compiler's choice).
extern "C" __attribute__((visibility("default"))) void stream_passes_width(
    uint8_t *__restrict d, const uint8_t *__restrict s, size_t n, int64_t passes, size_t width) {
    switch (width) {
        case 16: return stream_passes_of<16>(d, s, n, passes);
        case 32: return stream_passes_of<32>(d, s, n, passes);
        case 64: return stream_passes_of<64>(d, s, n, passes);
        default: return stream_passes(d, s, n, passes);
    }
}

namespace {

// The threads of stream_all, kept from one call to the next: threads made for one call land
// on whatever CPUs the system picks first and take milliseconds to be spread out, longer
// than a call. Between calls they sleep; a call's timing starts once every one is running.
//
// Each pair is cut into one slice per thread, each slice into chunks of kChunk. Thread t
// streams the chunks of its own slice, and then those the others have not claimed yet: on a
// quiet machine every thread streams its own slice alone, the same one every pass (in its own
// core's cache when it fits there); on a busy one a thread that has lost its CPU does not hold
// up the pass. A pass is over once all its chunks are done, and no chunk of a pass is streamed
// before the pass before it is over, as with blits one after the other.
class Crew {
public:
    static Crew &get() {
        static Crew *crew = new Crew;  // never destroyed: its threads never exit
        return *crew;
    }

    double run(uint8_t *const *d, const uint8_t *const *s, size_t pairs, size_t n, int64_t passes,
               unsigned threads) {
        std::unique_lock<std::mutex> lock(mutex_);
        threads = std::min(threads, kMaxSlices);
        while (workers_ + 1 < threads) {
            const unsigned index = ++workers_;
            std::thread([this, index] { worker(index); }).detach();
        }
        job_ = Job{d, s, pairs, n, passes, threads, (n + kChunk - 1) / kChunk};
        for (unsigned u = 0; u < threads; ++u) {
            slices_[u].first = job_.chunks * u / threads;
            slices_[u].count = job_.chunks * (u + 1) / threads - slices_[u].first;
            slices_[u].claimed.store(0, std::memory_order_relaxed);
        }
        done_.store(0, std::memory_order_relaxed);
        started_.store(0, std::memory_order_relaxed);
        left_.store(0, std::memory_order_relaxed);
        go_.store(false, std::memory_order_relaxed);
        over_.store(false, std::memory_order_relaxed);
        ++seq_;
        lock.unlock();
        woken_.notify_all();
        body(0);
        while (!over_.load(std::memory_order_acquire)) cpu_relax();
        const double seconds = std::chrono::duration<double>(t1_ - t0_).count();
        // Stragglers still looking for chunks of passes already over: the next call resets
        // what they read.
        while (left_.load(std::memory_order_acquire) + 1 < threads) std::this_thread::yield();
        return seconds;
    }

private:
    static constexpr size_t kChunk = 64 * 1024;
    static constexpr unsigned kMaxSlices = 1024;

    struct alignas(64) Slice {
        std::atomic<uint64_t> claimed{0};  // chunks claimed over all passes so far
        size_t first = 0, count = 0;       // chunks of the slice in each pair
    };

    struct Job {
        uint8_t *const *d;
        const uint8_t *const *s;
        size_t pairs, n;
        int64_t passes;
        unsigned threads;
        size_t chunks;  // per pass
    };

    void worker(unsigned index) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                woken_.wait(lock, [&] { return seq_ != seen; });
                seen = seq_;
                if (index >= job_.threads) continue;
            }
            body(index);
            left_.fetch_add(1, std::memory_order_release);
        }
    }

    // A chunk of pass p from slice u, or false when none is left there.
    bool claim(Slice &slice, uint64_t p, uint64_t &ticket) {
        ticket = slice.claimed.load(std::memory_order_relaxed);
        while (ticket < (p + 1) * slice.count)
            if (slice.claimed.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed))
                return true;
        return false;
    }

    // The clock runs from the moment the last thread is in to the end of the last chunk.
    void body(unsigned t) {
        const Job job = job_;
        const uint64_t total = uint64_t(job.passes) * job.chunks;
        if (started_.fetch_add(1, std::memory_order_acq_rel) + 1 == job.threads) {
            t0_ = std::chrono::steady_clock::now();
            go_.store(true, std::memory_order_release);
        }
        while (!go_.load(std::memory_order_acquire)) cpu_relax();
        for (uint64_t p = 0; p < uint64_t(job.passes); ++p) {
            const size_t k = size_t(p % job.pairs);
            for (unsigned j = 0; j < job.threads; ++j) {
                Slice &slice = slices_[(t + j) % job.threads];
                for (uint64_t ticket; claim(slice, p, ticket);) {
                    const size_t b = (slice.first + ticket % slice.count) * kChunk;
                    const size_t e = std::min(job.n, b + kChunk);
                    stream_bytes(job.d[k] + b, job.s[k] + b, e - b);
                    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == total) {
                        t1_ = std::chrono::steady_clock::now();
                        over_.store(true, std::memory_order_release);
                    }
                }
            }
            // The pass is over when its last chunk is done, whoever streamed it.
            for (unsigned spin = 1; done_.load(std::memory_order_acquire) < (p + 1) * job.chunks;
                 ++spin) {
                if (spin > 20000) std::this_thread::yield();
                else cpu_relax();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    uint64_t seq_ = 0;
    unsigned workers_ = 0;
    Job job_{};
    Slice slices_[kMaxSlices];
    alignas(64) std::atomic<uint64_t> done_{0};  // chunks streamed over all passes so far
    alignas(64) std::atomic<unsigned> started_{0}, left_{0};
    std::atomic<bool> go_{false}, over_{false};
    std::chrono::steady_clock::time_point t0_, t1_;
};

}  // namespace

// `passes` passes on `threads` threads (0: every CPU this process may use), pass p over the pair
// d[p % pairs], s[p % pairs] of n bytes each: one pair is cache-warm once the first pass has
// touched it, pairs that together overflow the last-level cache are cold. Thread t takes slice
// t of every pair. Returns the seconds from the moment every thread is running to the end of
// the last pass: waking the threads is not counted. One call at a time.
extern "C" __attribute__((visibility("default"))) double stream_all(uint8_t *const *d,
                                                                    const uint8_t *const *s,
                                                                    size_t pairs, size_t n,
                                                                    int64_t passes,
                                                                    unsigned threads) {
    if (threads == 0) threads = usable_cpus();
    if (pairs == 0 || passes <= 0) return 0;
    return Crew::get().run(d, s, pairs, n, passes, threads);
}

#if defined(STREAM_LIMIT_MAIN)
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Pairs {
    // `count` pairs of n bytes, each source 2 KiB + 64 bytes after its destination modulo 4 KiB.
    Pairs(size_t n, size_t count) : n(n) {
        const size_t step = (n + 4095) / 4096 * 4096 + 4096;
        for (size_t k = 0; k < count; ++k) {
            auto *block = static_cast<uint8_t *>(std::aligned_alloc(4096, 2 * step));
            std::memset(block, int(k), 2 * step);
            blocks.push_back(block);
            d.push_back(block);
            s.push_back(block + step + 2048 + 64);
        }
    }
    ~Pairs() {
        for (uint8_t *b : blocks) std::free(b);
    }
    size_t n;
    std::vector<uint8_t *> blocks, d;
    std::vector<const uint8_t *> s;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_loadavg() {
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f)) std::printf("loadavg: %s", line);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const unsigned cpus = usable_cpus();
    const size_t cold_bytes = size_t(512) << 20;  // 16 times this machine's 32 MiB L3
    print_loadavg();
    std::printf("usable CPUs: %u; per pass: read s, read d, write d (3 n bytes); medians of %d "
                "rounds, one thread and all taking turns\n",
                cpus, rounds);
    std::printf("%-10s %-5s %12s %10s %12s %10s %8s\n", "image", "cache", "1 thread GB/s", "us",
                "all GB/s", "us", "speedup");
    const size_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (const auto &size : sizes) {
        const size_t n = size[0] * size[1] * 4;
        for (bool cold : {false, true}) {
            Pairs pairs(n, cold ? std::max<size_t>(2, cold_bytes / (2 * n)) : 1);
            // About 4 GB moved per all-core timing (20-40 ms), whole cycles of the pairs when cold.
            const int64_t cycle = int64_t(pairs.d.size());
            const int64_t passes = std::max<int64_t>(
                cycle, (int64_t(4e9 / (3.0 * double(n))) + cycle - 1) / cycle * cycle);
            stream_all(pairs.d.data(), pairs.s.data(), pairs.d.size(), n, cycle, 0);  // touch
            std::vector<double> one, all;
            for (int r = 0; r < rounds; ++r) {
                one.push_back(stream_all(pairs.d.data(), pairs.s.data(), pairs.d.size(), n,
                                         passes / 4 + 1, 1) /
                              double(passes / 4 + 1));
                all.push_back(stream_all(pairs.d.data(), pairs.s.data(), pairs.d.size(), n, passes,
                                         0) /
                              double(passes));
            }
            const double t1 = median(one), ta = median(all);
            std::printf("%4zux%-5zu %-5s %12.1f %10.1f %12.1f %10.1f %8.2f\n", size[0], size[1],
                        cold ? "cold" : "warm", 3.0 * double(n) / t1 / 1e9, t1 * 1e6,
                        3.0 * double(n) / ta / 1e9, ta * 1e6, t1 / ta);
        }
    }
    print_loadavg();
    return 0;
}
#endif
