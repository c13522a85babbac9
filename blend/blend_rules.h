// The blend rules shared by the rectangle blitters and the pixel operations: byte rules combine
// one operand byte `s` into one destination byte `d` in place, pixel rules the four bytes of an
// operand pixel into the four of a destination pixel (Kind, below).
// These are the definition of correct: every fast path must match them byte for byte.
#ifndef BLEND_BLEND_RULES_H
#define BLEND_BLEND_RULES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace blend {

// round(x * y / 255) for bytes x and y, without a division (no pair is a tie):
// t = x * y + 128, then (t + (t >> 8)) >> 8.
constexpr uint32_t mul255(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

struct Add {
    void operator()(uint8_t &d, uint8_t s) const {
        unsigned t = unsigned(d) + s;
        d = uint8_t(t > 255 ? 255 : t);
    }
};

// The source byte is scaled on its own first: (s * a) >> 8, dividing by 256, not 255.
struct AddAlpha {
    static constexpr bool kFactor = true;
    unsigned a;
    void operator()(uint8_t &d, uint8_t s) const {
        unsigned t = unsigned(d) + ((uint32_t(s) * a) >> 8);
        d = uint8_t(t > 255 ? 255 : t);
    }
};

// The source byte scaled on its own first, rounded to the nearest: d + round(s * a / 255)
// (t = s * a + 128, then (t + (t >> 8)) >> 8, as multiply_255), so a of 255 is add exactly.
struct AddAlpha255 {
    static constexpr bool kFactor = true;
    unsigned a;
    void operator()(uint8_t &d, uint8_t s) const {
        const unsigned u = unsigned(d) + mul255(s, a);
        d = uint8_t(u > 255 ? 255 : u);
    }
};

struct Subtract {
    void operator()(uint8_t &d, uint8_t s) const {
        int t = int(d) - int(s);
        d = uint8_t(t < 0 ? 0 : t);
    }
};

// Divides by 256, not 255: 255 * 255 gives 254.
struct Multiply {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t((unsigned(d) * s) >> 8); }
};

// d * s / 255 rounded to the nearest (no pair of bytes gives a tie), without a division:
// t = d * s + 128, then (t + (t >> 8)) >> 8. White is its identity, black stays black.
struct Multiply255 {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(mul255(d, s)); }
};

// pygame-ce's BLEND_RGBA_MULT: (d * s + 255) >> 8; white leaves d as it is, black makes 0.
struct MultiplyPygame {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t((unsigned(d) * s + 255) >> 8); }
};

// Min and max store only when the byte changes.
struct Min {
    void operator()(uint8_t &d, uint8_t s) const {
        if (s < d) d = s;
    }
};

struct Max {
    void operator()(uint8_t &d, uint8_t s) const {
        if (s > d) d = s;
    }
};

// The separable blend modes of W3C Compositing and Blending: B(Cb, Cs) on Cb = d / 255 and
// Cs = s / 255, times 255, rounded half up (floor(x + 1/2)), computed exactly. Where a quotient
// by 255 appears, no pair of bytes lies halfway (2 * x * y = 255 * odd has no solution), so
// mul255 rounds it as half up would.

// Cb + Cs - Cb * Cs: d + s - round(d * s / 255).
struct Screen {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(d + s - mul255(d, s)); }
};

// s <= 127: multiply(Cb, 2 Cs) = round(d * 2s / 255), 2s a byte; else screen(Cb, 2 Cs - 1),
// 2s - 255 a byte.
constexpr uint32_t hard_light(uint32_t d, uint32_t s) {
    if (s < 128) return mul255(d, 2 * s);
    const uint32_t s2 = 2 * s - 255;
    return d + s2 - mul255(d, s2);
}

struct HardLight {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(hard_light(d, s)); }
};

// hard_light with the roles swapped: decided by d.
struct Overlay {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(hard_light(s, d)); }
};

// d = 0: 0; s = 255: 255; else min(255, 255 d / (255 - s)) rounded half up (ties happen).
struct ColorDodge {
    void operator()(uint8_t &d, uint8_t s) const {
        if (d == 0) return;
        const uint32_t q = 255u - s;
        d = uint8_t(d >= q ? 255u : (510u * d + q) / (2 * q));
    }
};

// d = 255: 255; s = 0: 0; else 255 - min(255, 255 (255 - d) / s), rounded half up: 255 minus the
// quotient rounded half down, (510 e + s - 1) / (2 s) with e = 255 - d.
struct ColorBurn {
    void operator()(uint8_t &d, uint8_t s) const {
        if (d == 255) return;
        const uint32_t e = 255u - d;
        d = uint8_t(e >= s ? 0u : 255u - (510u * e + s - 1) / (2u * s));
    }
};

