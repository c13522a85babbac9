// Vector row tables of the blend rules, compiled once per instruction set from this one
// source by Highway, and the list of those this CPU runs. The row loop and why its result is
// the byte-serial one: row_loop.h.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/rows_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstring>
#include <type_traits>

#include "blend/blend_rules.h"
#include "kernels/pair_table.h"
#include "kernels/row_loop.h"
#include "kernels/row_table.h"
#include "kernels/rows_reference.h"
#include "kernels/rows_simd.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A rule on a whole vector of bytes, made from the rule's byte functor; a rule without a
// specialisation here goes through the byte loop in this pass's table (row_table.h).
template <class Rule>
struct VectorOp : NoVectorForm {};

template <>
struct VectorOp<blend::Add> {
    explicit VectorOp(blend::Add) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const {
        return hn::SaturatedAdd(d, s);
    }
};

template <>
struct VectorOp<blend::Subtract> {
    explicit VectorOp(blend::Subtract) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const {
        return hn::SaturatedSub(d, s);
    }
};

// Min and max store every byte of a chunk: storing a byte unchanged is invisible.
template <>
struct VectorOp<blend::Min> {
    explicit VectorOp(blend::Min) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const {
        return hn::Min(d, s);
    }
};

template <>
struct VectorOp<blend::Max> {
    explicit VectorOp(blend::Max) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const {
        return hn::Max(d, s);
    }
};

// (d * s) >> 8 per byte, in 16-bit lanes: the high half of d_lo * (s_lo << 8) holds the even
// byte's result in its low byte, d_hi * s_hi (the high half of both shifted up by 8) the odd
// byte's in its high byte; OddEven takes each byte from the lane that holds it.
template <>
struct VectorOp<blend::Multiply> {
    explicit VectorOp(blend::Multiply) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF}), hi = hn::Set(d16, uint16_t{0xFF00});
        const auto dw = hn::BitCast(d16, d), sw = hn::BitCast(d16, s);
        const auto even = hn::MulHigh(hn::And(dw, lo), hn::ShiftLeft<8>(sw));
        const auto odd = hn::MulHigh(hn::And(dw, hi), hn::And(sw, hi));
        return hn::OddEven(hn::BitCast(du8, odd), hn::BitCast(du8, even));
    }
};

// round(d * s / 255) as t = d * s + 128 in 16-bit lanes (at most 65153), then
// (t + (t >> 8)) >> 8, which for every 16-bit t is the high half of t * 257: one multiply.
template <>
struct VectorOp<blend::Multiply255> {
    explicit VectorOp(blend::Multiply255) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF});
        const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
        const auto dw = hn::BitCast(d16, d), sw = hn::BitCast(d16, s);
        const auto te = hn::Add(hn::Mul(hn::And(dw, lo), hn::And(sw, lo)), half);
        const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(dw), hn::ShiftRight<8>(sw)), half);
        const auto even = hn::MulHigh(te, k257);
        const auto odd = hn::ShiftLeft<8>(hn::MulHigh(to, k257));
        return hn::BitCast(du8, hn::Or(even, odd));
    }
};

// d + ((s * a) >> 8) saturated: with A = a << 8, the high half of s_lo * A is the even byte's
// scaled source, that of (s_hi << 8) * A is s_hi * a, whose high byte is the odd byte's.
template <>
struct VectorOp<blend::AddAlpha> {
    uint16_t a8;
    explicit VectorOp(blend::AddAlpha rule) : a8(uint16_t(rule.a << 8)) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF}), hi = hn::Set(d16, uint16_t{0xFF00});
        const auto a = hn::Set(d16, a8);
        const auto sw = hn::BitCast(d16, s);
        const auto even = hn::MulHigh(hn::And(sw, lo), a);
        const auto odd = hn::MulHigh(hn::And(sw, hi), a);
        return hn::SaturatedAdd(d, hn::OddEven(hn::BitCast(du8, odd), hn::BitCast(du8, even)));
    }
};

// (d * s + 255) >> 8 in 16-bit lanes (at most 65280): the even byte's from the low halves, the
// odd byte's from the high ones, each the high byte of its lane's sum.
template <>
struct VectorOp<blend::MultiplyPygame> {
    explicit VectorOp(blend::MultiplyPygame) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF}), hi = hn::Set(d16, uint16_t{0xFF00});
        const auto k255 = hn::Set(d16, uint16_t{255});
        const auto dw = hn::BitCast(d16, d), sw = hn::BitCast(d16, s);
        const auto te = hn::Add(hn::Mul(hn::And(dw, lo), hn::And(sw, lo)), k255);
        const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(dw), hn::ShiftRight<8>(sw)), k255);
        return hn::BitCast(du8, hn::Or(hn::ShiftRight<8>(te), hn::And(to, hi)));
    }
};

// d + round(s * a / 255) saturated: the source scaled as multiply_255 scales (t = s * a + 128 in
// 16-bit lanes, the high half of t * 257), then added with saturation.
template <>
struct VectorOp<blend::AddAlpha255> {
    uint16_t a;
    explicit VectorOp(blend::AddAlpha255 rule) : a(uint16_t(rule.a)) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF});
        const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
        const auto va = hn::Set(d16, a);
        const auto sw = hn::BitCast(d16, s);
        const auto te = hn::Add(hn::Mul(hn::And(sw, lo), va), half);
        const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(sw), va), half);
        const auto even = hn::MulHigh(te, k257);
        const auto odd = hn::ShiftLeft<8>(hn::MulHigh(to, k257));
        return hn::SaturatedAdd(d, hn::BitCast(du8, hn::Or(even, odd)));
    }
};

// The pixel rules' vector forms work on whole pixels, a pixel's byte k being bits 8k..8k+7 of
// its word (little-endian). Each has a static dispatch(rule, f), which calls f with the op made
// for the call's flags and opacity, fixed at compile time: nothing of them is tested per chunk.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the pixel rules' vector forms read a pixel's bytes as the bits of a little-endian word"
#endif

