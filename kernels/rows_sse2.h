// SSE2 row kernels, for x86-64 CPUs below the vector instruction sets of Highway's own (its
// lowest there is SSSE3 in versions without an SSE2 target), and for builds without Highway.
// SSE2 is part of every x86-64 CPU, so this needs no compile flag of its own. Same chunk order
// and the same overlap rule as the Highway kernels (row_loop.h).
#ifndef KERNELS_ROWS_SSE2_H
#define KERNELS_ROWS_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "blend/blend_rules.h"
#include "kernels/pair_table.h"
#include "kernels/row_loop.h"
#include "kernels/row_table.h"
#include "kernels/rows_reference.h"

namespace kernels {
namespace sse2 {

// The bytes one chunk covers.
constexpr size_t kChunk = 16;

// A rule on 16 bytes at once; a rule without a specialisation here goes through the byte loop
// in the SSE2 table (row_table.h).
template <class Rule>
struct Op : NoVectorForm {};

template <>
struct Op<blend::Add> {
    explicit Op(blend::Add) {}
    __m128i operator()(__m128i d, __m128i s) const { return _mm_adds_epu8(d, s); }
};

template <>
struct Op<blend::Subtract> {
    explicit Op(blend::Subtract) {}
    __m128i operator()(__m128i d, __m128i s) const { return _mm_subs_epu8(d, s); }
};

template <>
struct Op<blend::Min> {
    explicit Op(blend::Min) {}
    __m128i operator()(__m128i d, __m128i s) const { return _mm_min_epu8(d, s); }
};

template <>
struct Op<blend::Max> {
    explicit Op(blend::Max) {}
    __m128i operator()(__m128i d, __m128i s) const { return _mm_max_epu8(d, s); }
};

// Even bytes: the high half of d_lo * (s_lo << 8) is (d_lo * s_lo) >> 8, at most 254, in the
// low byte. Odd bytes: the high half of (d_hi << 8) * (s_hi << 8) is d_hi * s_hi, whose high
// byte is the result.
template <>
struct Op<blend::Multiply> {
    explicit Op(blend::Multiply) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i lo = _mm_set1_epi16(0x00FF);
        const __m128i even = _mm_mulhi_epu16(_mm_and_si128(d, lo), _mm_slli_epi16(s, 8));
        const __m128i odd = _mm_mulhi_epu16(_mm_andnot_si128(lo, d), _mm_andnot_si128(lo, s));
        return _mm_or_si128(even, _mm_andnot_si128(lo, odd));
    }
};

// In 16-bit lanes, t = d * s + 128 (at most 65153), then (t + (t >> 8)) >> 8, which for every
// 16-bit t is the high half of t * 257.
template <>
struct Op<blend::Multiply255> {
    explicit Op(blend::Multiply255) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i lo = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
        const __m128i k257 = _mm_set1_epi16(257);
        const __m128i te =
            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, lo), _mm_and_si128(s, lo)), half);
        const __m128i to =
            _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), _mm_srli_epi16(s, 8)), half);
        const __m128i even = _mm_mulhi_epu16(te, k257);
        const __m128i odd = _mm_slli_epi16(_mm_mulhi_epu16(to, k257), 8);
        return _mm_or_si128(even, odd);
    }
};

// With A = a << 8: the high half of s_lo * A is (s_lo * a) >> 8; that of (s_hi << 8) * A is
// s_hi * a, whose high byte is the odd byte's scaled source.
template <>
struct Op<blend::AddAlpha> {
    __m128i a8;
    explicit Op(blend::AddAlpha rule) : a8(_mm_set1_epi16(static_cast<short>(rule.a << 8))) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i lo = _mm_set1_epi16(0x00FF);
        const __m128i even = _mm_mulhi_epu16(_mm_and_si128(s, lo), a8);
        const __m128i odd = _mm_mulhi_epu16(_mm_andnot_si128(lo, s), a8);
        return _mm_adds_epu8(d, _mm_or_si128(even, _mm_andnot_si128(lo, odd)));
    }
};

