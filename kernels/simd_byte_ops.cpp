// Highway's vector forms of the byte rules in whole-number lanes: the sums, the multiplies and
// the W3C modes that are made of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/simd_byte_ops.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {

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

#if KERNELS_SIMD_OWN_TABLE
void byte_op_rows(RowsFn *rows) { fill_rows<kByteOpRules>(rows); }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