// f(Op<kOpaqueTarget, kOpaqueSource, kScaled>(rule)) for the rule's flags and whether its
// opacity is below 255.
template <template <bool, bool, bool> class Op, class Rule, class F>
HWY_INLINE void dispatch_flags(const Rule &rule, F &&f) {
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

// A pattern of the four bytes of a pixel in every pixel of a vector.
template <class D>
HWY_INLINE hn::Vec<D> per_pixel(D du8, uint32_t pattern) {
    return hn::BitCast(du8, hn::Set(hn::Repartition<uint32_t, D>(), pattern));
}

// Indices for TableLookupBytesOr0 that take, in each pixel, the byte of the same pixel that
// `pattern` names (0 to 3), or make a byte 0 (0x80): its pixel's place in its 16-byte block
// added to the pattern (0x80 plus a place is still 0x80 or more).
template <class D>
HWY_INLINE hn::Vec<D> pixel_index(D du8, uint32_t pattern) {
    return hn::Add(hn::And(hn::Iota(du8, 0), hn::Set(du8, uint8_t{12})), per_pixel(du8, pattern));
}

// Byte `from` of each pixel in byte k of it for each k whose bit in `where` is set, 0x80 in
// the others (a 0 through pixel_index).
constexpr uint32_t take_byte(unsigned from, unsigned where) {
    uint32_t out = 0;
    for (unsigned k = 0; k < 4; ++k) out |= (where >> k & 1 ? from : 0x80u) << (8 * k);
    return out;
}

// round((s * w + d * (255 - w)) / 255) per byte, w a byte of weights, exact: no x of the form
// s * w + d * (255 - w) is a tie.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
// With the bytes biased to signed (s - 128, d - 128), PMADDUBSW of the pairs (w, 255 - w) and
// (s - 128, d - 128) is x - 32640, from -32640 to 32385 (no saturation); its top bit flipped is
// x + 128 as an unsigned 16-bit lane, whose high half times 257 is the rounded quotient as
// multiply_255 rounds. The pairs are the bytes of each 16-byte block interleaved, and PACKUSWB
// packs each block's two halves back in place.
#define BLENDMIX_WEIGHTED_BYTES(V, P, W)                                                     \
    HWY_INLINE V weighted_bytes(V d, V s, V w) {                                             \
        const V k80 = P##_set1_epi8(char(0x80)), ones = P##_set1_epi8(char(0xFF));           \
        const V flip = P##_set1_epi16(short(0x8000)), k257 = P##_set1_epi16(257);            \
        const V sx = P##_xor_si##W(s, k80), dx = P##_xor_si##W(d, k80);                      \
        const V wn = P##_xor_si##W(w, ones);                                                 \
        const V lo = P##_maddubs_epi16(P##_unpacklo_epi8(w, wn), P##_unpacklo_epi8(sx, dx)); \
        const V hi = P##_maddubs_epi16(P##_unpackhi_epi8(w, wn), P##_unpackhi_epi8(sx, dx)); \
        return P##_packus_epi16(P##_mulhi_epu16(P##_xor_si##W(lo, flip), k257),              \
                                P##_mulhi_epu16(P##_xor_si##W(hi, flip), k257));             \
    }
BLENDMIX_WEIGHTED_BYTES(__m128i, _mm, 128)
#if HWY_TARGET <= HWY_AVX2
BLENDMIX_WEIGHTED_BYTES(__m256i, _mm256, 256)
#endif
#if HWY_TARGET <= HWY_AVX3
BLENDMIX_WEIGHTED_BYTES(__m512i, _mm512, 512)
#endif
#undef BLENDMIX_WEIGHTED_BYTES

template <class D, class V>
HWY_INLINE V weighted(D, V d, V s, V w) {
    return V{weighted_bytes(d.raw, s.raw, w.raw)};
}
#else
// In 16-bit lanes, x = s * w + d * (255 - w) + 128 (at most 65153) for the even and the odd
// bytes apart, then the high half of x * 257, as multiply_255 rounds.
template <class D, class V>
HWY_INLINE V weighted(D du8, V d, V s, V w) {
    const hn::RepartitionToWide<D> d16;
    const auto lo = hn::Set(d16, uint16_t{0x00FF});
    const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
    const auto ww = hn::BitCast(d16, w), wn = hn::BitCast(d16, hn::Not(w));
    const auto dw = hn::BitCast(d16, d), sw = hn::BitCast(d16, s);
    const auto xe = hn::Add(hn::Add(hn::Mul(hn::And(sw, lo), hn::And(ww, lo)),
                                    hn::Mul(hn::And(dw, lo), hn::And(wn, lo))),
                            half);
    const auto xo = hn::Add(hn::Add(hn::Mul(hn::ShiftRight<8>(sw), hn::ShiftRight<8>(ww)),
                                    hn::Mul(hn::ShiftRight<8>(dw), hn::ShiftRight<8>(wn))),
                            half);
    return hn::BitCast(du8, hn::Or(hn::MulHigh(xe, k257), hn::ShiftLeft<8>(hn::MulHigh(xo, k257))));
}
#endif

// Float to int32 by truncation, for values in range (or lanes whose result is not used): the
// conversion alone, without Highway's fix-up of out-of-range lanes on x86.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
HWY_INLINE __m128i truncate_raw(__m128 v) { return _mm_cvttps_epi32(v); }
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE __m256i truncate_raw(__m256 v) { return _mm256_cvttps_epi32(v); }
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE __m512i truncate_raw(__m512 v) { return _mm512_cvttps_epi32(v); }
#endif
template <class DI, class V>
HWY_INLINE hn::Vec<DI> truncate(DI, V v) {
    return hn::Vec<DI>{truncate_raw(v.raw)};
}
#else
template <class DI, class V>
HWY_INLINE hn::Vec<DI> truncate(DI di, V v) {
    return hn::ConvertTo(di, v);
}
#endif

// Whether this pass divides floats correctly rounded (IEEE), which the exact colours of "over"
// onto a translucent target are made of; ARMv7's NEON has only an estimate.
#if HWY_ARCH_ARM_V7 || HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
constexpr bool kExactDivision = false;
#else
constexpr bool kExactDivision = true;
#endif

// "over". Onto an opaque target (a format without alpha, or a chunk whose alpha bytes are all
// 255) each byte is round((s * a + d * (255 - a)) / 255), `weighted` with a in the colour
// bytes and 0 in the alpha byte (which leaves d's: its own, or the 255 that the formula gives
// for b = 255). a is the source's alpha byte broadcast to its pixel by one byte shuffle (255:
// a constant for an opaque source), scaled by the opacity first where it is below 255.
//
// Onto a translucent target, one pixel per 32-bit lane in floats: every product and sum of
// the numerator N = s * a * 255 + d * b * (255 - a) is below 2^24, exact, as is the
// denominator D = 255 * a + b * (255 - a), and floor(N / D + 1/2), of the correctly rounded
// quotient, is the rounded colour: a quotient that is no half (k + 1/2) is at least 1 / (2D) >
// 2^-17 from one, more than half a float's step below 256, so rounding never reaches the half
// and the sum with 1/2 is exact; a half is exact. The alpha, a + round(b (255 - a) / 255), is
// at least 1/510 from a half, far more than the error of a product with 1/255. Where a is 0
// the quotient is d and the alpha b: the target stays (for b = 0 too, rest_d below). Checked
// over every (s, a, d, b) at opacities 255 and 200 and alpha bytes 0, 2 and 3 as well as by
// rows_test's pairs of alphas.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct OverOp {
    blend::Over rule;
    uint32_t index;             // take_byte's pattern of the weights' shuffle
    uint32_t others;            // 0xFF in the bytes of each pixel but its alpha byte
    uint32_t constant_weights;  // an opaque source's weights

    explicit OverOp(const blend::Over &r)
        : rule(r),
          index(take_byte(kScaled ? r.alpha & 2u : r.alpha, 0xFu & ~(1u << r.alpha))),
          others(~(0xFFu << (8 * r.alpha))),
          constant_weights(((kScaled ? r.opacity : 255u) * 0x01010101u) & others) {}

    // The source's weight in each byte.
    template <class D, class V>
    HWY_INLINE V weights(D du8, V s) const {
        if constexpr (kOpaqueSource) {
            return per_pixel(du8, constant_weights);
        } else if constexpr (kScaled) {
            // round(a * opacity / 255) in the 16-bit half of the pixel that holds a, in its
            // low byte (byte 2 * (alpha / 2) of the pixel), then broadcast from there.
            const hn::RepartitionToWide<D> d16;
            const auto sw = hn::BitCast(d16, s);
            const auto a16 = hn::And(hn::ShiftRightSame(sw, int(8 * (rule.alpha & 1))),
                                     hn::Set(d16, uint16_t{0xFF}));
            const auto t = hn::Add(hn::Mul(a16, hn::Set(d16, uint16_t(rule.opacity))),
                                   hn::Set(d16, uint16_t{128}));
            const V scaled = hn::BitCast(du8, hn::MulHigh(t, hn::Set(d16, uint16_t{257})));
            return hn::TableLookupBytesOr0(scaled, pixel_index(du8, index));
        } else {
            return hn::TableLookupBytesOr0(s, pixel_index(du8, index));
        }
    }

    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        if constexpr (!kOpaqueTarget) {
            if (!hn::AllTrue(du8, hn::Eq(hn::Or(d, per_pixel(du8, others)),
                                         hn::Set(du8, uint8_t{0xFF}))))
                return translucent(du8, d, s);
        }
        return weighted(du8, d, s, weights(du8, s));
    }

    template <class D, class V>
    HWY_INLINE V translucent(D du8, V d, V s) const {
        if constexpr (!kExactDivision) {
            alignas(64) uint8_t dp[HWY_MAX_BYTES], sp[HWY_MAX_BYTES];
            hn::Store(d, du8, dp);
            hn::Store(s, du8, sp);
            for (size_t k = 0; k + 4 <= hn::Lanes(du8); k += 4) rule(dp + k, sp + k);
            return hn::Load(du8, dp);
        } else {
            switch (rule.alpha) {
                case 0: return translucent_at<0>(du8, d, s);
                case 1: return translucent_at<1>(du8, d, s);
                case 2: return translucent_at<2>(du8, d, s);
                default: return translucent_at<3>(du8, d, s);
            }
        }
    }

    template <unsigned kAlpha, class D, class V>
    HWY_INLINE V translucent_at(D du8, V d, V s) const {
        const hn::Repartition<uint32_t, D> du;
        const hn::Repartition<int32_t, D> di;
        const hn::Repartition<float, D> df;
        const auto sw = hn::BitCast(du, s), dw = hn::BitCast(du, d);
        const auto as_float = [&](auto u) { return hn::ConvertTo(df, hn::BitCast(di, u)); };
        hn::Vec<decltype(du)> a;
        if constexpr (kOpaqueSource) {
            a = hn::Set(du, kScaled ? rule.opacity : 255u);
        } else {
            a = byte_of<kAlpha>(du, sw);
            if constexpr (kScaled) {
                const auto t = hn::Add(hn::Mul(a, hn::Set(du, rule.opacity)), hn::Set(du, 128u));
                a = hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
            }
        }
        const auto af = as_float(a), bf = as_float(byte_of<kAlpha>(du, dw));
        const auto rest = hn::Mul(bf, hn::Sub(hn::Set(df, 255.0f), af));
        const auto a255 = hn::Mul(af, hn::Set(df, 255.0f));
        const auto half = hn::Set(df, 0.5f);
        const auto out_alpha =
            truncate(di, hn::MulAdd(rest, hn::Set(df, 1.0f / 255.0f), hn::Add(af, half)));
        auto out = hn::ShiftLeft<8 * kAlpha>(hn::BitCast(du, out_alpha));
        // The colours' weight of d: rest, or 2^-10 where rest is 0 (b = 0 or a = 255), which
        // leaves the quotient within 1/4 of s where a > 0 and makes it d where a = 0 too (the
        // target as it was, b being 0 as well): no lane divides 0 by 0.
        const auto rest_d = hn::Max(rest, hn::Set(df, 1.0f / 1024.0f));
        const auto den_d = hn::Add(a255, rest_d);
        const auto colour = [&](auto c) {
            constexpr unsigned kByte = decltype(c)::value;
            if constexpr (kByte != kAlpha) {
                const auto n = hn::MulAdd(as_float(byte_of<kByte>(du, sw)), a255,
                                          hn::Mul(as_float(byte_of<kByte>(du, dw)), rest_d));
                const auto q = truncate(di, hn::Add(hn::Div(n, den_d), half));
                out = hn::Or(out, hn::ShiftLeft<8 * kByte>(hn::BitCast(du, q)));
            }
        };
        colour(std::integral_constant<unsigned, 0>());
        colour(std::integral_constant<unsigned, 1>());
        colour(std::integral_constant<unsigned, 2>());
        colour(std::integral_constant<unsigned, 3>());
        return hn::BitCast(du8, out);
    }

    // Byte k of each pixel, in its 32-bit lane.
    template <unsigned kByte, class DU, class VU>
    static HWY_INLINE VU byte_of(DU du, VU w) {
        if constexpr (kByte == 3)
            return hn::ShiftRight<24>(w);
        else
            return hn::And(hn::ShiftRight<8 * kByte>(w), hn::Set(du, 0xFFu));
    }
};

