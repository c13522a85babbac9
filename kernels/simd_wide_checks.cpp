// Highway's forms of the wide range checks (wide_checks.h): the byte-serial form's ors, a
// vector at a time, with two vectors in flight.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here once for each target it compiles, so the path must
// stay this file's own.
#define HWY_TARGET_INCLUDE "kernels/simd_wide_checks.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/rows_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<uint64_t>;
using V = hn::Vec<D>;

// Whether no lane of x has a bit at `Bit` or above.
template <int Bit>
bool below(V x) {
    const D d;
    return hn::AllTrue(d, hn::Eq(hn::ShiftRight<Bit>(x), hn::Zero(d)));
}

// True when every value lies in [-2^31, 2^31), or in [0, 2^31) for unsigned input. The signed bias
// moves the range to [0, 2^32): -1 becomes 0x7FFFFFFF, while 2^31 becomes 2^32 and fails.
template <bool Signed>
bool int32s_fit(const uint64_t *v, size_t n) {
    const D d;
    const size_t lanes = hn::Lanes(d);
    const V bias = hn::Set(d, Signed ? 0x80000000u : 0);
    V a0 = hn::Zero(d), a1 = hn::Zero(d);
    size_t i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        a0 = hn::Or(a0, hn::Add(hn::LoadU(d, v + i), bias));
        a1 = hn::Or(a1, hn::Add(hn::LoadU(d, v + i + lanes), bias));
    }
    // An or keeps every high bit, so one test covers all the values read. The reference form takes
    // the last n - i, fewer than two vectors, or all of a short input.
    return below<Signed ? 32 : 31>(hn::Or(a0, a1)) && reference::int32s_fit(v + i, n - i, Signed);
}

// Signed input may span [-2^31, 2^32), unsigned [0, 2^32).
template <bool Signed>
bool colours_fit(const uint64_t *v, size_t n) {
    const D d;
    const size_t lanes = hn::Lanes(d);
    const V bias = hn::Set(d, 0x80000000u), bit32 = hn::Set(d, uint64_t(1) << 32);
    V a0 = hn::Zero(d), a1 = hn::Zero(d), b0 = hn::Zero(d), b1 = hn::Zero(d);
    size_t i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        const V x0 = hn::LoadU(d, v + i), x1 = hn::LoadU(d, v + i + lanes);
        if constexpr (Signed) {
            const V u0 = hn::Add(x0, bias), u1 = hn::Add(x1, bias);
            a0 = hn::Or(a0, u0), a1 = hn::Or(a1, u1);
            // Bit 32 here is u's bits 32 and 31 both set, meaning u >= 0x180000000, so x >= 2^32.
            // It must be formed per value before the or, since two valid values could supply one
            // bit each.
            b0 = hn::Or(b0, hn::And(u0, hn::ShiftLeft<1>(u0)));
            b1 = hn::Or(b1, hn::And(u1, hn::ShiftLeft<1>(u1)));
        } else {
            a0 = hn::Or(a0, x0), a1 = hn::Or(a1, x1);
        }
    }
    const bool fit = Signed ? below<33>(hn::Or(a0, a1)) &&
                                  hn::AllTrue(d, hn::Eq(hn::And(hn::Or(b0, b1), bit32), hn::Zero(d)))
                            : below<32>(hn::Or(a0, a1));
    return fit && reference::colours_fit(v + i, n - i, Signed);
}

bool int32s(const uint64_t *v, size_t n, bool is_signed) {
    return is_signed ? int32s_fit<true>(v, n) : int32s_fit<false>(v, n);
}
bool colours(const uint64_t *v, size_t n, bool is_signed) {
    return is_signed ? colours_fit<true>(v, n) : colours_fit<false>(v, n);
}

}  // namespace

WideChecks wide_checks() { return WideChecks{&int32s, &colours}; }

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();
