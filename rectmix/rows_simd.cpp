// Vector row kernels for the six blend rules, compiled once per instruction set from this one
// source, and the run-time choice among them.
//
// Why they give the byte-serial result: a chunk of bytes is loaded whole (source and
// destination) before it is stored, and chunks are stored in increasing address order, rows top
// to bottom. A source byte the serial loop would read before rewriting it is therefore read
// before too. The one difference is a source byte that the serial loop reads after rewriting
// it in the same chunk: that needs the source to start less than a chunk before the
// destination in the same row. Such rows go through the byte loop instead.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "rows_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "blend_rules.h"
#include "row_kernels.h"
#include "rows_reference.h"
#if HWY_ARCH_X86_64
#include "rows_sse2.h"
#endif

HWY_BEFORE_NAMESPACE();
namespace rectmix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

struct AddV {
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const { return hn::SaturatedAdd(d, s); }
};

struct SubtractV {
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const { return hn::SaturatedSub(d, s); }
};

struct MinV {
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const { return hn::Min(d, s); }
};

struct MaxV {
    template <class D, class V>
    HWY_INLINE V operator()(D, V d, V s) const { return hn::Max(d, s); }
};

// (d * s) >> 8 per byte, in 16-bit lanes: the high half of d_lo * (s_lo << 8) holds the even
// byte's result in its low byte, d_hi * s_hi (the high half of both shifted up by 8) the odd
// byte's in its high byte; OddEven takes each byte from the lane that holds it.
struct MultiplyV {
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

// d + ((s * a) >> 8) saturated: with A = a << 8, the high half of s_lo * A is the even byte's
// scaled source, that of (s_hi << 8) * A is s_hi * a, whose high byte is the odd byte's.
struct AddAlphaV {
    uint16_t a8;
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

// One chunk of Lanes(tag) bytes at d + k: both loads before the store.
template <class D, class Op>
HWY_INLINE void Chunk(D tag, uint8_t *d, const uint8_t *s, size_t k, Op op) {
    const auto vs = hn::LoadU(tag, s + k);
    const auto vd = hn::LoadU(tag, d + k);
    hn::StoreU(op(tag, vd, vs), tag, d + k);
}

// Whole vectors, then chunks of 16, 8 and 4 bytes where they fit, then single bytes: nothing
// outside [0, n) is read or written, and no chunk is wider than a whole vector.
template <class Op, class Rule>
HWY_INLINE void Row(uint8_t *d, const uint8_t *s, size_t n, Op op, Rule rule) {
    size_t k = 0;
#if HWY_TARGET == HWY_SCALAR
    // One byte per vector. On x86-64 the SSE2 kernels serve instead; elsewhere the byte loop.
    (void)op;
#if HWY_ARCH_X86_64
    sse2::row(d, s, n, rule);
    return;
#endif
#else
    const hn::ScalableTag<uint8_t> dv;
    const size_t lanes = hn::Lanes(dv);
    for (; k + lanes <= n; k += lanes) Chunk(dv, d, s, k, op);
    if (lanes > 16 && k + 16 <= n) {
        Chunk(hn::CappedTag<uint8_t, 16>(), d, s, k, op);
        k += 16;
    }
    if (lanes > 8 && k + 8 <= n) {
        Chunk(hn::CappedTag<uint8_t, 8>(), d, s, k, op);
        k += 8;
    }
    if (lanes > 4 && k + 4 <= n) {
        Chunk(hn::CappedTag<uint8_t, 4>(), d, s, k, op);
        k += 4;
    }
#endif
    blend_row_reference(d + k, s + k, n - k, rule);
}

// A source starting less than a chunk before the destination reads bytes that the same chunk
// rewrites; the byte loop gives such a row its serial result.
HWY_INLINE bool ChunksAgree(const uint8_t *d, const uint8_t *s, size_t lanes) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s);
    return ahead == 0 || ahead >= lanes;
}