// (d * s + 255) >> 8 in 16-bit lanes, the high byte of each lane's sum.
template <>
struct Op<blend::MultiplyPygame> {
    explicit Op(blend::MultiplyPygame) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i lo = _mm_set1_epi16(0x00FF), k255 = _mm_set1_epi16(255);
        const __m128i te =
            _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, lo), _mm_and_si128(s, lo)), k255);
        const __m128i to =
            _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), _mm_srli_epi16(s, 8)), k255);
        return _mm_or_si128(_mm_srli_epi16(te, 8), _mm_andnot_si128(lo, to));
    }
};

// The source scaled as multiply_255 scales (t = s * a + 128, the high half of t * 257), then
// added with saturation.
template <>
struct Op<blend::AddAlpha255> {
    __m128i a;
    explicit Op(blend::AddAlpha255 rule) : a(_mm_set1_epi16(static_cast<short>(rule.a))) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i lo = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
        const __m128i k257 = _mm_set1_epi16(257);
        const __m128i te = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(s, lo), a), half);
        const __m128i to = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(s, 8), a), half);
        const __m128i even = _mm_mulhi_epu16(te, k257);
        const __m128i odd = _mm_slli_epi16(_mm_mulhi_epu16(to, k257), 8);
        return _mm_adds_epu8(d, _mm_or_si128(even, odd));
    }
};

// The pixel rules' ops work on four whole pixels, a pixel's byte k being bits 8k..8k+7 of its
// word (little-endian, as on every x86). Each has a static dispatch(rule, f), which calls f
// with the op made for the call's flags and opacity, fixed at compile time.

// f(Op<kOpaqueTarget, kOpaqueSource, kScaled>(rule)) for the rule's flags and whether its
// opacity is below 255.
template <template <bool, bool, bool> class Op, class Rule, class F>
KERNELS_ROWS_INLINE void dispatch_flags(const Rule &rule, F &&f) {
    const bool scaled = rule.opacity != 255;
    switch (rule.flags & 3u) {
        case 0: return scaled ? f(Op<false, false, true>(rule)) : f(Op<false, false, false>(rule));
        case blend::kOpaqueTarget:
            return scaled ? f(Op<true, false, true>(rule)) : f(Op<true, false, false>(rule));
        case blend::kOpaqueSource:
            return scaled ? f(Op<false, true, true>(rule)) : f(Op<false, true, false>(rule));
        default: return scaled ? f(Op<true, true, true>(rule)) : f(Op<true, true, false>(rule));
    }
}

// round(x * y / 255) in each 16-bit lane of x and y, bytes both: t = x * y + 128 (at most
// 65153), the high half of t * 257, as multiply_255 rounds.
inline __m128i mul255_16(__m128i x, __m128i y) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128)),
                           _mm_set1_epi16(257));
}

// round(x * y / 255) per byte, y the same in both bytes of each 16-bit lane (at most 255).
inline __m128i mul255_bytes(__m128i x, __m128i y16) {
    const __m128i lo = _mm_set1_epi16(0x00FF);
    return _mm_or_si128(mul255_16(_mm_and_si128(x, lo), y16),
                        _mm_slli_epi16(mul255_16(_mm_srli_epi16(x, 8), y16), 8));
}

// Each pixel's byte at 8 * shift bits (a count register) in both 16-bit halves of its word.
inline __m128i broadcast16(__m128i v, __m128i shift) {
    const __m128i b = _mm_and_si128(_mm_srl_epi32(v, shift), _mm_set1_epi32(0xFF));
    return _mm_or_si128(b, _mm_slli_epi32(b, 16));
}