template <>
struct VectorOp<blend::Over> {
    template <class F>
    static HWY_INLINE void dispatch(const blend::Over &rule, F &&f) {
        dispatch_flags<OverOp>(rule, f);
    }
};

// "premultiplied": each byte min(s' + round(d * (255 - a') / 255), 255), s' the source byte
// scaled by the opacity where it is below 255 (as add_alpha_255 scales), a' the scaled alpha
// byte (the opacity itself for an opaque source, whose alpha byte is read as 255), broadcast to
// both bytes of each 16-bit half of its pixel by one byte shuffle as 255 - a'; the product
// rounded as multiply_255 rounds. An opaque target's alpha byte is taken back from d.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct PremultipliedOp {
    blend::Premultiplied rule;
    uint32_t index, alpha_byte;  // take_byte's pattern of a's shuffle; 0xFF in the alpha byte
    explicit PremultipliedOp(const blend::Premultiplied &r)
        : rule(r), index(take_byte(r.alpha, 0x5)), alpha_byte(0xFFu << (8 * r.alpha)) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF});
        const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
        if constexpr (kOpaqueSource) s = hn::Or(s, per_pixel(du8, alpha_byte));
        if constexpr (kScaled) {
            const auto o = hn::Set(d16, uint16_t(rule.opacity));
            const auto sw = hn::BitCast(d16, s);
            const auto te = hn::Add(hn::Mul(hn::And(sw, lo), o), half);
            const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(sw), o), half);
            s = hn::BitCast(du8,
                            hn::Or(hn::MulHigh(te, k257), hn::ShiftLeft<8>(hn::MulHigh(to, k257))));
        }
        const auto a = hn::BitCast(d16, hn::TableLookupBytesOr0(s, pixel_index(du8, index)));
        const auto w = hn::Xor(a, lo);  // 255 - a'
        const auto dw = hn::BitCast(d16, d);
        const auto te = hn::Add(hn::Mul(hn::And(dw, lo), w), half);
        const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(dw), w), half);
        const V rest = hn::BitCast(du8, hn::Or(hn::MulHigh(te, k257),
                                               hn::ShiftLeft<8>(hn::MulHigh(to, k257))));
        const V out = hn::SaturatedAdd(s, rest);
        if constexpr (kOpaqueTarget)
            return hn::IfThenElse(hn::Eq(per_pixel(du8, alpha_byte), hn::Set(du8, uint8_t{0xFF})),
                                  d, out);
        return out;
    }
};