// W3C's soft light. s <= 127: d - round(N / 65025), N = (255 - 2s) d (255 - d), never a tie
// (65025 is odd). s >= 128 with k = 2s - 255: d <= 63 (Cb <= 1/4), D(Cb) a polynomial,
// d + round(k d (16 d^2 - 3060 d + 195075) / 16581375), never a tie either; d >= 64,
// D(Cb) = sqrt(Cb): d + k (sqrt(255 d) - d) / 255, irrational but for d = 255 (exactly 255),
// its rounding decided on integers: it is at least r - 1/2 exactly where
// T = 510 (r - d) - 255 + 2 k d is at most 0 or T^2 <= 4 k^2 * 255 d. A double's estimate is
// taken to the r those comparisons give.
inline uint32_t soft_light(uint32_t d, uint32_t s) {
    if (s <= 127) {
        const uint64_t n = uint64_t(255 - 2 * s) * d * (255 - d);
        return d - uint32_t((2 * n + 65024) / 130050);
    }
    const int64_t k = 2 * int64_t(s) - 255, dd = d;
    if (d <= 63) {
        const int64_t p = k * dd * (16 * dd * dd - 3060 * dd + 195075);
        return d + uint32_t((2 * p + 16581375) / 33162750);
    }
    const auto at_least = [&](int64_t r) {
        const int64_t t = 510 * (r - dd) - 255 + 2 * k * dd;
        return t <= 0 || t * t <= 4 * k * k * 255 * dd;
    };
    int64_t r =
        int64_t(double(dd) + double(k) * (std::sqrt(255.0 * double(dd)) - double(dd)) / 255 + 0.5);
    while (!at_least(r)) --r;
    while (at_least(r + 1)) ++r;
    return uint32_t(r);
}

struct SoftLight {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(soft_light(d, s)); }
};

struct Difference {
    void operator()(uint8_t &d, uint8_t s) const { d = uint8_t(d > s ? d - s : s - d); }
};

// Cb + Cs - 2 Cb Cs = Cb + Cs (1 - 2 Cb), as hard_light splits it by d: d <= 127:
// d + s - round(2d * s / 255); else d - round((2d - 255) * s / 255); 2d and 2d - 255 bytes.
struct Exclusion {
    void operator()(uint8_t &d, uint8_t s) const {
        d = uint8_t(d < 128 ? d + s - mul255(2u * d, s) : d - mul255(2u * d - 255, s));
    }
};

// The source's byte.
struct Normal {
    void operator()(uint8_t &d, uint8_t s) const { d = s; }
};

// What a pixel rule is told of the formats on both sides (Operand::flags), and what the row
// kernels are told of the source.
enum PixelFlags : unsigned {
    kOpaqueTarget = 1,  // dst's format has no alpha: b is 255 and its fourth byte stays as it is
    kOpaqueSource = 2,  // src's format has no alpha: a is 255, whatever the fourth byte holds
    // Every source row is one pixel's 4 bytes repeated, apart from dst (fill's): a row kernel
    // may hold a vector of them instead of loading each chunk; the bytes are the same.
    kSolidSource = 4,
};

// Straight-alpha compositing of the source over the target, correctly rounded (half up): with
// the source's colour byte s and alpha a, the target's colour d and alpha b, the result's alpha
// is a + round(b * (255 - a) / 255) and each colour round((s * a * 255 + d * b * (255 - a)) /
// (255 * a + b * (255 - a))); where a is 0 the target stays as it is. a is first scaled by the
// call's opacity, round(a * opacity / 255). A pixel rule: the byte of alpha is an argument.
struct Over {
    static constexpr bool kFactor = true;  // alpha= is its opacity
    unsigned alpha;                        // the byte of a pixel that holds alpha, 0 to 3
    unsigned opacity;                      // 0 to 255
    unsigned flags;                        // PixelFlags
    void operator()(uint8_t *d, const uint8_t *s) const {
        const uint32_t a = mul255(flags & kOpaqueSource ? 255 : s[alpha], opacity);
        if (a == 0) return;
        const uint32_t b = flags & kOpaqueTarget ? 255 : d[alpha];
        const uint32_t rest = b * (255 - a);
        const uint32_t den = 255 * a + rest;
        for (unsigned i = 0; i < 4; ++i)
            if (i != alpha)
                d[i] = uint8_t((2 * (uint32_t(s[i]) * a * 255 + uint32_t(d[i]) * rest) + den) /
                               (2 * den));
        if (!(flags & kOpaqueTarget)) d[alpha] = uint8_t(a + (2 * rest + 255) / 510);
    }
};

