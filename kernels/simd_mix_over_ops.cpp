// Highway's vector forms of the W3C modes with over=True (blend::MixOver), one for all of them:
// each mode's B in float lanes (MixLanes), composited in floats, one pixel per 32-bit lane.
//
// Why the bytes are the functor's: every colour is y = (a ((255 - b) s + b B) + rest d) / den
// (blend::mix_over), rounded half up; onto a chunk whose alpha bytes are all 255, the same
// y = d + a (B - d) / 255 with no division. In floats the products of bytes are exact (below
// 2^24), B lies within 6e-5 of its exact value (a few roundings of values below 256, soft
// light's correctly rounded root among them), and the rest adds a few relative errors of 2^-24:
// y is within 2e-4 of the exact value, whose B term a b / den never weighs more than 1. Where y
// lies more than 5e-4 from a half the nearest whole number is the exact rounding; a pixel with
// a colour nearer (ties among them: about 1 in 300 pixels of random bytes) takes all its bytes
// from the functor.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd_mix_over_ops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

// B(d, s) times 255 of each mode on float lanes of bytes, unrounded.
template <class Mix>
struct MixLanes;

template <class DF, class VF>
HWY_INLINE VF screen_lanes(DF df, VF d, VF s) {
    return hn::Sub(hn::Add(d, s), hn::Mul(hn::Mul(d, s), hn::Set(df, 1.0f / 255)));
}

template <class DF, class VF>
HWY_INLINE VF hard_light_lanes(DF df, VF d, VF s) {
    const auto s2 = hn::Add(s, s);
    const auto low = hn::Mul(hn::Mul(d, s2), hn::Set(df, 1.0f / 255));
    const auto high = screen_lanes(df, d, hn::Sub(s2, hn::Set(df, 255.0f)));
    return hn::IfThenElse(hn::Le(s, hn::Set(df, 127.0f)), low, high);
}

template <>
struct MixLanes<blend::Multiply255Mix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        return hn::Mul(hn::Mul(d, s), hn::Set(df, 1.0f / 255));
    }
};
template <>
struct MixLanes<blend::ScreenMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        return screen_lanes(df, d, s);
    }
};
template <>
struct MixLanes<blend::OverlayMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        return hard_light_lanes(df, s, d);
    }
};
template <>
struct MixLanes<blend::HardLightMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        return hard_light_lanes(df, d, s);
    }
};
template <>
struct MixLanes<blend::DarkenMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF, VF d, VF s) {
        return hn::Min(d, s);
    }
};
template <>
struct MixLanes<blend::LightenMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF, VF d, VF s) {
        return hn::Max(d, s);
    }
};
template <>
struct MixLanes<blend::DifferenceMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF, VF d, VF s) {
        return hn::Abs(hn::Sub(d, s));
    }
};
template <>
struct MixLanes<blend::ExclusionMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        return hn::Sub(hn::Add(d, s), hn::Mul(hn::Mul(d, s), hn::Set(df, 2.0f / 255)));
    }
};
// d = 0: 0; else min(255, 255 d / (255 - s)), s = 255 dividing by 0 to infinity (255).
template <>
struct MixLanes<blend::ColorDodgeMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        const auto k255 = hn::Set(df, 255.0f);
        const auto q = hn::Min(hn::Div(hn::Mul(d, k255), hn::Sub(k255, s)), k255);
        return hn::IfThenZeroElse(hn::Eq(d, hn::Zero(df)), q);
    }
};
// d = 255: 255; else 255 - min(255, 255 (255 - d) / s), s = 0 giving 0.
template <>
struct MixLanes<blend::ColorBurnMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        const auto k255 = hn::Set(df, 255.0f);
        const auto q = hn::Min(hn::Div(hn::Mul(hn::Sub(k255, d), k255), s), k255);
        return hn::IfThenElse(hn::Eq(d, k255), k255, hn::Sub(k255, q));
    }
};
template <>
struct MixLanes<blend::SoftLightMix> {
    template <class DF, class VF>
    static HWY_INLINE VF of(DF df, VF d, VF s) {
        const auto k255 = hn::Set(df, 255.0f);
        const auto k = hn::MulAdd(s, hn::Set(df, 2.0f), hn::Set(df, -255.0f));
        // s <= 127: d - (255 - 2s) d (255 - d) / 65025 = d + k d (255 - d) / 65025
        const auto low = hn::Mul(hn::Mul(d, hn::Sub(k255, d)), hn::Set(df, 1.0f / 65025));
        const auto g = hn::Mul(hn::MulAdd(hn::MulAdd(d, hn::Set(df, 16.0f), hn::Set(df, -3060.0f)),
                                          d, hn::Set(df, 195075.0f)),
                               d);
        const auto poly = hn::Mul(g, hn::Set(df, 1.0f / 16581375));
        const auto root = hn::Mul(hn::Sub(hn::Sqrt(hn::Mul(d, k255)), d), hn::Set(df, 1.0f / 255));
        const auto u = hn::IfThenElse(hn::Le(s, hn::Set(df, 127.0f)), low,
                                      hn::IfThenElse(hn::Le(d, hn::Set(df, 63.0f)), poly, root));
        return hn::MulAdd(k, u, d);
    }
};