template <>
struct VectorOp<blend::Premultiplied> {
    template <class F>
    static HWY_INLINE void dispatch(const blend::Premultiplied &rule, F &&f) {
        dispatch_flags<PremultipliedOp>(rule, f);
    }
};

// "over_pygame": each colour (d * (256 - a) + s * (a + 1)) >> 8 in 16-bit lanes (at most 65535),
// a of each pixel in both halves of its word by one byte shuffle (255 for an opaque source;
// scaled by the opacity where it is below 255, the floor of a * opacity / 255 as the high half
// of its product with 0x8081 shifted down by 7, which is that floor for every 16-bit x). Onto a
// target with alpha, b taken as a is: where b is 0 the source's colours, and alpha
// a + b - floor(a * b / 255) (a there where b is 0); onto an opaque one, 0 in the fourth byte, or
// 255 where the opacity is below 255.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct OverPygameOp {
    blend::OverPygame rule;
    uint32_t index, alpha_byte;  // take_byte's pattern of a's shuffle; 0xFF in the alpha byte
    explicit OverPygameOp(const blend::OverPygame &r)
        : rule(r), index(take_byte(r.alpha, 0x5)), alpha_byte(0xFFu << (8 * r.alpha)) {}

    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF}), hi = hn::Set(d16, uint16_t{0xFF00});
        const V pick = pixel_index(du8, index);
        hn::Vec<decltype(d16)> a;
        if constexpr (kOpaqueSource) {
            a = hn::Set(d16, uint16_t(kScaled ? rule.opacity : 255u));
        } else {
            a = hn::BitCast(d16, hn::TableLookupBytesOr0(s, pick));
            if constexpr (kScaled)
                a = hn::ShiftRight<7>(hn::MulHigh(hn::Mul(a, hn::Set(d16, uint16_t(rule.opacity))),
                                                  hn::Set(d16, uint16_t{0x8081})));
        }
        const auto wa = hn::Add(a, hn::Set(d16, uint16_t{1}));
        const auto wd = hn::Sub(hn::Set(d16, uint16_t{256}), a);
        const auto dw = hn::BitCast(d16, d), sw = hn::BitCast(d16, s);
        const auto even = hn::Add(hn::Mul(hn::And(dw, lo), wd), hn::Mul(hn::And(sw, lo), wa));
        const auto odd =
            hn::Add(hn::Mul(hn::ShiftRight<8>(dw), wd), hn::Mul(hn::ShiftRight<8>(sw), wa));
        const V colours = hn::BitCast(du8, hn::Or(hn::ShiftRight<8>(even), hn::And(odd, hi)));
        const V at_alpha = per_pixel(du8, alpha_byte);
        if constexpr (kOpaqueTarget) {
            return hn::Or(hn::AndNot(at_alpha, colours), kScaled ? at_alpha : hn::Zero(du8));
        } else {
            const auto b = hn::BitCast(d16, hn::TableLookupBytesOr0(d, pick));
            const V none = hn::BitCast(du8, hn::VecFromMask(d16, hn::Eq(b, hn::Zero(d16))));
            const auto ab =
                hn::ShiftRight<7>(hn::MulHigh(hn::Mul(a, b), hn::Set(d16, uint16_t{0x8081})));
            const auto out_alpha = hn::Sub(hn::Add(a, b), ab);
            const V alpha_bytes = hn::BitCast(du8, hn::Or(out_alpha, hn::ShiftLeft<8>(out_alpha)));
            return hn::IfVecThenElse(at_alpha, alpha_bytes, hn::IfVecThenElse(none, s, colours));
        }
    }
};

template <>
struct VectorOp<blend::OverPygame> {
    template <class F>
    static HWY_INLINE void dispatch(const blend::OverPygame &rule, F &&f) {
        dispatch_flags<OverPygameOp>(rule, f);
    }
};

// "premultiplied_pygame": every byte s' + d - (((d + 1) * a') >> 8), saturated, s' the source
// byte scaled by the opacity where it is below 255 (its alpha byte read as 255 first for an
// opaque source), a' the scaled alpha byte in both halves of its pixel's word by one byte
// shuffle; (d + 1) * a' is at most 65280 in a 16-bit lane, and its high byte at most d (no
// borrow). The target's format changes nothing: its fourth byte is blended as the others.
template <bool kOpaqueTarget, bool kOpaqueSource, bool kScaled>
struct PremultipliedPygameOp {
    blend::PremultipliedPygame rule;
    uint32_t index, alpha_byte;
    explicit PremultipliedPygameOp(const blend::PremultipliedPygame &r)
        : rule(r), index(take_byte(r.alpha, 0x5)), alpha_byte(0xFFu << (8 * r.alpha)) {}

    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::RepartitionToWide<D> d16;
        const auto lo = hn::Set(d16, uint16_t{0x00FF}), hi = hn::Set(d16, uint16_t{0xFF00});
        const auto one = hn::Set(d16, uint16_t{1});
        if constexpr (kOpaqueSource) s = hn::Or(s, per_pixel(du8, alpha_byte));
        if constexpr (kScaled) {
            const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
            const auto o = hn::Set(d16, uint16_t(rule.opacity));
            const auto sw = hn::BitCast(d16, s);
            const auto te = hn::Add(hn::Mul(hn::And(sw, lo), o), half);
            const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(sw), o), half);
            s = hn::BitCast(du8,
                            hn::Or(hn::MulHigh(te, k257), hn::ShiftLeft<8>(hn::MulHigh(to, k257))));
        }
        const auto a = hn::BitCast(d16, hn::TableLookupBytesOr0(s, pixel_index(du8, index)));
        const auto dw = hn::BitCast(d16, d);
        const auto te = hn::Mul(hn::Add(hn::And(dw, lo), one), a);
        const auto to = hn::Mul(hn::Add(hn::ShiftRight<8>(dw), one), a);
        const V taken = hn::BitCast(du8, hn::Or(hn::ShiftRight<8>(te), hn::And(to, hi)));
        return hn::SaturatedAdd(s, hn::Sub(d, taken));
    }
};

template <>
struct VectorOp<blend::PremultipliedPygame> {
    template <class F>
    static HWY_INLINE void dispatch(const blend::PremultipliedPygame &rule, F &&f) {
        dispatch_flags<PremultipliedPygameOp>(rule, f);
    }
};

// ---- The W3C separable blend modes ------------------------------------------------------------