// Compositing of a premultiplied source over the target, correctly rounded: each byte of the
// source, alpha's too, is first scaled by the opacity (round(x * opacity / 255)); then with the
// source's alpha a each byte becomes s + round(d * (255 - a) / 255), saturated at 255 (a byte
// above alpha is no premultiplied colour: it saturates, never wraps).
struct Premultiplied {
    static constexpr bool kFactor = true;
    unsigned alpha, opacity, flags;
    void operator()(uint8_t *d, const uint8_t *s) const {
        uint32_t sp[4];
        for (unsigned i = 0; i < 4; ++i) sp[i] = mul255(s[i], opacity);
        if (flags & kOpaqueSource) sp[alpha] = mul255(255, opacity);
        const uint32_t rest = 255 - sp[alpha];
        for (unsigned i = 0; i < 4; ++i) {
            if (i == alpha && (flags & kOpaqueTarget)) continue;
            const uint32_t v = sp[i] + mul255(d[i], rest);
            d[i] = uint8_t(v > 255 ? 255 : v);
        }
    }
};

// pygame-ce's blit of a source with per-pixel alpha and no flags, byte for byte: with the
// source's alpha a (its per-surface alpha o, where set, first: a * o / 255, the floor), each
// colour byte becomes d + (((s - d) * a + s) >> 8), here as the floor of
// (d * (256 - a) + s * (a + 1)) / 256 (the same value, no negative term). Onto a target with
// alpha b: where b is 0 the colours are the source's and alpha a, else alpha a + b - a * b / 255
// (the floor). A target without alpha gets 0 in its fourth byte, 255 when o is below 255. Not
// the identity where a is 0: a transparent target pixel takes the source's colours.
struct OverPygame {
    static constexpr bool kFactor = true;
    unsigned alpha, opacity, flags;
    void operator()(uint8_t *d, const uint8_t *s) const {
        uint32_t a = flags & kOpaqueSource ? 255 : s[alpha];
        if (opacity != 255) a = a * opacity / 255;
        const bool opaque_target = flags & kOpaqueTarget;
        const uint32_t b = opaque_target ? 255 : d[alpha];
        for (unsigned i = 0; i < 4; ++i)
            if (i != alpha)
                d[i] = b == 0 ? s[i] : uint8_t((uint32_t(d[i]) * (256 - a) + s[i] * (a + 1)) >> 8);
        if (opaque_target)
            d[alpha] = opacity == 255 ? 0 : 255;
        else
            d[alpha] = uint8_t(b == 0 ? a : a + b - a * b / 255);
    }
};

// pygame-ce's BLEND_PREMULTIPLIED, byte for byte for premultiplied sources (no colour above
// alpha): every byte, a target's fourth byte without alpha too, becomes
// s + d - (((d + 1) * a) >> 8), saturated at 255 (where s > a; never wrapped). Each source byte
// is scaled by the opacity first as premultiplied scales it; the per-surface alpha is not read
// (pygame-ce's blend ignores it).
struct PremultipliedPygame {
    static constexpr bool kFactor = true;
    static constexpr bool kSurfaceAlpha = false;
    unsigned alpha, opacity, flags;
    void operator()(uint8_t *d, const uint8_t *s) const {
        uint32_t sp[4] = {s[0], s[1], s[2], s[3]};
        if (flags & kOpaqueSource) sp[alpha] = 255;
        if (opacity != 255)
            for (uint32_t &v : sp) v = mul255(v, opacity);
        const uint32_t a = sp[alpha];
        for (unsigned i = 0; i < 4; ++i) {
            const uint32_t v = sp[i] + d[i] - (((uint32_t(d[i]) + 1) * a) >> 8);
            d[i] = uint8_t(v > 255 ? 255 : v);
        }
    }
};

// The W3C blend modes composited by the source's alpha (over=True): B(Cb, Cs) mixed into the
// source's colour by the target's alpha, then source-over, rounded once. Each mode's B times
// 255, exactly: (num + root * sqrt(radicand)) / den, den > 0 (soft light's D(Cb) is the one
// root).
struct Mixed {
    int64_t num, den, root = 0, radicand = 0;
};

inline Mixed mix_screen(int64_t d, int64_t s) { return {255 * (d + s) - d * s, 255}; }

