// Highway's vector forms of the byte rules that divide or take a root (color_dodge, color_burn,
// soft_light), in float lanes exact to the byte.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd_divide_ops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/pair_table.h"
#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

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

#if KERNELS_SIMD_OWN_TABLE
void divide_op_rows(RowsFn *rows) { fill_rows<kDivideOpRules>(rows); }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