// round(a * b / 255) per byte, as VectorOp<blend::Multiply255> computes it.
template <class D, class V>
HWY_INLINE V mul255_bytes(D du8, V a, V b) {
    const hn::RepartitionToWide<D> d16;
    const auto lo = hn::Set(d16, uint16_t{0x00FF});
    const auto half = hn::Set(d16, uint16_t{128}), k257 = hn::Set(d16, uint16_t{257});
    const auto aw = hn::BitCast(d16, a), bw = hn::BitCast(d16, b);
    const auto te = hn::Add(hn::Mul(hn::And(aw, lo), hn::And(bw, lo)), half);
    const auto to = hn::Add(hn::Mul(hn::ShiftRight<8>(aw), hn::ShiftRight<8>(bw)), half);
    return hn::BitCast(du8, hn::Or(hn::MulHigh(te, k257), hn::ShiftLeft<8>(hn::MulHigh(to, k257))));
}

// 0xFF where a byte is 128 or more, else 0.
template <class D, class V>
HWY_INLINE V high_half(D du8, V v) {
    const hn::RebindToSigned<D> di8;
    return hn::VecFromMask(du8, hn::RebindMask(du8, hn::Lt(hn::BitCast(di8, v), hn::Zero(di8))));
}

// blend::hard_light(d, s) per byte: the byte 2s where s < 128, else 2s - 255 (2s + 1 modulo
// 256, what subtracting 0xFF gives), through one multiply_255; the screen half's
// d + s2 - m wraps modulo 256 to the result, which is a byte.
template <class D, class V>
HWY_INLINE V hard_light_bytes(D du8, V d, V s) {
    const V hi = high_half(du8, s);
    const V s2 = hn::Sub(hn::Add(s, s), hi);
    const V m = mul255_bytes(du8, d, s2);
    return hn::IfThenElse(hn::MaskFromVec(hi), hn::Sub(hn::Add(d, s2), m), m);
}

template <>
struct VectorOp<blend::Screen> {
    explicit VectorOp(blend::Screen) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        return hn::Sub(hn::Add(d, s), mul255_bytes(du8, d, s));  // modulo 256, the result a byte
    }
};

template <>
struct VectorOp<blend::HardLight> {
    explicit VectorOp(blend::HardLight) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        return hard_light_bytes(du8, d, s);
    }
};

template <>
struct VectorOp<blend::Overlay> {
    explicit VectorOp(blend::Overlay) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        return hard_light_bytes(du8, s, d);
    }
};

// d + s - m for d < 128, d - m above, m = round(d2 * s / 255) with d2 as hard_light makes s2.
template <>
struct VectorOp<blend::Exclusion> {
    explicit VectorOp(blend::Exclusion) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const V hi = high_half(du8, d);
        const V m = mul255_bytes(du8, hn::Sub(hn::Add(d, d), hi), s);
        return hn::Sub(hn::Add(d, hn::AndNot(hi, s)), m);
    }
};

template <>
struct VectorOp<blend::Difference> {
    explicit VectorOp(blend::Difference) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const {
        return hn::Or(hn::SaturatedSub(d, s), hn::SaturatedSub(s, d));
    }
};

template <>
struct VectorOp<blend::Normal> {
    explicit VectorOp(blend::Normal) {}
    template <class D, class V>
    HWY_INLINE V operator()(D, V, V s) const {
        return s;
    }
};

// The low byte of a float's nearest whole number, for floats from -0.5 to 2^22: adding 2^23
// rounds to a whole number (to the nearest, as every float operation rounds) and leaves it in
// the low bits of the float's own.
template <class VF>
HWY_INLINE auto nearest_in_low_bits(VF v) {
    const hn::DFromV<VF> df;
    return hn::BitCast(hn::RebindToUnsigned<decltype(df)>(), hn::Add(v, hn::Set(df, 8388608.0f)));
}

// Byte kShift / 8 of each 32-bit lane of a and b as floats through f, the low byte of whose
// result's nearest whole number (nearest_in_low_bits) goes back to that byte of out.
template <int kShift, class D32, class V32, class F>
HWY_INLINE V32 byte_through_floats(D32 du32, V32 aw, V32 bw, V32 out, const F &f) {
    const hn::RebindToSigned<D32> di32;
    const hn::RebindToFloat<D32> df;
    const auto byte = hn::Set(du32, 0xFFu);
    const auto a =
        kShift == 24 ? hn::ShiftRight<24>(aw) : hn::And(hn::ShiftRight<kShift>(aw), byte);
    const auto b =
        kShift == 24 ? hn::ShiftRight<24>(bw) : hn::And(hn::ShiftRight<kShift>(bw), byte);
    const auto r = nearest_in_low_bits(
        f(df, hn::ConvertTo(df, hn::BitCast(di32, a)), hn::ConvertTo(df, hn::BitCast(di32, b))));
    if (kShift == 24) return hn::Or(out, hn::ShiftLeft<24>(r));
    return hn::OrAnd(out, hn::ShiftLeft<kShift>(r), hn::Set(du32, 0xFFu << kShift));
}

template <class D, class V, class F>
HWY_INLINE V bytes_through_floats(D du8, V a, V b, const F &f) {
    const hn::Repartition<uint32_t, D> du32;
    const auto aw = hn::BitCast(du32, a), bw = hn::BitCast(du32, b);
    auto out = byte_through_floats<0>(du32, aw, bw, hn::Zero(du32), f);
    out = byte_through_floats<8>(du32, aw, bw, out, f);
    out = byte_through_floats<16>(du32, aw, bw, out, f);
    out = byte_through_floats<24>(du32, aw, bw, out, f);
    return hn::BitCast(du8, out);
}

// With q = max(255 - s, 1) (255 - s is ~s) and d' = min(d, q), the nearest whole number to
// (255 d' + 1/4) / q: floor((510 d' + q) / (2 q)) (never a half: the quarter keeps it off one),
// which is blend::ColorDodge, min(255, ...) taken by d' (d >= q gives 255), d = 0 giving 0 and
// s = 255 with d > 0 255. The numerator is exact and the quotient correctly rounded, and lies at
// least 1 / 1020 from a half, far beyond a float's error below 256.
template <>
struct VectorOp<blend::ColorDodge> {
    explicit VectorOp(blend::ColorDodge) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const V q = hn::Max(hn::Not(s), hn::Set(du8, uint8_t{1}));
        return bytes_through_floats(du8, hn::Min(d, q), q, [](auto df, auto fd, auto fq) {
            return hn::Div(hn::MulAdd(fd, hn::Set(df, 255.0f), hn::Set(df, 0.25f)), fq);
        });
    }
};

// With s' = max(s, 1) and e = min(255 - d, s') (255 - d is ~d), 255 minus the nearest whole
// number to (255 e - 1/4) / s': 255 - min(255, 255 (255 - d) / s) rounded half down, which is
// blend::ColorBurn (d = 255 gives 255; s = 0 with d < 255 gives 0); exact as above.
template <>
struct VectorOp<blend::ColorBurn> {
    explicit VectorOp(blend::ColorBurn) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const V s1 = hn::Max(s, hn::Set(du8, uint8_t{1}));
        return hn::Not(
            bytes_through_floats(du8, hn::Min(hn::Not(d), s1), s1, [](auto df, auto fe, auto fs) {
                return hn::Div(hn::MulSub(fe, hn::Set(df, 255.0f), hn::Set(df, 0.25f)), fs);
            }));
    }
};