// a | (b & ~mask) | ... : the bytes of `yes` where mask is set, of `no` elsewhere.
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// "over" as the Highway form computes it (kernels/rows_simd.cpp, OverOp, which says why it is
// exact): onto an opaque target (or four pixels whose alpha bytes are all 255) each byte is
// round((s * a + d * (255 - a)) / 255) in 16-bit lanes, with a of each pixel in both halves of
// its word and 0 as the weight of the alpha byte; onto a translucent one, one pixel per 32-bit
// lane in floats, the correctly rounded quotient rounded half up.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct OverOp {
    blend::Over rule;
    __m128i shift;      // 8 * alpha, the count of the shifts that bring alpha down
    __m128i others;     // 0xFF in the bytes of each pixel but its alpha byte
    __m128i keep_even;  // the weights' mask of the even bytes (0 for an alpha byte there)
    __m128i keep_odd;   // and of the odd ones

    explicit OverOp(const blend::Over &r)
        : rule(r),
          shift(_mm_cvtsi32_si128(int(8 * r.alpha))),
          others(_mm_set1_epi32(int(~(0xFFu << (8 * r.alpha))))),
          keep_even(_mm_set1_epi32(int(r.alpha == 0   ? 0xFFFF0000u
                                       : r.alpha == 2 ? 0x0000FFFFu
                                                      : ~0u))),
          keep_odd(_mm_set1_epi32(int(r.alpha == 1   ? 0xFFFF0000u
                                      : r.alpha == 3 ? 0x0000FFFFu
                                                     : ~0u))) {}

    __m128i operator()(__m128i d, __m128i s) const {
        if constexpr (!kOpaqueTarget) {
            const __m128i full = _mm_cmpeq_epi8(_mm_or_si128(d, others), _mm_set1_epi8(-1));
            if (_mm_movemask_epi8(full) != 0xFFFF) return translucent(d, s);
        }
        __m128i a;  // a of each pixel in both 16-bit halves of its word
        if constexpr (kOpaqueSource) {
            a = _mm_set1_epi16(short(kScaled ? rule.opacity : 255));
        } else {
            a = broadcast16(s, shift);
            if constexpr (kScaled) a = mul255_16(a, _mm_set1_epi16(short(rule.opacity)));
        }
        // Onto an opaque target (or alpha bytes of 255), the alpha byte's weight is 0.
        const __m128i ae = _mm_and_si128(a, keep_even), ao = _mm_and_si128(a, keep_odd);
        const __m128i k255 = _mm_set1_epi16(255), lo = _mm_set1_epi16(0x00FF);
        const __m128i half = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
        const __m128i xe = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(s, lo), ae),
                                                       _mm_mullo_epi16(_mm_and_si128(d, lo),
                                                                       _mm_sub_epi16(k255, ae))),
                                         half);
        const __m128i xo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(s, 8), ao),
                                                       _mm_mullo_epi16(_mm_srli_epi16(d, 8),
                                                                       _mm_sub_epi16(k255, ao))),
                                         half);
        return _mm_or_si128(_mm_mulhi_epu16(xe, k257),
                            _mm_slli_epi16(_mm_mulhi_epu16(xo, k257), 8));
    }

    __m128i translucent(__m128i d, __m128i s) const {
        switch (rule.alpha) {
            case 0: return translucent_at<0>(d, s);
            case 1: return translucent_at<1>(d, s);
            case 2: return translucent_at<2>(d, s);
            default: return translucent_at<3>(d, s);
        }
    }

    template <unsigned kByte>
    static __m128i byte_of(__m128i w) {
        if constexpr (kByte == 3)
            return _mm_srli_epi32(w, 24);
        else
            return _mm_and_si128(_mm_srli_epi32(w, 8 * kByte), _mm_set1_epi32(0xFF));
    }

    template <unsigned kAlpha>
    __m128i translucent_at(__m128i d, __m128i s) const {
        __m128i a;
        if constexpr (kOpaqueSource) {
            a = _mm_set1_epi32(int(kScaled ? rule.opacity : 255));
        } else {
            a = byte_of<kAlpha>(s);
            if constexpr (kScaled) a = mul255_16(a, _mm_set1_epi32(int(rule.opacity)));
        }
        const __m128 af = _mm_cvtepi32_ps(a), bf = _mm_cvtepi32_ps(byte_of<kAlpha>(d));
        const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128 rest = _mm_mul_ps(bf, _mm_sub_ps(k255, af));
        const __m128 a255 = _mm_mul_ps(af, k255);
        const __m128i out_alpha = _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(rest, _mm_set1_ps(1.0f / 255.0f)), _mm_add_ps(af, half)));
        __m128i out = _mm_slli_epi32(out_alpha, 8 * kAlpha);
        const __m128 rest_d = _mm_max_ps(rest, _mm_set1_ps(1.0f / 1024.0f));
        const __m128 den = _mm_add_ps(a255, rest_d);
        const auto colour = [&](auto c) {
            constexpr unsigned kC = decltype(c)::value;
            if constexpr (kC != kAlpha) {
                const __m128 n = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(byte_of<kC>(s)), a255),
                                            _mm_mul_ps(_mm_cvtepi32_ps(byte_of<kC>(d)), rest_d));
                const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_div_ps(n, den), half));
                out = _mm_or_si128(out, _mm_slli_epi32(q, 8 * kC));
            }
        };
        colour(std::integral_constant<unsigned, 0>());
        colour(std::integral_constant<unsigned, 1>());
        colour(std::integral_constant<unsigned, 2>());
        colour(std::integral_constant<unsigned, 3>());
        return out;
    }
};

