// The floor under blendmix.points: the same random points, the same saturating add, in the
// tightest C++ loop with prefetching there is, no Python and no argument conversion, against
// the engine's own loop (engine::points) on the very same memory. Prints nanoseconds a point
// for each, and their ratio.
//
//     cmake -S . -B build/bench -DBLENDMIX_BINDINGS=OFF -DBLENDMIX_BENCH=ON
//     cmake --build build/bench --target points_floor && build/bench/points_floor
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/batch.h"

namespace {

constexpr int kW = 800, kH = 600;
constexpr size_t kPoints = 100000;

// The floor: an add of one 32-bit colour per point, saturating per byte (SWAR), 16 points of
// prefetch ahead.
__attribute__((noinline)) size_t floor_loop(uint8_t *pixels, int64_t pitch, const int32_t *xy,
                                            size_t n, uint32_t colour) {
    size_t inside = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 16 < n) {
            const int32_t x = xy[2 * (i + 16)], y = xy[2 * (i + 16) + 1];
            if (unsigned(x) < unsigned(kW) && unsigned(y) < unsigned(kH))
                __builtin_prefetch(pixels + y * pitch + 4 * x);
        }
        const int32_t x = xy[2 * i], y = xy[2 * i + 1];
        if (unsigned(x) >= unsigned(kW) || unsigned(y) >= unsigned(kH)) continue;
        uint8_t *p = pixels + y * pitch + 4 * x;
        uint32_t d;
        std::memcpy(&d, p, 4);
        // Per-byte saturating add: the sum without carries between bytes, then 0xFF where a
        // byte overflowed.
        const uint32_t sum = (d & 0x7F7F7F7Fu) + (colour & 0x7F7F7F7Fu);
        const uint32_t high = (d | colour) & 0x80808080u, carry = (d & colour) | (high & ~sum);
        const uint32_t overflow = carry & 0x80808080u;
        d = (sum ^ high) | ((overflow >> 7) * 0xFF);
        std::memcpy(p, &d, 4);
        ++inside;
    }
    return inside;
}

template <class F>
double best_ns(F f, int rounds) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - t0;
        best = std::min(best, t.count());
    }
    return best / double(kPoints);
}

}  // namespace

int main() {
    std::mt19937 rng(1);
    std::vector<int32_t> xy(2 * kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
        xy[2 * i] = int32_t(rng() % kW);
        xy[2 * i + 1] = int32_t(rng() % kH);
    }
    std::vector<uint8_t> a(size_t(kW) * kH * 4), b = a;
    const uint32_t colour = 0x01010101;
    blend::PixelView view;
    view.pixels = b.data();
    view.pitch = 4 * kW;
    view.width = kW;
    view.height = kH;
    view.clip = blend::Rect{0, 0, kW, kH};
    const engine::Rows rows{xy.data(), kPoints, 2};
    const engine::Colours colours{&colour, 1};
    // The same bytes from both first.
    floor_loop(a.data(), 4 * kW, xy.data(), kPoints, colour);
    engine::points(blend::kAdd, view, rows, colours);
    if (a != b) {
        std::fprintf(stderr, "points_floor: the floor and the engine differ\n");
        return 1;
    }
    double floor = 0, ours = 0;
    for (int turn = 0; turn < 5; ++turn) {  // taking turns, the machine being shared
        floor += best_ns([&] { floor_loop(a.data(), 4 * kW, xy.data(), kPoints, colour); }, 20);
        ours += best_ns([&] { engine::points(blend::kAdd, view, rows, colours); }, 20);
    }
    std::printf("100,000 random points on %dx%d, add: floor %.2f ns a point, engine %.2f ns a "
                "point, engine / floor %.2f\n",
                kW, kH, floor / 5, ours / 5, ours / floor);
    return 0;
}