// Soft light in floats: result = d + round(y), y = j u / 255 with j = 2s - 255 and u by branch:
// s <= 127, u = d (255 - d) / 255; d <= 63, u = d (16 d^2 - 3060 d + 195075) / 65025 (D(Cb) a
// polynomial); else u = sqrt(255 d) - d (D(Cb) = sqrt(Cb)). Every integer on the way is a whole
// float, the root is correctly rounded and the subtraction from it exact (d <= sqrt(255 d) <=
// 2 d), so y lies within 2e-5 of the exact value, and its rounding is exact wherever y lies more
// than 5e-5 from a half. A lane within that (the exact values come as close as 3e-6 to a half;
// about 1 byte in 10,000 of random bytes) takes its byte from the table of all 65,536 results.
template <int kShift, class D32, class V32>
HWY_INLINE V32 soft_light_byte(D32 du32, V32 dw, V32 sw, V32 out,
                               hn::Mask<hn::RebindToFloat<D32>> &near) {
    const hn::RebindToSigned<D32> di32;
    const hn::RebindToFloat<D32> df;
    const auto byte = hn::Set(du32, 0xFFu);
    const auto di =
        kShift == 24 ? hn::ShiftRight<24>(dw) : hn::And(hn::ShiftRight<kShift>(dw), byte);
    const auto si =
        kShift == 24 ? hn::ShiftRight<24>(sw) : hn::And(hn::ShiftRight<kShift>(sw), byte);
    const auto fd = hn::ConvertTo(df, hn::BitCast(di32, di));
    const auto fs = hn::ConvertTo(df, hn::BitCast(di32, si));
    const auto k255 = hn::Set(df, 255.0f);
    const auto j = hn::MulAdd(fs, hn::Set(df, 2.0f), hn::Set(df, -255.0f));
    const auto u_low = hn::Mul(hn::Mul(fd, hn::Sub(k255, fd)), hn::Set(df, 1.0f / 255));
    const auto g = hn::Mul(hn::MulAdd(hn::MulAdd(fd, hn::Set(df, 16.0f), hn::Set(df, -3060.0f)), fd,
                                      hn::Set(df, 195075.0f)),
                           fd);
    const auto u_poly = hn::Mul(g, hn::Set(df, 1.0f / 65025));
    const auto u_root = hn::Sub(hn::Sqrt(hn::Mul(fd, k255)), fd);
    const auto u = hn::IfThenElse(hn::Le(fs, hn::Set(df, 127.0f)), u_low,
                                  hn::IfThenElse(hn::Le(fd, hn::Set(df, 63.0f)), u_poly, u_root));
    const auto y = hn::Mul(hn::Mul(j, u), hn::Set(df, 1.0f / 255));
    const auto r = hn::Round(y);
    near = hn::Gt(hn::Abs(hn::Sub(y, r)), hn::Set(df, 0.5f - 5e-5f));
    const auto b = nearest_in_low_bits(hn::Add(fd, r));
    if (kShift == 24) return hn::Or(out, hn::ShiftLeft<24>(b));
    return hn::OrAnd(out, hn::ShiftLeft<kShift>(b), hn::Set(du32, 0xFFu << kShift));
}

template <>
struct VectorOp<blend::SoftLight> {
    const uint8_t *table;
    explicit VectorOp(blend::SoftLight) : table(pair_table<blend::SoftLight>()) {}
    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::Repartition<uint32_t, D> du32;
        const hn::RebindToFloat<decltype(du32)> df;
        const auto dw = hn::BitCast(du32, d), sw = hn::BitCast(du32, s);
        // Four masks, not an array of them: SVE's masks have no size.
        hn::Mask<decltype(df)> n0, n1, n2, n3;
        auto out = soft_light_byte<0>(du32, dw, sw, hn::Zero(du32), n0);
        out = soft_light_byte<8>(du32, dw, sw, out, n1);
        out = soft_light_byte<16>(du32, dw, sw, out, n2);
        out = soft_light_byte<24>(du32, dw, sw, out, n3);
        const V result = hn::BitCast(du8, out);
        if (HWY_LIKELY(hn::AllFalse(df, hn::Or(hn::Or(n0, n1), hn::Or(n2, n3))))) return result;
        return from_table(du8, result, d, s, n0, n1, n2, n3);
    }

    // Byte k of each 32-bit lane i that mask k marks, at 4 i + k, from the table.
    template <class D, class V, class M>
    HWY_NOINLINE V from_table(D du8, V result, V d, V s, M n0, M n1, M n2, M n3) const {
        const hn::Repartition<float, D> df;
        alignas(64) uint8_t rb[HWY_MAX_BYTES], db[HWY_MAX_BYTES], sb[HWY_MAX_BYTES];
        hn::Store(result, du8, rb);
        hn::Store(d, du8, db);
        hn::Store(s, du8, sb);
        uint8_t bits[4][HWY_MAX_BYTES / 32 + 8] = {};
        hn::StoreMaskBits(df, n0, bits[0]);
        hn::StoreMaskBits(df, n1, bits[1]);
        hn::StoreMaskBits(df, n2, bits[2]);
        hn::StoreMaskBits(df, n3, bits[3]);
        for (size_t k = 0; k < 4; ++k)
            for (size_t i = 0; i < hn::Lanes(df); ++i)
                if (bits[k][i / 8] >> (i % 8) & 1) {
                    const size_t at = 4 * i + k;
                    rb[at] = table[db[at] * 256 + sb[at]];
                }
        return hn::Load(du8, rb);
    }
};

// Keeps a loaded vector in its register: a rule that uses an operand twice (the multiplies,
// keep_alpha's select) would otherwise have it loaded from memory once per use, which at the
// cache's limit is that much more traffic.
template <class V>
HWY_INLINE void in_register(V &v) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR && defined(__GNUC__)
    asm("" : "+v"(v.raw));
#else
    (void)v;
#endif
}

// Op's result with byte `keep` of every 4-byte pixel taken from d: the rule is not copied.
template <class Op>
struct KeepByte {
    Op op;
    uint8_t keep;
    template <class D, class V>
    HWY_INLINE V operator()(D tag, V d, V s) const {
        const auto kept =
            hn::Eq(hn::And(hn::Iota(tag, 0), hn::Set(tag, uint8_t{3})), hn::Set(tag, keep));
        return hn::IfThenElse(kept, d, op(tag, d, s));
    }
};

// One chunk of Lanes(tag) bytes at d + k: both loads before the store.
template <class D, class Op>
HWY_INLINE void chunk(D tag, uint8_t *d, const uint8_t *s, size_t k, const Op &op) {
    auto vs = hn::LoadU(tag, s + k);
    auto vd = hn::LoadU(tag, d + k);
    in_register(vs);
    in_register(vd);
    hn::StoreU(op(tag, vd, vs), tag, d + k);
}