template <>
struct Op<blend::Over> {
    template <class F>
    static KERNELS_ROWS_INLINE void dispatch(const blend::Over &rule, F &&f) {
        dispatch_flags<OverOp>(rule, f);
    }
};

// "premultiplied" as the Highway form computes it: s' (scaled by the opacity where it is below
// 255), then min(s' + round(d * (255 - a') / 255), 255) with a' of each pixel in both halves
// of its word; an opaque target's alpha byte taken back from d.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct PremultipliedOp {
    blend::Premultiplied rule;
    __m128i shift, alpha_byte;
    explicit PremultipliedOp(const blend::Premultiplied &r)
        : rule(r),
          shift(_mm_cvtsi32_si128(int(8 * r.alpha))),
          alpha_byte(_mm_set1_epi32(int(0xFFu << (8 * r.alpha)))) {}

    __m128i operator()(__m128i d, __m128i s) const {
        if constexpr (kOpaqueSource) s = _mm_or_si128(s, alpha_byte);
        if constexpr (kScaled) s = mul255_bytes(s, _mm_set1_epi16(short(rule.opacity)));
        const __m128i w = _mm_xor_si128(broadcast16(s, shift), _mm_set1_epi16(0x00FF));
        const __m128i out = _mm_adds_epu8(s, mul255_bytes(d, w));
        if constexpr (kOpaqueTarget) return select(alpha_byte, d, out);
        return out;
    }
};

template <>
struct Op<blend::Premultiplied> {
    template <class F>
    static KERNELS_ROWS_INLINE void dispatch(const blend::Premultiplied &rule, F &&f) {
        dispatch_flags<PremultipliedOp>(rule, f);
    }
};

