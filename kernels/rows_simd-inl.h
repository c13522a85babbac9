// What Highway's files of vector forms share, compiled once per target in each of them: the
// primary VectorOp, the chunk and row loops, Rows (the row functions of a table) and
// fill_rows, which puts one file's rules in a table. Each rule's VectorOp lives in the one file
// that lists it (rows_simd.h), which alone instantiates its rows; the rows' loop and why its
// result is the byte-serial one: row_loop.h.
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstring>
#include <type_traits>
#include <iterator>
#include <utility>
#include <vector>

#include "blend/blend_rules.h"
#include "kernels/row_loop.h"
#include "kernels/row_table.h"
#include "kernels/rows_reference.h"
#include "kernels/rows_simd.h"

// Included once per target (foreach_target.h toggles the guard).
#if defined(KERNELS_ROWS_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KERNELS_ROWS_SIMD_INL_H_
#undef KERNELS_ROWS_SIMD_INL_H_
#else
#define KERNELS_ROWS_SIMD_INL_H_
#endif

HWY_BEFORE_NAMESPACE();
namespace kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whether this pass makes a table of its own (get_row_table in rows_simd.cpp). Highway's lowest
// pass holds one byte per vector (SCALAR) or emulates 16-byte vectors in scalar code (EMU128).
// On x86-64, where that pass sits below SSSE3 in a Highway without an SSE2 target of its own,
// the SSE2 table serves in its place; a Highway that has one compiles it as a target like the
// others. Elsewhere a one-byte pass runs the byte loops.
#undef KERNELS_SIMD_OWN_TABLE
#undef KERNELS_SIMD_SSE2_TABLE
#if HWY_ARCH_X86_64 && !defined(HWY_SSE2) && (HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128)
#define KERNELS_SIMD_OWN_TABLE 0
#define KERNELS_SIMD_SSE2_TABLE 1
#elif HWY_TARGET == HWY_SCALAR
#define KERNELS_SIMD_OWN_TABLE 0
#define KERNELS_SIMD_SSE2_TABLE 0
#else
#define KERNELS_SIMD_OWN_TABLE 1
#define KERNELS_SIMD_SSE2_TABLE 0
#endif

// A rule on a whole vector of bytes, made from the rule's byte functor; a rule without a
// specialisation goes through the byte loop in this pass's table (row_table.h).
template <class Rule>
struct VectorOp : NoVectorForm {};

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

// Byte kByte of each pixel (a 32-bit lane, little-endian), in its lane.
template <unsigned kByte, class DU, class VU>
HWY_INLINE VU pixel_byte(DU du, VU w) {
    if constexpr (kByte == 3)
        return hn::ShiftRight<24>(w);
    else
        return hn::And(hn::ShiftRight<8 * kByte>(w), hn::Set(du, 0xFFu));
}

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

// Rows<R>::run for each rule R of `list` (one file's, rows_simd.h) at its index in rows, which
// stops the build where a rule's row declares Highway's form and the file has no VectorOp of it.
template <const auto &list, size_t... I>
void fill_rows(RowsFn *rows, std::index_sequence<I...>) {
    ((rows[list[I]] = rows_of<Rows, VectorOp, blend::kHighwayForm, size_t(list[I])>()), ...);
}

template <const auto &list>
void fill_rows(RowsFn *rows) {
    fill_rows<list>(rows, std::make_index_sequence<std::size(list)>());
}

// Each file's rules into a table (rows_simd.h names the files).
void byte_op_rows(RowsFn *rows);
void divide_op_rows(RowsFn *rows);
void pixel_op_rows(RowsFn *rows);
void mix_over_rows(RowsFn *rows);
WideChecks wide_checks();  // simd_wide_checks.cpp

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();

#endif  // the guard