// One op for every call of a mode: the alpha byte's place, the opacity and whether either
// format lacks alpha are read at run time, which costs a few operations a chunk against a
// compile of 32 ops a mode and target.
// The modes whose B is a byte (darken, lighten, difference): onto alpha 255 their colour is
// round((a B + (255 - a) d) / 255), which `weighted` gives exactly in whole-number lanes.
template <class Mix>
struct MixBytes {
    static constexpr bool kExists = false;
};
template <>
struct MixBytes<blend::DarkenMix> {
    static constexpr bool kExists = true;
    template <class D, class V>
    static HWY_INLINE V of(D, V d, V s) {
        return hn::Min(d, s);
    }
};
template <>
struct MixBytes<blend::LightenMix> {
    static constexpr bool kExists = true;
    template <class D, class V>
    static HWY_INLINE V of(D, V d, V s) {
        return hn::Max(d, s);
    }
};
template <>
struct MixBytes<blend::DifferenceMix> {
    static constexpr bool kExists = true;
    template <class D, class V>
    static HWY_INLINE V of(D, V d, V s) {
        return hn::Or(hn::SaturatedSub(d, s), hn::SaturatedSub(s, d));
    }
};

template <class Mix>
struct MixOverOp {
    blend::MixOver<Mix> rule;
    int alpha_shift;      // 8 * the alpha byte's place
    uint32_t alpha_mask;  // 0xFF there
    uint32_t src_fill;    // the alpha mask for a source without alpha (a = 255), else 0
    uint32_t dst_fill;    // the same for a target without alpha (b = 255)

    explicit MixOverOp(const blend::MixOver<Mix> &r)
        : rule(r),
          alpha_shift(int(8 * r.alpha)),
          alpha_mask(0xFFu << (8 * r.alpha)),
          src_fill(r.flags & blend::kOpaqueSource ? 0xFFu << (8 * r.alpha) : 0u),
          dst_fill(r.flags & blend::kOpaqueTarget ? 0xFFu << (8 * r.alpha) : 0u) {}

    template <class D, class V>
    HWY_INLINE V operator()(D du8, V d, V s) const {
        const hn::Repartition<uint32_t, D> du;
        const hn::Repartition<int32_t, D> di;
        const hn::Repartition<float, D> df;
        const auto sw = hn::BitCast(du, s), dw = hn::BitCast(du, d);
        const auto as_float = [&](auto u) { return hn::ConvertTo(df, hn::BitCast(di, u)); };
        const auto byte = hn::Set(du, 0xFFu);
        // a = round(a * opacity / 255), exactly a for an opacity of 255.
        const auto a0 =
            hn::And(hn::ShiftRightSame(hn::Or(sw, hn::Set(du, src_fill)), alpha_shift), byte);
        const auto t = hn::Add(hn::Mul(a0, hn::Set(du, rule.opacity)), hn::Set(du, 128u));
        const auto a = hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
        const auto alpha_bits = hn::Set(du, alpha_mask);
        const auto k255 = hn::Set(df, 255.0f);
        const auto half = hn::Set(df, 0.5f);
        const auto af = as_float(a);
        const auto a_zero = hn::Eq(a, hn::Zero(du));
        auto halfway = hn::FirstN(df, 0);
        hn::Vec<decltype(du)> out;
        if (dst_fill != 0 ||
            hn::AllTrue(du, hn::Eq(hn::Or(dw, hn::Not(alpha_bits)), hn::Set(du, 0xFFFFFFFFu)))) {
            // b = 255 in every pixel: y = d + a (B - d) / 255, and the alpha byte d's own (255,
            // or a target's fourth byte without alpha).
            if constexpr (MixBytes<Mix>::kExists) {
                // a in each colour byte, 0 in the alpha byte (which weighted then leaves as d).
                const auto a2 = hn::Or(a, hn::ShiftLeft<8>(a));
                const auto w = hn::AndNot(alpha_bits, hn::Or(a2, hn::ShiftLeft<16>(a2)));
                return weighted(du8, d, MixBytes<Mix>::of(du8, d, s), hn::BitCast(du8, w));
            }
            const auto w = hn::Mul(af, hn::Set(df, 1.0f / 255));
            const auto zero = hn::Zero(df);
            out = colours<true>(du, dw, sw, hn::And(dw, alpha_bits), halfway, w, zero, zero, zero);
        } else {
            const auto bf = as_float(hn::And(hn::ShiftRightSame(dw, alpha_shift), byte));
            const auto rest = hn::Mul(bf, hn::Sub(k255, af));
            const auto den = hn::MulAdd(af, k255, rest);
            // A lane of a = 0 divides by 1, not by 0 (b = 0 too), and is d in the end.
            const auto inv = hn::Div(hn::Set(df, 1.0f), hn::IfThenElse(hn::RebindMask(df, a_zero),
                                                                       hn::Set(df, 1.0f), den));
            // The alpha byte: a + round(b (255 - a) / 255), at least 1/510 from a half.
            const auto alpha =
                hn::BitCast(du, truncate(di, hn::MulAdd(rest, hn::Set(df, 1.0f / 255.0f),
                                                        hn::Add(af, half))));
            out = colours<false>(du, dw, sw, hn::ShiftLeftSame(alpha, alpha_shift), halfway, rest,
                                 hn::Mul(af, bf), hn::Mul(af, hn::Sub(k255, bf)), inv);
        }
        const auto result = hn::IfThenElse(a_zero, dw, out);
        halfway = hn::AndNot(hn::RebindMask(df, a_zero), halfway);
        if (HWY_LIKELY(hn::AllFalse(df, halfway))) return hn::BitCast(du8, result);
        return from_rule(du8, hn::BitCast(du8, result), d, s, halfway);
    }