// Cs <= 1/2: multiply(Cb, 2 Cs); else screen(Cb, 2 Cs - 1).
inline Mixed mix_hard_light(int64_t d, int64_t s) {
    if (s <= 127) return {2 * d * s, 255};
    return mix_screen(d, 2 * s - 255);
}

struct Multiply255Mix {
    static Mixed of(int64_t d, int64_t s) { return {d * s, 255}; }
};
struct ScreenMix {
    static Mixed of(int64_t d, int64_t s) { return mix_screen(d, s); }
};
struct OverlayMix {
    static Mixed of(int64_t d, int64_t s) { return mix_hard_light(s, d); }
};
struct DarkenMix {
    static Mixed of(int64_t d, int64_t s) { return {d < s ? d : s, 1}; }
};
struct LightenMix {
    static Mixed of(int64_t d, int64_t s) { return {d > s ? d : s, 1}; }
};
// Cb = 0: 0; Cs = 1: 1; else min(1, Cb / (1 - Cs)).
struct ColorDodgeMix {
    static Mixed of(int64_t d, int64_t s) {
        if (d == 0) return {0, 1};
        if (d >= 255 - s) return {255, 1};
        return {255 * d, 255 - s};
    }
};
// Cb = 1: 1; Cs = 0: 0; else 1 - min(1, (1 - Cb) / Cs).
struct ColorBurnMix {
    static Mixed of(int64_t d, int64_t s) {
        if (d == 255) return {255, 1};
        if (255 - d >= s) return {0, 1};
        return {255 * (s - (255 - d)), s};
    }
};
struct HardLightMix {
    static Mixed of(int64_t d, int64_t s) { return mix_hard_light(d, s); }
};
// Cs <= 1/2: Cb - (1 - 2 Cs) Cb (1 - Cb); else Cb + (2 Cs - 1) (D(Cb) - Cb), D(Cb) a
// polynomial for Cb <= 1/4 and sqrt(Cb) above (sqrt(Cb) times 255 is sqrt(255 d)).
struct SoftLightMix {
    static Mixed of(int64_t d, int64_t s) {
        if (s <= 127) return {65025 * d - (255 - 2 * s) * d * (255 - d), 65025};
        const int64_t k = 2 * s - 255;
        if (d <= 63) return {16581375 * d + k * d * (16 * d * d - 3060 * d + 195075), 16581375};
        return {(255 - k) * d, 255, k, 255 * d};
    }
};
struct DifferenceMix {
    static Mixed of(int64_t d, int64_t s) { return {d > s ? d - s : s - d, 1}; }
};
struct ExclusionMix {
    static Mixed of(int64_t d, int64_t s) { return {255 * (d + s) - 2 * d * s, 255}; }
};

namespace detail {
// x * y as two 64-bit halves, compared as one number: for soft light's squares (below 2^68),
// where a compiler may have no 128-bit integer.
struct Wide {
    uint64_t hi, lo;
};
inline Wide wide_product(uint64_t x, uint64_t y) {
    const uint64_t xl = x & 0xFFFFFFFFu, xh = x >> 32, yl = y & 0xFFFFFFFFu, yh = y >> 32;
    const uint64_t ll = xl * yl, lh = xl * yh, hl = xh * yl, hh = xh * yh;
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}
inline bool at_most(Wide x, Wide y) { return x.hi < y.hi || (x.hi == y.hi && x.lo <= y.lo); }
}  // namespace detail

// One colour byte of a mode over=True, exactly: with B = m / 255 (m = Mix::of(d, s)), a and b
// the source's and target's alpha bytes, rest = b (255 - a) and den = 255 a + rest,
// round((a ((255 - b) s + b m) + rest d) / den) (the mixed colour (1 - b) Cs + b B, then source
// over), half up. With m = (num + root sqrt(radicand)) / q: x = (P + Q sqrt(radicand)) / M for
// P = a (255 - b) s q + a b num + rest d q, Q = a b root, M = den q; without a root
// floor((2P + M) / 2M); with one, the largest r with r - 1/2 <= x: T = (2r - 1) M - 2P is at
// most 0 or T^2 <= 4 Q^2 radicand, from a double's estimate.
template <class Mix>
inline uint32_t mix_over(uint32_t d, uint32_t s, uint32_t a, uint32_t b, uint32_t rest,
                         uint32_t den) {
    const Mixed m = Mix::of(d, s);
    const int64_t p =
        int64_t(a) * (255 - b) * s * m.den + int64_t(a) * b * m.num + int64_t(rest) * d * m.den;
    const int64_t big_m = int64_t(den) * m.den;
    if (m.root == 0) return uint32_t((2 * p + big_m) / (2 * big_m));
    const int64_t q = int64_t(a) * b * m.root;
    const auto at_least = [&](int64_t r) {
        const int64_t t = (2 * r - 1) * big_m - 2 * p;
        return t <= 0 ||
               detail::at_most(detail::wide_product(uint64_t(t), uint64_t(t)),
                               detail::wide_product(uint64_t(2 * q), uint64_t(2 * q * m.radicand)));
    };
    int64_t r =
        int64_t((double(p) + double(q) * std::sqrt(double(m.radicand))) / double(big_m) + 0.5);
    while (r > 0 && !at_least(r)) --r;
    while (at_least(r + 1)) ++r;
    return uint32_t(r);
}

