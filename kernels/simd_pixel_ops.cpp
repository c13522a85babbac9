// Highway's vector forms of the pixel rules (over, premultiplied and their pygame-ce forms).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd_pixel_ops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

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
            a = pixel_byte<kAlpha>(du, sw);
            if constexpr (kScaled) {
                const auto t = hn::Add(hn::Mul(a, hn::Set(du, rule.opacity)), hn::Set(du, 128u));
                a = hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
            }
        }
        const auto af = as_float(a), bf = as_float(pixel_byte<kAlpha>(du, dw));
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
                const auto n = hn::MulAdd(as_float(pixel_byte<kByte>(du, sw)), a255,
                                          hn::Mul(as_float(pixel_byte<kByte>(du, dw)), rest_d));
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

#if KERNELS_SIMD_OWN_TABLE
void pixel_op_rows(RowsFn *rows) { fill_rows<kPixelOpRules>(rows); }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