    // Each colour byte (not the alpha byte: a branch on the call's constant), rounded into
    // out; `halfway` marks a colour too close to a half. y onto a target whose alpha is 255
    // (kOpaque): d + c0 (B - d), c0 = a / 255; onto any: (c1 B + c2 s + c0 d) / den with c0 =
    // rest, c1 = a b, c2 = a (255 - b), c3 = 1 / den. The coefficients come as arguments, not
    // members of a functor: SVE's vectors have no size and cannot be members.
    template <bool kOpaque, class DU, class VU, class M, class VF>
    HWY_INLINE VU colours(DU du, VU dw, VU sw, VU out, M &halfway, VF c0, VF c1, VF c2,
                          VF c3) const {
        colour<0, kOpaque>(du, dw, sw, out, halfway, c0, c1, c2, c3);
        colour<8, kOpaque>(du, dw, sw, out, halfway, c0, c1, c2, c3);
        colour<16, kOpaque>(du, dw, sw, out, halfway, c0, c1, c2, c3);
        colour<24, kOpaque>(du, dw, sw, out, halfway, c0, c1, c2, c3);
        return out;
    }

    template <bool kOpaque, class VF>
    static HWY_INLINE VF y_of(VF b_mix, VF fd, VF fs, VF c0, VF c1, VF c2, VF c3) {
        if constexpr (kOpaque) {
            (void)fs, (void)c1, (void)c2, (void)c3;
            return hn::MulAdd(c0, hn::Sub(b_mix, fd), fd);
        } else {
            return hn::Mul(hn::MulAdd(c1, b_mix, hn::MulAdd(c2, fs, hn::Mul(c0, fd))), c3);
        }
    }

    template <int kShift, bool kOpaque, class DU, class VU, class M, class VF>
    HWY_INLINE void colour(DU du, VU dw, VU sw, VU &out, M &halfway, VF c0, VF c1, VF c2,
                           VF c3) const {
        if (kShift == alpha_shift) return;
        const hn::RebindToSigned<DU> di;
        const hn::RebindToFloat<DU> df;
        const auto fd = hn::ConvertTo(df, hn::BitCast(di, pixel_byte<kShift / 8>(du, dw)));
        const auto fs = hn::ConvertTo(df, hn::BitCast(di, pixel_byte<kShift / 8>(du, sw)));
        const auto b_mix = MixLanes<Mix>::of(df, fd, fs);
        const auto y = y_of<kOpaque>(b_mix, fd, fs, c0, c1, c2, c3);
        halfway =
            hn::Or(halfway, hn::Gt(hn::Abs(hn::Sub(y, hn::Round(y))), hn::Set(df, 0.5f - 5e-4f)));
        const auto q = hn::BitCast(du, truncate(di, hn::Add(y, hn::Set(df, 0.5f))));
        out = hn::Or(out, hn::ShiftLeft<kShift>(q));
    }

    // The pixels that `halfway` marks from the functor.
    template <class D, class V, class M>
    HWY_NOINLINE V from_rule(D du8, V result, V d, V s, M halfway) const {
        const hn::Repartition<float, D> df;
        alignas(64) uint8_t rb[HWY_MAX_BYTES], db[HWY_MAX_BYTES], sb[HWY_MAX_BYTES];
        hn::Store(result, du8, rb);
        hn::Store(d, du8, db);
        hn::Store(s, du8, sb);
        uint8_t bits[HWY_MAX_BYTES / 32 + 8] = {};
        hn::StoreMaskBits(df, halfway, bits);
        for (size_t i = 0; i < hn::Lanes(df); ++i)
            if (bits[i / 8] >> (i % 8) & 1) {
                std::memcpy(rb + 4 * i, db + 4 * i, 4);
                rule(rb + 4 * i, sb + 4 * i);
            }
        return hn::Load(du8, rb);
    }
};

// Where floats divide exactly (kExactDivision); elsewhere the byte loop.
#if !(HWY_ARCH_ARM_V7 || HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128)
template <class Mix>
struct VectorOp<blend::MixOver<Mix>> {
    template <class F>
    static HWY_INLINE void dispatch(const blend::MixOver<Mix> &rule, F &&f) {
        f(MixOverOp<Mix>(rule));
    }
};
#endif

#if KERNELS_SIMD_OWN_TABLE
void mix_over_rows(RowsFn *rows) { fill_rows<kMixOverRules>(rows); }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