// Whether this pass has byte-masked loads and stores that neither read nor write the bytes
// masked off, faults included (AVX-512's).
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL)
constexpr bool kMaskedChunks = true;
#else
constexpr bool kMaskedChunks = false;
#endif

// The first m bytes (0 < m < a whole vector) of a chunk at d + k, through masked loads and a
// masked store: bytes from m on are neither read nor written.
template <class D, class Op>
HWY_INLINE void masked_chunk(D tag, uint8_t *d, const uint8_t *s, size_t k, size_t m,
                             const Op &op) {
    const auto first = hn::FirstN(tag, m);
    auto vs = hn::MaskedLoad(first, tag, s + k);
    auto vd = hn::MaskedLoad(first, tag, d + k);
    in_register(vs);
    in_register(vd);
    hn::BlendedStore(op(tag, vd, vs), first, tag, d + k);
}

// The bytes of a row from k on, fewer than a whole vector: with masked chunks, over 32 of them
// in one masked chunk, else chunks of 32, 16, 8 and 4 bytes where they fit, then single bytes.
// Not a masked chunk for fewer: a masked store does not forward its bytes to the loads of the
// next blit of the same pixels, which for a pixel or two costs more than the chunks it saves.
template <class Op, class Tail>
HWY_INLINE void rest_of(uint8_t *d, const uint8_t *s, size_t k, size_t n, const Op &op, Tail tail) {
    const size_t lanes = hn::Lanes(hn::ScalableTag<uint8_t>());
    if (lanes > 32 && k + 32 <= n) {
        if constexpr (kMaskedChunks) {
            if (k + 32 < n)
                masked_chunk(hn::ScalableTag<uint8_t>(), d, s, k, n - k, op);
            else
                chunk(hn::CappedTag<uint8_t, 32>(), d, s, k, op);
            return;
        }
        chunk(hn::CappedTag<uint8_t, 32>(), d, s, k, op);
        k += 32;
    }
    if (lanes > 16 && k + 16 <= n) {
        chunk(hn::CappedTag<uint8_t, 16>(), d, s, k, op);
        k += 16;
    }
    if (lanes > 8 && k + 8 <= n) {
        chunk(hn::CappedTag<uint8_t, 8>(), d, s, k, op);
        k += 8;
    }
    if (lanes > 4 && k + 4 <= n) {
        chunk(hn::CappedTag<uint8_t, 4>(), d, s, k, op);
        k += 4;
    }
    tail(d + k, s + k, n - k);
}

// Whole vectors, four a step in rows of four or more, then one at a time, then the rest
// (rest_of). Four a step because in the cache the loop's own counting and branch cost about
// what the blend does; each vector is still stored before the next one is loaded, so the
// chunks are those of one vector a step (row_loop.h). A row of fewer vectors runs the loop of
// one at a time alone, a row of whole vectors stops after it, and a row shorter than a vector
// goes straight to the rest: rows of a pixel or a few vectors, as sprites' are, pay for each
// branch. Nothing outside [0, n) is read or written, and no chunk is wider than a whole
// vector. Not Highway's Transform1, which has the same whole-vector loop: it takes its two
// arrays as restrict, and ours may overlap (one surface on both sides); its tail is one masked
// vector, which for bytes on AVX2 goes through a stack buffer and a loop of single-byte stores.
template <class Op, class Tail>
HWY_INLINE void row_of(uint8_t *d, const uint8_t *s, size_t n, const Op &op, Tail tail) {
    const hn::ScalableTag<uint8_t> dv;
    const size_t lanes = hn::Lanes(dv);
    size_t k = 0;
    if (n >= lanes) {
        if (n < 4 * lanes) {
            do {
                chunk(dv, d, s, k, op);
                k += lanes;
            } while (k + lanes <= n);
        } else {
            do {
                chunk(dv, d, s, k, op);
                chunk(dv, d, s, k + lanes, op);
                chunk(dv, d, s, k + 2 * lanes, op);
                chunk(dv, d, s, k + 3 * lanes, op);
                k += 4 * lanes;
            } while (k + 4 * lanes <= n);
            for (; k + lanes <= n; k += lanes) chunk(dv, d, s, k, op);
        }
        if (k == n) return;
    }
    rest_of(d, s, k, n, op, tail);
}

// row_of for a solid source (blend::kSolidSource): the whole vectors take one vector of the
// pixel held in a register (chunks start on pixels, so it holds the bytes a load would give),
// from the first vector-aligned pixel of d on where a row has room for it (a store across two
// cache lines costs twice); the rest as row_of does, reading only the source row's first
// min(n, a vector) bytes, so rows back to back may come as one (solid_rows).
template <class Op, class Tail>
HWY_INLINE void solid_row_of(uint8_t *d, const uint8_t *s, size_t n, const Op &op, Tail tail) {
    const hn::ScalableTag<uint8_t> dv;
    const size_t lanes = hn::Lanes(dv);
    size_t k = 0;
    if (n >= lanes) {
        const size_t off = reinterpret_cast<uintptr_t>(d) % lanes;
        if (off % 4 == 0 && off != 0 && n >= 2 * lanes) {
            k = lanes - off;  // whole pixels
            rest_of(d, s, 0, k, op, tail);
        }
        uint32_t pixel;
        std::memcpy(&pixel, s, 4);
        auto vs = hn::BitCast(dv, hn::Set(hn::Repartition<uint32_t, decltype(dv)>(), pixel));
        in_register(vs);
        auto one = [&](size_t at) {
            auto vd = hn::LoadU(dv, d + at);
            in_register(vd);
            hn::StoreU(op(dv, vd, vs), dv, d + at);
        };
        auto four = [&](size_t at) {
            one(at);
            one(at + lanes);
            one(at + 2 * lanes);
            one(at + 3 * lanes);
        };
        // A long row (a whole surface taken as one) asks for its lines a little ahead: from
        // the last-level cache that makes a large fill about a fifth faster. Never past the
        // row, where the lines are another row's or none of ours.
        constexpr size_t kAhead = 1024;
        for (; k + kAhead + 4 * lanes <= n; k += 4 * lanes) {
            for (size_t line = 0; line < 4 * lanes; line += 64)
                hwy::Prefetch(d + k + kAhead + line);
            four(k);
        }
        for (; k + 4 * lanes <= n; k += 4 * lanes) four(k);
        for (; k + lanes <= n; k += lanes) one(k);
        if (k == n) return;
    }
    rest_of(d + k, s, 0, n - k, op, tail);
}

template <class Rule>
HWY_INLINE void row(uint8_t *d, const uint8_t *s, size_t n, Rule rule) {
    row_of(d, s, n, VectorOp<Rule>(rule),
           [&](uint8_t *dk, const uint8_t *sk, size_t m) { row_reference(dk, sk, m, rule); });
}