// "over_pygame" as the Highway form computes it (kernels/rows_simd.cpp, OverPygameOp): a and
// (onto a target with alpha) b of each pixel in both halves of its word, each colour
// (d * (256 - a) + s * (a + 1)) >> 8 in 16-bit lanes.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct OverPygameOp {
    blend::OverPygame rule;
    __m128i shift, alpha_byte;
    explicit OverPygameOp(const blend::OverPygame &r)
        : rule(r),
          shift(_mm_cvtsi32_si128(int(8 * r.alpha))),
          alpha_byte(_mm_set1_epi32(int(0xFFu << (8 * r.alpha)))) {}

    // floor(x / 255) for every 16-bit x: the high half of x * 0x8081, shifted down by 7.
    static __m128i div255(__m128i x) {
        return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
    }

    __m128i operator()(__m128i d, __m128i s) const {
        __m128i a;
        if constexpr (kOpaqueSource) {
            a = _mm_set1_epi16(short(kScaled ? rule.opacity : 255));
        } else {
            a = broadcast16(s, shift);
            if constexpr (kScaled)
                a = div255(_mm_mullo_epi16(a, _mm_set1_epi16(short(rule.opacity))));
        }
        const __m128i lo = _mm_set1_epi16(0x00FF);
        const __m128i wa = _mm_add_epi16(a, _mm_set1_epi16(1));
        const __m128i wd = _mm_sub_epi16(_mm_set1_epi16(256), a);
        const __m128i even = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, lo), wd),
                                           _mm_mullo_epi16(_mm_and_si128(s, lo), wa));
        const __m128i odd = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), wd),
                                          _mm_mullo_epi16(_mm_srli_epi16(s, 8), wa));
        const __m128i colours = _mm_or_si128(_mm_srli_epi16(even, 8), _mm_andnot_si128(lo, odd));
        if constexpr (kOpaqueTarget) {
            const __m128i rest = _mm_andnot_si128(alpha_byte, colours);
            return kScaled ? _mm_or_si128(rest, alpha_byte) : rest;
        } else {
            const __m128i b = broadcast16(d, shift);
            const __m128i none = _mm_cmpeq_epi16(b, _mm_setzero_si128());
            const __m128i out_alpha =
                _mm_sub_epi16(_mm_add_epi16(a, b), div255(_mm_mullo_epi16(a, b)));
            const __m128i alpha_bytes = _mm_or_si128(out_alpha, _mm_slli_epi16(out_alpha, 8));
            return select(alpha_byte, alpha_bytes, select(none, s, colours));
        }
    }
};

template <>
struct Op<blend::OverPygame> {
    template <class F>
    static KERNELS_ROWS_INLINE void dispatch(const blend::OverPygame &rule, F &&f) {
        dispatch_flags<OverPygameOp>(rule, f);
    }
};

// "premultiplied_pygame" as the Highway form computes it: s' + d - (((d + 1) * a') >> 8) per
// byte, saturated, a' of each pixel in both halves of its word.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct PremultipliedPygameOp {
    blend::PremultipliedPygame rule;
    __m128i shift, alpha_byte;
    explicit PremultipliedPygameOp(const blend::PremultipliedPygame &r)
        : rule(r),
          shift(_mm_cvtsi32_si128(int(8 * r.alpha))),
          alpha_byte(_mm_set1_epi32(int(0xFFu << (8 * r.alpha)))) {}

    __m128i operator()(__m128i d, __m128i s) const {
        if constexpr (kOpaqueSource) s = _mm_or_si128(s, alpha_byte);
        if constexpr (kScaled) s = mul255_bytes(s, _mm_set1_epi16(short(rule.opacity)));
        const __m128i a = broadcast16(s, shift);
        const __m128i lo = _mm_set1_epi16(0x00FF), one = _mm_set1_epi16(1);
        const __m128i te = _mm_mullo_epi16(_mm_add_epi16(_mm_and_si128(d, lo), one), a);
        const __m128i to = _mm_mullo_epi16(_mm_add_epi16(_mm_srli_epi16(d, 8), one), a);
        const __m128i taken = _mm_or_si128(_mm_srli_epi16(te, 8), _mm_andnot_si128(lo, to));
        return _mm_adds_epu8(s, _mm_sub_epi8(d, taken));
    }
};

template <>
struct Op<blend::PremultipliedPygame> {
    template <class F>
    static KERNELS_ROWS_INLINE void dispatch(const blend::PremultipliedPygame &rule, F &&f) {
        dispatch_flags<PremultipliedPygameOp>(rule, f);
    }
};

// ---- The W3C separable blend modes ------------------------------------------------------------