// A W3C mode with over=True (Mix: the mode's B): the source's alpha a (scaled by the opacity,
// as "over" scales it) and the target's b composite B(d, s) as mix_over rounds it; alpha
// a + round(b (255 - a) / 255); where a is 0 the target stays as it is. A format without alpha
// is opaque (255), a target's fourth byte then kept. Mix = the source's byte is "over" itself.
template <class Mix>
struct MixOver {
    static constexpr bool kFactor = true;
    unsigned alpha, opacity, flags;
    void operator()(uint8_t *d, const uint8_t *s) const {
        const uint32_t a = mul255(flags & kOpaqueSource ? 255 : s[alpha], opacity);
        if (a == 0) return;
        const uint32_t b = flags & kOpaqueTarget ? 255 : d[alpha];
        const uint32_t rest = b * (255 - a);
        const uint32_t den = 255 * a + rest;
        for (unsigned i = 0; i < 4; ++i)
            if (i != alpha) d[i] = uint8_t(mix_over<Mix>(d[i], s[i], a, b, rest, den));
        if (!(flags & kOpaqueTarget)) d[alpha] = uint8_t(a + (2 * rest + 255) / 510);
    }
};

// How a rule reads its bytes. A byte rule blends each byte of a pixel on its own, alpha's like
// the others: void(uint8_t &d, uint8_t s). A pixel rule blends the four bytes of a pixel
// together (it reads the alpha byte, whose place the call gives, to blend the others, and says
// what becomes of the alpha byte): void(uint8_t *d, const uint8_t *s), four bytes each.
enum class Kind { byte, pixel };

// The vector forms a rule must have, which the build then checks every table for
// (kernels/row_table.h): Highway's (a VectorOp in kernels/rows_simd.cpp) and SSE2's (an Op in
// kernels/rows_sse2.h). A rule without one runs the byte loop in that table.
enum Forms : unsigned { kNoForms = 0, kHighwayForm = 1, kSse2Form = 2, kBothForms = 3 };

// The W3C modes composited by the source's alpha: mode=..., over=True (BLEND_OVER_FORMS). Each
// colour from the mode's B unrounded, alpha as "over" makes it.
#define BLEND_MIX_OVER_FORMULA(mode)                                                        \
    "round((a * ((255 - b) * s + b * B) + b * (255 - a) * d) / (255 * a + b * (255 - a))) " \
    "for colours, B = " mode "(d, s) unrounded; alpha as over (mode='" mode "', over=True)"
#define BLEND_MIX_OVER_RULES(X)                                                                    \
    X(kMultiply255Over, MixOver<Multiply255Mix>, "multiply_255_over", pixel, kBothForms, true,     \
      false, BLEND_MIX_OVER_FORMULA("multiply_255"))                                               \
    X(kScreenOver, MixOver<ScreenMix>, "screen_over", pixel, kBothForms, true, false,              \
      BLEND_MIX_OVER_FORMULA("screen"))                                                            \
    X(kOverlayOver, MixOver<OverlayMix>, "overlay_over", pixel, kBothForms, true, false,           \
      BLEND_MIX_OVER_FORMULA("overlay"))                                                           \
    X(kDarkenOver, MixOver<DarkenMix>, "darken_over", pixel, kBothForms, true, false,              \
      BLEND_MIX_OVER_FORMULA("darken"))                                                            \
    X(kLightenOver, MixOver<LightenMix>, "lighten_over", pixel, kBothForms, true, false,           \
      BLEND_MIX_OVER_FORMULA("lighten"))                                                           \
    X(kColorDodgeOver, MixOver<ColorDodgeMix>, "color_dodge_over", pixel, kBothForms, true, false, \
      BLEND_MIX_OVER_FORMULA("color_dodge"))                                                       \
    X(kColorBurnOver, MixOver<ColorBurnMix>, "color_burn_over", pixel, kBothForms, true, false,    \
      BLEND_MIX_OVER_FORMULA("color_burn"))                                                        \
    X(kHardLightOver, MixOver<HardLightMix>, "hard_light_over", pixel, kBothForms, true, false,    \
      BLEND_MIX_OVER_FORMULA("hard_light"))                                                        \
    X(kSoftLightOver, MixOver<SoftLightMix>, "soft_light_over", pixel, kBothForms, true, false,    \
      BLEND_MIX_OVER_FORMULA("soft_light"))                                                        \
    X(kDifferenceOver, MixOver<DifferenceMix>, "difference_over", pixel, kBothForms, true, false,  \
      BLEND_MIX_OVER_FORMULA("difference"))                                                        \
    X(kExclusionOver, MixOver<ExclusionMix>, "exclusion_over", pixel, kBothForms, true, false,     \
      BLEND_MIX_OVER_FORMULA("exclusion"))

