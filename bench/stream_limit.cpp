// The memory-stream limit of one thread for an in-place blend: read a source, read a
// destination, write the destination, the least any blit of that many bytes must do. The loop
// is a byte-wise maximum, one instruction per vector once the compiler vectorises it for the
// CPU it builds on (bench/blit_bench.py builds this file with -O3 -march=native as a shared
// library and times it in its own process, taking turns with the blits), so its time is that
// of the memory and the caches, not of the arithmetic.
#include <cstddef>
#include <cstdint>

// `passes` passes over n bytes of d and s. The benchmark places the two buffers 2 KiB + 64
// bytes apart modulo 4 KiB: buffers a multiple of 4 KiB apart make loads wait on earlier
// stores to the same low address bits, which would make the limit an artefact of placement.
extern "C" __attribute__((visibility("default"))) void stream_passes(uint8_t *__restrict d,
                                                                     const uint8_t *__restrict s,
                                                                     size_t n, int64_t passes) {
    for (int64_t p = 0; p < passes; ++p) {
        // Four vectors a step: in the cache the loop's own counting would be a bound too.
#pragma GCC unroll 4
        for (size_t i = 0; i < n; ++i) d[i] = d[i] > s[i] ? d[i] : s[i];
        // Each pass reads and writes memory anew: no folding of passes into one.
        asm volatile("" : : "r"(d), "r"(s) : "memory");
    }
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
