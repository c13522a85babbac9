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

}  // namespace HWY_NAMESPACE
}  // namespace kernels
HWY_AFTER_NAMESPACE();

#endif  // the guard