// Every rule, once: X(enumerator, functor, name, kind, vector forms, has a point form, in the
// SWIG modules, formula). Everything else is derived from this list: the Rule enum and
// RuleTypes below, the row tables (kernels/row_table.h), the point functions (kernels/point.h),
// blendmix's Mode and its mode names, docstrings and stub literals, the C++ tests' and the
// fuzzer's rule ranges. The order is each rule's index; the SWIG modules' rules come first, in
// their order.
#define BLEND_RULES(X)                                                                            \
    X(kAdd, Add, "add", byte, kBothForms, true, true, "min(d + s, 255)")                          \
    X(kAddAlpha, AddAlpha, "add_alpha", byte, kBothForms, false, true,                            \
      "min(d + (s * alpha >> 8), 255)")                                                           \
    X(kSubtract, Subtract, "subtract", byte, kBothForms, true, true, "max(d - s, 0)")             \
    X(kMultiply, Multiply, "multiply", byte, kBothForms, true, true, "d * s >> 8")                \
    X(kMin, Min, "min", byte, kBothForms, true, true, "min(d, s)")                                \
    X(kMax, Max, "max", byte, kBothForms, true, true, "max(d, s)")                                \
    X(kMultiply255, Multiply255, "multiply_255", byte, kBothForms, true, false,                   \
      "round(d * s / 255)")                                                                       \
    X(kAddAlpha255, AddAlpha255, "add_alpha_255", byte, kBothForms, false, false,                 \
      "min(d + round(s * alpha / 255), 255)")                                                     \
    X(kMultiplyPygame, MultiplyPygame, "multiply_pygame", byte, kBothForms, true, false,          \
      "(d * s + 255) >> 8")                                                                       \
    X(kOver, Over, "over", pixel, kBothForms, true, false,                                        \
      "a + round(b * (255 - a) / 255) for alpha, round((s * a * 255 + d * b * (255 - a)) / "      \
      "(255 * a + b * (255 - a))) for colours (a: src's alpha, b: dst's; none where a = 0)")      \
    X(kPremultiplied, Premultiplied, "premultiplied", pixel, kBothForms, true, false,             \
      "min(s + round(d * (255 - a) / 255), 255) for every byte (a: src's alpha; src "             \
      "premultiplied)")                                                                           \
    X(kOverPygame, OverPygame, "over_pygame", pixel, kBothForms, true, false,                     \
      "(d * (256 - a) + s * (a + 1)) >> 8 for colours, a + b - a * b / 255 for alpha; s and a "   \
      "where b = 0 (pygame-ce's SRCALPHA blit)")                                                  \
    X(kPremultipliedPygame, PremultipliedPygame, "premultiplied_pygame", pixel, kBothForms, true, \
      false,                                                                                      \
      "min(s + d - ((d + 1) * a >> 8), 255) for every byte (pygame-ce's "                         \
      "BLEND_PREMULTIPLIED)")                                                                     \
    X(kScreen, Screen, "screen", byte, kBothForms, true, false, "d + s - round(d * s / 255)")     \
    X(kOverlay, Overlay, "overlay", byte, kBothForms, true, false,                                \
      "hard_light with d and s swapped (W3C overlay)")                                            \
    X(kColorDodge, ColorDodge, "color_dodge", byte, kBothForms, true, false,                      \
      "0 where d = 0, else min(255, round(255 * d / (255 - s))) (W3C color-dodge)")               \
    X(kColorBurn, ColorBurn, "color_burn", byte, kBothForms, true, false,                         \
      "255 where d = 255, else 255 - min(255, 255 * (255 - d) / s) rounded (W3C color-burn)")     \
    X(kHardLight, HardLight, "hard_light", byte, kBothForms, true, false,                         \
      "round(d * 2s / 255) where s <= 127, else screen(d, 2s - 255) (W3C hard-light)")            \
    X(kSoftLight, SoftLight, "soft_light", byte, kBothForms, true, false,                         \
      "W3C soft-light on d / 255 and s / 255, times 255, rounded")                                \
    X(kDifference, Difference, "difference", byte, kBothForms, true, false, "|d - s|")            \
    X(kExclusion, Exclusion, "exclusion", byte, kBothForms, true, false,                          \
      "d + s - round(2 * d * s / 255)")                                                           \
    X(kNormal, Normal, "normal", byte, kBothForms, true, false, "s")                              \
    BLEND_MIX_OVER_RULES(X)