// round(a * b / 255) per byte, as Op<blend::Multiply255> computes it.
inline __m128i mul255_each(__m128i a, __m128i b) {
    const __m128i lo = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
    const __m128i k257 = _mm_set1_epi16(257);
    const __m128i te =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo)), half);
    const __m128i to =
        _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)), half);
    return _mm_or_si128(_mm_mulhi_epu16(te, k257), _mm_slli_epi16(_mm_mulhi_epu16(to, k257), 8));
}

// 0xFF where a byte is 128 or more, else 0.
inline __m128i high_half(__m128i v) { return _mm_cmplt_epi8(v, _mm_setzero_si128()); }

// blend::hard_light(d, s) per byte: s2 = 2s, or 2s - 255 (2s + 1 modulo 256) from 128 on,
// through one multiply_255; the screen half wraps modulo 256 to its byte.
inline __m128i hard_light_bytes(__m128i d, __m128i s) {
    const __m128i hi = high_half(s);
    const __m128i s2 = _mm_sub_epi8(_mm_add_epi8(s, s), hi);
    const __m128i m = mul255_each(d, s2);
    return _mm_or_si128(_mm_and_si128(hi, _mm_sub_epi8(_mm_add_epi8(d, s2), m)),
                        _mm_andnot_si128(hi, m));
}

template <>
struct Op<blend::Screen> {
    explicit Op(blend::Screen) {}
    __m128i operator()(__m128i d, __m128i s) const {
        return _mm_sub_epi8(_mm_add_epi8(d, s), mul255_each(d, s));
    }
};

template <>
struct Op<blend::HardLight> {
    explicit Op(blend::HardLight) {}
    __m128i operator()(__m128i d, __m128i s) const { return hard_light_bytes(d, s); }
};

template <>
struct Op<blend::Overlay> {
    explicit Op(blend::Overlay) {}
    __m128i operator()(__m128i d, __m128i s) const { return hard_light_bytes(s, d); }
};

// d + s - m below 128, d - m from there, m = round(d2 * s / 255) with d2 as hard_light's s2.
template <>
struct Op<blend::Exclusion> {
    explicit Op(blend::Exclusion) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i hi = high_half(d);
        const __m128i m = mul255_each(_mm_sub_epi8(_mm_add_epi8(d, d), hi), s);
        return _mm_sub_epi8(_mm_add_epi8(d, _mm_andnot_si128(hi, s)), m);
    }
};

template <>
struct Op<blend::Difference> {
    explicit Op(blend::Difference) {}
    __m128i operator()(__m128i d, __m128i s) const {
        return _mm_or_si128(_mm_subs_epu8(d, s), _mm_subs_epu8(s, d));
    }
};

template <>
struct Op<blend::Normal> {
    explicit Op(blend::Normal) {}
    __m128i operator()(__m128i, __m128i s) const { return s; }
};

// Each byte of the 32-bit lanes of a and b as floats through f; the low byte of the nearest
// whole number to its result (from -0.5 to 2^22: adding 2^23 leaves it in the float's low
// bits) goes back to that byte.
template <class F>
inline __m128i bytes_through_floats(__m128i a, __m128i b, const F &f) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 magic = _mm_set1_ps(8388608.0f);
    __m128i out = _mm_setzero_si128();
    for (int shift = 0; shift < 32; shift += 8) {
        const __m128 fa = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(a, shift), byte));
        const __m128 fb = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(b, shift), byte));
        const __m128i r = _mm_and_si128(_mm_castps_si128(_mm_add_ps(f(fa, fb), magic)), byte);
        out = _mm_or_si128(out, _mm_slli_epi32(r, shift));
    }
    return out;
}