template <class Op, class Rule>
HWY_INLINE void Rows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
                     size_t h, Op op, Rule rule) {
#if HWY_TARGET == HWY_SCALAR && HWY_ARCH_X86_64
    const size_t lanes = sse2::kChunk;
#else
    const size_t lanes = hn::Lanes(hn::ScalableTag<uint8_t>());
#endif
    if (h > 1 && dpitch == ptrdiff_t(n) && spitch == ptrdiff_t(n)) {
        // Rows back to back on both sides: the serial order is that of one long row.
        n *= h;
        h = 1;
    }
    for (size_t r = 0; r < h; ++r, d += dpitch, s += spitch) {
        if (ChunksAgree(d, s, lanes))
            Row(d, s, n, op, rule);
        else
            blend_row_reference(d, s, n, rule);
    }
}

void AddRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
             size_t h, unsigned) {
    Rows(d, dpitch, s, spitch, n, h, AddV(), blend::Add{});
}

void AddAlphaRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
                  size_t h, unsigned alpha) {
    const unsigned a = alpha & 0xFF;
    Rows(d, dpitch, s, spitch, n, h, AddAlphaV{uint16_t(a << 8)}, blend::AddAlpha{a});
}

void SubtractRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
                  size_t h, unsigned) {
    Rows(d, dpitch, s, spitch, n, h, SubtractV(), blend::Subtract{});
}

void MultiplyRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
                  size_t h, unsigned) {
    Rows(d, dpitch, s, spitch, n, h, MultiplyV(), blend::Multiply{});
}

// Min and max store every byte of a chunk: storing a byte unchanged is invisible.
void MinRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
             size_t h, unsigned) {
    Rows(d, dpitch, s, spitch, n, h, MinV(), blend::Min{});
}

void MaxRows(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch, size_t n,
             size_t h, unsigned) {
    Rows(d, dpitch, s, spitch, n, h, MaxV(), blend::Max{});
}

const RowKernels *GetKernels() {
    static const RowKernels kernels = {
#if HWY_TARGET == HWY_SCALAR && HWY_ARCH_X86_64
        sse2::kName,
#else
        hwy::TargetName(HWY_TARGET),
#endif
        {&AddRows, &AddAlphaRows, &SubtractRows, &MultiplyRows, &MinRows, &MaxRows}};
    return &kernels;
}

}  // namespace HWY_NAMESPACE
}  // namespace rectmix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace rectmix {

HWY_EXPORT(AddRows);
HWY_EXPORT(AddAlphaRows);
HWY_EXPORT(SubtractRows);
HWY_EXPORT(MultiplyRows);
HWY_EXPORT(MinRows);
HWY_EXPORT(MaxRows);
HWY_EXPORT(GetKernels);

void blend_rows(RuleIndex rule, uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch,
                size_t n, size_t h, unsigned alpha) {
    switch (rule) {
    case kAdd: return HWY_DYNAMIC_DISPATCH(AddRows)(d, dpitch, s, spitch, n, h, alpha);
    case kAddAlpha: return HWY_DYNAMIC_DISPATCH(AddAlphaRows)(d, dpitch, s, spitch, n, h, alpha);
    case kSubtract: return HWY_DYNAMIC_DISPATCH(SubtractRows)(d, dpitch, s, spitch, n, h, alpha);
    case kMultiply: return HWY_DYNAMIC_DISPATCH(MultiplyRows)(d, dpitch, s, spitch, n, h, alpha);
    case kMin: return HWY_DYNAMIC_DISPATCH(MinRows)(d, dpitch, s, spitch, n, h, alpha);
    case kMax: return HWY_DYNAMIC_DISPATCH(MaxRows)(d, dpitch, s, spitch, n, h, alpha);
    case kRuleCount: break;
    }
}

std::vector<RowKernels> compiled_kernels() {
    std::vector<RowKernels> out;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        out.push_back(*HWY_DYNAMIC_DISPATCH(GetKernels)());
    }
    hwy::SetSupportedTargetsForTest(0);
    return out;
}

std::vector<const char *> compiled_target_names() {
    std::vector<const char *> out;
    for (int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1) {
        const int64_t target = targets & -targets;
#if HWY_ARCH_X86_64
        if (target == HWY_SCALAR) {
            out.push_back(sse2::kName);
            continue;
        }
#endif
        out.push_back(hwy::TargetName(target));
    }
    return out;
}

}  // namespace rectmix
#endif