// Further names of rules: X(enumerator, name). blendmix takes them wherever it takes a mode's
// name (Mode.darken is Mode.min); messages and docstrings name the rule by its own name.
#define BLEND_RULE_ALIASES(X) \
    X(kMin, "darken")         \
    X(kMax, "lighten")

// Each mode's form with over=True: X(byte rule, its over form). "normal" over is "over" itself.
#define BLEND_OVER_FORMS(X)           \
    X(kMultiply255, kMultiply255Over) \
    X(kScreen, kScreenOver)           \
    X(kOverlay, kOverlayOver)         \
    X(kMin, kDarkenOver)              \
    X(kMax, kLightenOver)             \
    X(kColorDodge, kColorDodgeOver)   \
    X(kColorBurn, kColorBurnOver)     \
    X(kHardLight, kHardLightOver)     \
    X(kSoftLight, kSoftLightOver)     \
    X(kDifference, kDifferenceOver)   \
    X(kExclusion, kExclusionOver)     \
    X(kNormal, kOver)

// A rule's identity: its index, which also indexes every row table.
#define BLEND_RULE_ENUMERATOR(e, type, name, kind, forms, point, swig, formula) e,
enum Rule : int { BLEND_RULES(BLEND_RULE_ENUMERATOR) kRuleCount };
#undef BLEND_RULE_ENUMERATOR

#define BLEND_RULE_TYPE(e, type, name, kind, forms, point, swig, formula) , type
template <class, class... Rules>
struct RuleList {
    using type = std::tuple<Rules...>;
};
using RuleTypes = typename RuleList<void BLEND_RULES(BLEND_RULE_TYPE)>::type;
#undef BLEND_RULE_TYPE
static_assert(std::tuple_size<RuleTypes>::value == kRuleCount, "one functor per rule");

// What is known of a rule besides its functor.
struct RuleInfo {
    Rule rule;
    const char *name;     // its name in blendmix ("add_alpha")
    Kind kind;            // byte or pixel
    unsigned forms;       // the vector forms every table must have (Forms)
    bool point;           // a pixel operation exists for it (points(), _dotmix)
    bool swig;            // _rectmix (and, with a point form, _dotmix) has it
    const char *formula;  // what d (destination byte) becomes, s the operand byte
    bool factor;          // it reads the call's factor (Operand::factor): alpha= of blendmix
    bool surface_alpha;   // without alpha=, its factor is the source's per-surface alpha
};

// Whether a rule's functor reads the call's factor (it says so: kFactor).
template <class R, class = void>
inline constexpr bool takes_factor = false;
template <class R>
inline constexpr bool takes_factor<R, std::void_t<decltype(R::kFactor)>> = R::kFactor;

// Whether a rule that takes a factor reads the source's per-surface alpha where none is given
// (all but one that says otherwise: kSurfaceAlpha).
template <class R, class = void>
inline constexpr bool takes_surface_alpha = takes_factor<R>;
template <class R>
inline constexpr bool takes_surface_alpha<R, std::void_t<decltype(R::kSurfaceAlpha)>> =
    R::kSurfaceAlpha;

#define BLEND_RULE_INFO(e, type, name, kind, forms, point, swig, formula) \
    RuleInfo{e,                                                           \
             name,                                                        \
             Kind::kind,                                                  \
             forms,                                                       \
             point,                                                       \
             swig,                                                        \
             formula,                                                     \
             takes_factor<type>,                                          \
             takes_surface_alpha<type>},