// As VectorOp<blend::ColorDodge> (kernels/rows_simd.cpp): with q = max(255 - s, 1) and
// d' = min(d, q), the nearest whole number to (255 d' + 1/4) / q, correctly rounded.
template <>
struct Op<blend::ColorDodge> {
    explicit Op(blend::ColorDodge) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i q = _mm_max_epu8(_mm_xor_si128(s, _mm_set1_epi8(-1)), _mm_set1_epi8(1));
        return bytes_through_floats(_mm_min_epu8(d, q), q, [](__m128 fd, __m128 fq) {
            return _mm_div_ps(_mm_add_ps(_mm_mul_ps(fd, _mm_set1_ps(255.0f)), _mm_set1_ps(0.25f)),
                              fq);
        });
    }
};

// As VectorOp<blend::ColorBurn>: with s' = max(s, 1) and e = min(255 - d, s'), 255 minus the
// nearest whole number to (255 e - 1/4) / s'.
template <>
struct Op<blend::ColorBurn> {
    explicit Op(blend::ColorBurn) {}
    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i ones = _mm_set1_epi8(-1);
        const __m128i s1 = _mm_max_epu8(s, _mm_set1_epi8(1));
        const __m128i e = _mm_min_epu8(_mm_xor_si128(d, ones), s1);
        return _mm_xor_si128(ones, bytes_through_floats(e, s1, [](__m128 fe, __m128 fs) {
                                 return _mm_div_ps(_mm_sub_ps(_mm_mul_ps(fe, _mm_set1_ps(255.0f)),
                                                              _mm_set1_ps(0.25f)),
                                                   fs);
                             }));
    }
};

// From the table of all 65,536 results (SSE2 has no gather: one load a byte).
template <>
struct Op<blend::SoftLight> {
    const uint8_t *table;
    explicit Op(blend::SoftLight) : table(pair_table<blend::SoftLight>()) {}
    __m128i operator()(__m128i d, __m128i s) const {
        alignas(16) uint8_t db[16], sb[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(db), d);
        _mm_store_si128(reinterpret_cast<__m128i *>(sb), s);
        for (int i = 0; i < 16; ++i) db[i] = table[db[i] * 256 + sb[i]];
        return _mm_load_si128(reinterpret_cast<const __m128i *>(db));
    }
};


#include "kernels/sse2_mix_over.h"  // IWYU pragma: keep

// Op's result with byte `keep` of every 4-byte pixel taken from d: the rule is not copied.
template <class Op>
struct KeepByte {
    Op op;
    __m128i kept;  // 0xFF in the kept byte of each pixel
    __m128i operator()(__m128i d, __m128i s) const {
        return _mm_or_si128(_mm_and_si128(kept, d), _mm_andnot_si128(kept, op(d, s)));
    }
};

// Keeps a loaded vector in its register: a rule that uses an operand twice (the multiplies,
// keep_alpha's select) would otherwise have it loaded from memory once per use.
inline void in_register(__m128i &v) {
#if defined(__GNUC__)
    asm("" : "+x"(v));
#else
    (void)v;
#endif
}

// One chunk of 16 bytes at d + k: both loads before the store.
template <class Op>
KERNELS_ROWS_INLINE void chunk(uint8_t *d, const uint8_t *s, size_t k, const Op &op) {
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
    __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k));
    in_register(vs);
    in_register(vd);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), op(vd, vs));
}

// Chunks of 8 and of 4 bytes, in the low bytes of a vector (the rest zeros, blended and not
// stored).
template <class Op>
KERNELS_ROWS_INLINE void chunk8(uint8_t *d, const uint8_t *s, size_t k, const Op &op) {
    __m128i vs = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + k));
    __m128i vd = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + k));
    in_register(vs);
    in_register(vd);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k), op(vd, vs));
}

template <class Op>
KERNELS_ROWS_INLINE void chunk4(uint8_t *d, const uint8_t *s, size_t k, const Op &op) {
    int32_t ws, wd;
    std::memcpy(&ws, s + k, 4);
    std::memcpy(&wd, d + k, 4);
    __m128i vs = _mm_cvtsi32_si128(ws), vd = _mm_cvtsi32_si128(wd);
    in_register(vs);
    in_register(vd);
    const int32_t out = _mm_cvtsi128_si32(op(vd, vs));
    std::memcpy(d + k, &out, 4);
}