// Every chunk but a masked last one is a multiple of 4 bytes, so each starts on a pixel, as
// does the tail.
template <class Rule>
HWY_INLINE void row_keep(uint8_t *d, const uint8_t *s, size_t n, Rule rule, unsigned keep) {
    row_of(d, s, n, KeepByte<VectorOp<Rule>>{VectorOp<Rule>(rule), uint8_t(keep)},
           [&](uint8_t *dk, const uint8_t *sk, size_t m) {
               row_reference_keep(dk, sk, m, rule, keep);
           });
}

template <class Rule>
struct Rows {
    static void run(uint8_t *d, int64_t dpitch, const uint8_t *s, int64_t spitch, size_t n,
                    size_t h, blend::Operand op) {
        if constexpr (blend::is_pixel_rule<Rule>) {
            // Whole pixels through the same chunks (each a whole number of pixels), from a copy
            // of a source that shares dst's memory (pixel_source), with the op that the rule's
            // VectorOp makes for the call (its dispatch).
            const Rule rule = blend::make_rule<Rule>(op);
            const unsigned keep = op.kept;
            std::vector<uint8_t> copy;
            s = pixel_source(d, dpitch, s, spitch, n, h, copy);
            const size_t m = n & ~size_t(3);  // whole pixels only, as the reference blends them
            // The rows' loop in this table's own code (pixel_rows' would call a function a row,
            // which a sprite's short rows pay for), the op copied for each row: a copy of its
            // own, which no store through a byte pointer can change, stays in registers.
            VectorOp<Rule>::dispatch(rule, [&](const auto &vop) {
                using Op = std::decay_t<decltype(vop)>;
                // Locals of this loop's own: a store through a byte pointer could otherwise be
                // a store to what the lambda captured, reloaded after every row.
                uint8_t *dr = d;
                const uint8_t *sr = s;
                const int64_t dstep = dpitch, sstep = spitch;
                const size_t rows = h, width = m;
                const Rule r0 = rule;
                const unsigned kept = keep;
                auto tail = [r0, kept](uint8_t *dk, const uint8_t *sk, size_t r) {
                    row_reference_pixels(dk, sk, r, r0, kept);
                };
                if (kept < 4) {
                    for (size_t r = 0; r < rows; ++r, dr += dstep, sr += sstep) {
                        const Op row_op = vop;
                        row_of(dr, sr, width, KeepByte<Op>{row_op, uint8_t(kept)}, tail);
                    }
                } else {
                    for (size_t r = 0; r < rows; ++r, dr += dstep, sr += sstep) {
                        const Op row_op = vop;
                        row_of(dr, sr, width, row_op, tail);
                    }
                }
            });
        } else if (op.flags & blend::kSolidSource) {
            solid_rows(d, dpitch, s, n, h, op, blend::make_rule<Rule>(op));
        } else {
            const size_t lanes = hn::Lanes(hn::ScalableTag<uint8_t>());
            rows_through<Rule>(&row<Rule>, &row_keep<Rule>, lanes, d, dpitch, s, spitch, n, h, op);
        }
    }

    // A byte rule's rows from a solid source, which shares no memory with dst: no row needs
    // the byte loop.
    static void solid_rows(uint8_t *d, int64_t dpitch, const uint8_t *s, size_t n, size_t h,
                           blend::Operand op, Rule rule) {
        if (h > 1 && dpitch == int64_t(n) && n % 4 == 0 &&
            n >= hn::Lanes(hn::ScalableTag<uint8_t>())) {
            n *= h;  // rows of whole pixels back to back: one long row of the same pixel
            h = 1;
        }
        const unsigned keep = op.kept;
        auto tail = [&](uint8_t *dk, const uint8_t *sk, size_t m) {
            if (keep < 4)
                row_reference_keep(dk, sk, m, rule, keep);
            else
                row_reference(dk, sk, m, rule);
        };
        if (keep < 4) {
            const KeepByte<VectorOp<Rule>> kept{VectorOp<Rule>(rule), uint8_t(keep)};
            for (size_t r = 0; r < h; ++r, d += dpitch) solid_row_of(d, s, n, kept, tail);
        } else {
            const VectorOp<Rule> vop(rule);
            for (size_t r = 0; r < h; ++r, d += dpitch) solid_row_of(d, s, n, vop, tail);
        }
    }
};

// This pass's table. Highway's lowest pass holds one byte per vector (SCALAR) or emulates
// 16-byte vectors in scalar code (EMU128). On x86-64, where that pass sits below SSSE3 in a
// Highway without an SSE2 target of its own, the SSE2 table serves in its place; a Highway
// that has one compiles it as a target like the others. Elsewhere a one-byte pass runs the
// byte loops.
const RowTable *get_row_table() {
#if HWY_ARCH_X86_64 && !defined(HWY_SSE2) && (HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128)
    return &sse2_table();
#elif HWY_TARGET == HWY_SCALAR
    return &reference_table();
#else
    static const RowTable table =
        make_row_table<Rows, VectorOp, blend::kHighwayForm>(hwy::TargetName(HWY_TARGET));
    return &table;
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kernels {

HWY_EXPORT(get_row_table);

namespace {

// HWY_EXPORT's table: the entry that HWY_DYNAMIC_DISPATCH calls when the CPU supports target
// and no better one, at the index it computes from that (ChosenTarget::Update and GetIndex in
// hwy/targets.h). A table of one entry is a build of one target, which that entry is.
using GetRowTable = const RowTable *(*)();
constexpr size_t kDispatchEntries =
    sizeof HWY_DISPATCH_TABLE(get_row_table) / sizeof HWY_DISPATCH_TABLE(get_row_table)[0];
static_assert(kDispatchEntries == 1 || kDispatchEntries == HWY_MAX_DYNAMIC_TARGETS + 2,
              "HWY_EXPORT's table has one entry per target, the first and the fallback's added");

GetRowTable entry_for(int64_t target) {
    if constexpr (kDispatchEntries == 1) return HWY_DISPATCH_TABLE(get_row_table)[0];
    const int64_t chosen = (HWY_CHOSEN_TARGET_SHIFT(target) | HWY_CHOSEN_TARGET_MASK_SCALAR) &
                           HWY_CHOSEN_TARGET_MASK_TARGETS;
    return HWY_DISPATCH_TABLE(get_row_table)[hwy::Num0BitsBelowLS1Bit_Nonzero64(uint64_t(chosen))];
}

}  // namespace

// Each target's entry called directly: Highway's supported targets are read, and neither they
// nor its chosen target are set. Not HWY_DYNAMIC_DISPATCH for the best: Highway 1.0.3 records
// its chosen target before it adds the targets of a known SVE vector length (SVE2_128 and
// SVE_256), so on a 128-bit SVE2 CPU its dispatch runs SVE2 where SupportedTargets() has
// SVE2_128.
std::vector<CompiledTable> highway_tables() {
    std::vector<CompiledTable> out;
    const int64_t runnable = hwy::SupportedTargets();
    for (int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1) {
        const int64_t target = targets & -targets;
        const RowTable *table = runnable & target ? entry_for(target)() : nullptr;
        out.push_back(CompiledTable{hwy::TargetName(target), table});
    }
    return out;
}

}  // namespace kernels
#endif