inline constexpr RuleInfo kRules[] = {BLEND_RULES(BLEND_RULE_INFO)};
#undef BLEND_RULE_INFO
static_assert(sizeof(kRules) / sizeof(kRules[0]) == kRuleCount, "one entry per rule");

template <Rule R>
using RuleType = std::tuple_element_t<R, RuleTypes>;

// The rule of `rule` with over=True (BLEND_OVER_FORMS), or kRuleCount where it has none.
constexpr Rule over_form(Rule rule) {
#define BLEND_OVER_FORM_CASE(byte, over) \
    if (rule == byte) return over;
    BLEND_OVER_FORMS(BLEND_OVER_FORM_CASE)
#undef BLEND_OVER_FORM_CASE
    return kRuleCount;
}

// Whether `rule` is a mode's form with over=True other than "over" itself (BLEND_OVER_FORMS).
constexpr bool is_over_form(Rule rule) {
#define BLEND_IS_OVER_FORM(byte, over) \
    if (over != kOver && rule == over) return true;
    BLEND_OVER_FORMS(BLEND_IS_OVER_FORM)
#undef BLEND_IS_OVER_FORM
    return false;
}

// Whether a functor is a pixel rule's (four bytes at a time) rather than a byte rule's.
template <class R>
inline constexpr bool is_pixel_rule = std::is_invocable_v<const R &, uint8_t *, const uint8_t *>;

namespace detail {
template <size_t... I>
constexpr bool kinds_agree(std::index_sequence<I...>) {
    return ((kRules[I].kind ==
             (is_pixel_rule<std::tuple_element_t<I, RuleTypes>> ? Kind::pixel : Kind::byte)) &&
            ...);
}
}  // namespace detail
static_assert(detail::kinds_agree(std::make_index_sequence<kRuleCount>()),
              "each rule's row names the kind its functor is");

// What one call gives a rule besides the bytes, four bytes passed in a register.
struct Operand {
    uint8_t factor = 0;  // alpha=: add_alpha's factor, a pixel rule's opacity
    uint8_t kept = 4;    // a byte of every pixel to leave as it is (keep_alpha), 0 to 3; 4: none
    uint8_t alpha = 3;   // the byte of a pixel that holds alpha (read by pixel rules), 0 to 3
    uint8_t flags = 0;   // what pixel rules are told of the formats (PixelFlags)
};

constexpr Operand operand(unsigned factor, unsigned kept = 4, unsigned alpha = 3,
                          unsigned flags = 0) {
    return Operand{uint8_t(factor), uint8_t(kept), uint8_t(alpha), uint8_t(flags)};
}

// The functor for one call: add_alpha carries the factor, a pixel rule the alpha byte's place;
// the other rules read nothing of it.
template <class R>
struct IsMixOver : std::false_type {};
template <class Mix>
struct IsMixOver<MixOver<Mix>> : std::true_type {};

template <class R>
inline R make_rule(Operand op) {
    if constexpr (IsMixOver<R>::value)
        return R{op.alpha & 3u, op.factor, op.flags};
    else
        return (void)op, R{};
}
template <>
inline AddAlpha make_rule<AddAlpha>(Operand op) {
    return AddAlpha{op.factor};
}
template <>
inline AddAlpha255 make_rule<AddAlpha255>(Operand op) {
    return AddAlpha255{op.factor};
}
template <>
inline Over make_rule<Over>(Operand op) {
    return Over{op.alpha & 3u, op.factor, op.flags};
}
template <>
inline Premultiplied make_rule<Premultiplied>(Operand op) {
    return Premultiplied{op.alpha & 3u, op.factor, op.flags};
}
template <>
inline OverPygame make_rule<OverPygame>(Operand op) {
    return OverPygame{op.alpha & 3u, op.factor, op.flags};
}
template <>
inline PremultipliedPygame make_rule<PremultipliedPygame>(Operand op) {
    return PremultipliedPygame{op.alpha & 3u, op.factor, op.flags};
}

namespace detail {
template <class F, size_t... I>
void visit_rule(Rule rule, Operand op, F &&f, std::index_sequence<I...>) {
    ((size_t(rule) == I ? (f(make_rule<std::tuple_element_t<I, RuleTypes>>(op)), 0) : 0), ...);
}
}  // namespace detail

// f(functor) with the functor of `rule` (for code that takes any rule by its index).
template <class F>
void visit_rule(Rule rule, Operand op, F &&f) {
    detail::visit_rule(rule, op, f, std::make_index_sequence<kRuleCount>());
}

}  // namespace blend

#endif