// Whole chunks, four a step in rows of four or more (in the cache the loop's own counting and
// branch would cost about what the blend does), each stored before the next is loaded, then
// one at a time, then 8 and 4 bytes where they fit, then single bytes: nothing outside [0, n).
template <class Op, class Tail>
KERNELS_ROWS_INLINE void row_of(uint8_t *d, const uint8_t *s, size_t n, const Op &op, Tail tail) {
    size_t k = 0;
    if (n >= kChunk) {
        if (n < 4 * kChunk) {
            do {
                chunk(d, s, k, op);
                k += kChunk;
            } while (k + kChunk <= n);
        } else {
            do {
                chunk(d, s, k, op);
                chunk(d, s, k + kChunk, op);
                chunk(d, s, k + 2 * kChunk, op);
                chunk(d, s, k + 3 * kChunk, op);
                k += 4 * kChunk;
            } while (k + 4 * kChunk <= n);
            for (; k + kChunk <= n; k += kChunk) chunk(d, s, k, op);
        }
        if (k == n) return;
    }
    if (k + 8 <= n) {
        chunk8(d, s, k, op);
        k += 8;
    }
    if (k + 4 <= n) {
        chunk4(d, s, k, op);
        k += 4;
    }
    tail(d + k, s + k, n - k);
}

template <class Rule>
KERNELS_ROWS_INLINE void row(uint8_t *d, const uint8_t *s, size_t n, Rule rule) {
    row_of(d, s, n, Op<Rule>(rule),
           [&](uint8_t *dk, const uint8_t *sk, size_t m) { row_reference(dk, sk, m, rule); });
}

// Every chunk is a multiple of 4 bytes, so each starts on a pixel, as does the tail.
template <class Rule>
KERNELS_ROWS_INLINE void row_keep(uint8_t *d, const uint8_t *s, size_t n, Rule rule,
                                  unsigned keep) {
    const KeepByte<Op<Rule>> op{Op<Rule>(rule), _mm_set1_epi32(int(0xFFu << (8 * keep)))};
    row_of(d, s, n, op, [&](uint8_t *dk, const uint8_t *sk, size_t m) {
        row_reference_keep(dk, sk, m, rule, keep);
    });
}

// The SSE2 table's entry for a rule with an Op. A pixel rule's rows: whole pixels through the
// same chunks, from a copy of a source that shares dst's memory (pixel_rows), with the op its
// Op makes for the call (its dispatch), a copy of it per row that no byte store can change.
template <class Rule>
struct Rows {
    static void run(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                    size_t h, blend::Operand op) {
        if constexpr (blend::is_pixel_rule<Rule>) {
            const Rule rule = blend::make_rule<Rule>(op);
            const unsigned keep = op.kept;
            Op<Rule>::dispatch(rule, [&](const auto &vop) {
                using PixelOp = std::decay_t<decltype(vop)>;
                pixel_rows(d, dpitch, s, spitch, n, h,
                           [&](uint8_t *dr, const uint8_t *sr, size_t m) {
                               const PixelOp row_op = vop;
                               m &= ~size_t(3);  // whole pixels only, as the reference blends
                               auto tail = [&](uint8_t *dk, const uint8_t *sk, size_t r) {
                                   row_reference_pixels(dk, sk, r, rule, keep);
                               };
                               if (keep < 4)
                                   row_of(dr, sr, m,
                                          KeepByte<PixelOp>{row_op, _mm_set1_epi32(
                                                                        int(0xFFu << (8 * keep)))},
                                          tail);
                               else
                                   row_of(dr, sr, m, row_op, tail);
                           });
            });
        } else {
            rows_through<Rule>(&row<Rule>, &row_keep<Rule>, kChunk, d, dpitch, s, spitch, n, h, op);
        }
    }
};

}  // namespace sse2
}  // namespace kernels

#endif
