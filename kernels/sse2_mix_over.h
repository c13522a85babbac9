// The SSE2 form of the W3C modes with over=True (blend::MixOver): the float lanes of
// simd_mix_over_ops.cpp, which says why the bytes are the functor's, four pixels a chunk.
// Included by rows_sse2.h, inside namespace kernels::sse2, after its primary Op.
#ifndef KERNELS_SSE2_MIX_OVER_H
#define KERNELS_SSE2_MIX_OVER_H

inline __m128 ps(float v) { return _mm_set1_ps(v); }

// m ? yes : no, lane by lane.
inline __m128 select_ps(__m128 m, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
}

inline __m128 screen_ps(__m128 d, __m128 s) {
    return _mm_sub_ps(_mm_add_ps(d, s), _mm_mul_ps(_mm_mul_ps(d, s), ps(1.0f / 255)));
}

inline __m128 hard_light_ps(__m128 d, __m128 s) {
    const __m128 s2 = _mm_add_ps(s, s);
    const __m128 low = _mm_mul_ps(_mm_mul_ps(d, s2), ps(1.0f / 255));
    return select_ps(_mm_cmple_ps(s, ps(127.0f)), low, screen_ps(d, _mm_sub_ps(s2, ps(255.0f))));
}

// B(d, s) times 255 of each mode on float lanes of bytes, unrounded.
template <class Mix>
struct MixLanes;

template <>
struct MixLanes<blend::Multiply255Mix> {
    static __m128 of(__m128 d, __m128 s) { return _mm_mul_ps(_mm_mul_ps(d, s), ps(1.0f / 255)); }
};
template <>
struct MixLanes<blend::ScreenMix> {
    static __m128 of(__m128 d, __m128 s) { return screen_ps(d, s); }
};
template <>
struct MixLanes<blend::OverlayMix> {
    static __m128 of(__m128 d, __m128 s) { return hard_light_ps(s, d); }
};
template <>
struct MixLanes<blend::HardLightMix> {
    static __m128 of(__m128 d, __m128 s) { return hard_light_ps(d, s); }
};
template <>
struct MixLanes<blend::DarkenMix> {
    static __m128 of(__m128 d, __m128 s) { return _mm_min_ps(d, s); }
};
template <>
struct MixLanes<blend::LightenMix> {
    static __m128 of(__m128 d, __m128 s) { return _mm_max_ps(d, s); }
};
template <>
struct MixLanes<blend::DifferenceMix> {
    static __m128 of(__m128 d, __m128 s) {
        return _mm_and_ps(_mm_sub_ps(d, s), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    }
};
template <>
struct MixLanes<blend::ExclusionMix> {
    static __m128 of(__m128 d, __m128 s) {
        return _mm_sub_ps(_mm_add_ps(d, s), _mm_mul_ps(_mm_mul_ps(d, s), ps(2.0f / 255)));
    }
};
// d = 0: 0; else min(255, 255 d / (255 - s)), s = 255 dividing by 0 to infinity (255).
template <>
struct MixLanes<blend::ColorDodgeMix> {
    static __m128 of(__m128 d, __m128 s) {
        const __m128 q =
            _mm_min_ps(_mm_div_ps(_mm_mul_ps(d, ps(255.0f)), _mm_sub_ps(ps(255.0f), s)),
                       ps(255.0f));
        return _mm_andnot_ps(_mm_cmpeq_ps(d, _mm_setzero_ps()), q);
    }
};
// d = 255: 255; else 255 - min(255, 255 (255 - d) / s), s = 0 giving 0.
template <>
struct MixLanes<blend::ColorBurnMix> {
    static __m128 of(__m128 d, __m128 s) {
        const __m128 q =
            _mm_min_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(ps(255.0f), d), ps(255.0f)), s),
                       ps(255.0f));
        return select_ps(_mm_cmpeq_ps(d, ps(255.0f)), ps(255.0f), _mm_sub_ps(ps(255.0f), q));
    }
};
template <>
struct MixLanes<blend::SoftLightMix> {
    static __m128 of(__m128 d, __m128 s) {
        const __m128 k = _mm_sub_ps(_mm_add_ps(s, s), ps(255.0f));
        const __m128 low = _mm_mul_ps(_mm_mul_ps(d, _mm_sub_ps(ps(255.0f), d)), ps(1.0f / 65025));
        const __m128 g =
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d, ps(16.0f)), ps(3060.0f)), d),
                                  ps(195075.0f)),
                       d);
        const __m128 poly = _mm_mul_ps(g, ps(1.0f / 16581375));
        const __m128 root =
            _mm_mul_ps(_mm_sub_ps(_mm_sqrt_ps(_mm_mul_ps(d, ps(255.0f))), d), ps(1.0f / 255));
        const __m128 u = select_ps(_mm_cmple_ps(s, ps(127.0f)), low,
                                   select_ps(_mm_cmple_ps(d, ps(63.0f)), poly, root));
        return _mm_add_ps(_mm_mul_ps(k, u), d);
    }
};

// One op for every call of a mode, as simd_mix_over_ops.cpp's: the alpha byte's place, the
// opacity and the formats read at run time.
template <class Mix>
struct MixOverOp {
    blend::MixOver<Mix> rule;
    unsigned alpha_shift;  // 8 * the alpha byte's place
    __m128i shift;         // the same, as the shifts' count
    __m128i alpha_bits;    // 0xFF in each pixel's alpha byte
    __m128i src_fill;      // those bits for a source without alpha (a = 255), else 0
    __m128i dst_fill;      // the same for a target without alpha (b = 255)
    __m128i opacity;       // in each 32-bit lane
    bool opaque_target;

    explicit MixOverOp(const blend::MixOver<Mix> &r)
        : rule(r),
          alpha_shift(8 * r.alpha),
          shift(_mm_cvtsi32_si128(int(8 * r.alpha))),
          alpha_bits(_mm_set1_epi32(int(0xFFu << (8 * r.alpha)))),
          src_fill(r.flags & blend::kOpaqueSource ? alpha_bits : _mm_setzero_si128()),
          dst_fill(r.flags & blend::kOpaqueTarget ? alpha_bits : _mm_setzero_si128()),
          opacity(_mm_set1_epi32(int(r.opacity))),
          opaque_target(r.flags & blend::kOpaqueTarget) {}

    __m128i operator()(__m128i d, __m128i s) const {
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i a0 = _mm_and_si128(_mm_srl_epi32(_mm_or_si128(s, src_fill), shift), byte);
        // a * opacity + 128 in the low 16 bits of each lane (at most 65153), then as mul255.
        const __m128i t = _mm_add_epi32(_mm_mullo_epi16(a0, opacity), _mm_set1_epi32(128));
        const __m128i a = _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8);
        const __m128 af = _mm_cvtepi32_ps(a);
        const __m128i a_zero = _mm_cmpeq_epi32(a, _mm_setzero_si128());
        __m128 halfway = _mm_setzero_ps();
        __m128i out;
        const __m128i all = _mm_set1_epi32(-1);
        if (opaque_target ||
            _mm_movemask_epi8(
                _mm_cmpeq_epi32(_mm_or_si128(d, _mm_xor_si128(alpha_bits, all)), all)) == 0xFFFF) {
            // b = 255 in every pixel: y = d + a (B - d) / 255, the alpha byte d's own.
            const Opaque y_of{_mm_mul_ps(af, ps(1.0f / 255))};
            out = colours(d, s, _mm_and_si128(d, alpha_bits), y_of, halfway);
        } else {
            const __m128 bf = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(d, shift), byte));
            const __m128 rest = _mm_mul_ps(bf, _mm_sub_ps(ps(255.0f), af));
            const __m128 den = _mm_add_ps(_mm_mul_ps(af, ps(255.0f)), rest);
            // A lane of a = 0 divides by 1, not by 0 (b = 0 too), and is d in the end.
            const __m128 inv =
                _mm_div_ps(ps(1.0f), select_ps(_mm_castsi128_ps(a_zero), ps(1.0f), den));
            const __m128i alpha = _mm_cvttps_epi32(
                _mm_add_ps(_mm_mul_ps(rest, ps(1.0f / 255)), _mm_add_ps(af, ps(0.5f))));
            const Translucent y_of{rest, _mm_mul_ps(af, bf),
                                   _mm_mul_ps(af, _mm_sub_ps(ps(255.0f), bf)), inv};
            out = colours(d, s, _mm_sll_epi32(alpha, shift), y_of, halfway);
        }
        const __m128i result =
            _mm_or_si128(_mm_and_si128(a_zero, d), _mm_andnot_si128(a_zero, out));
        halfway = _mm_andnot_ps(_mm_castsi128_ps(a_zero), halfway);
        const int marked = _mm_movemask_ps(halfway);
        if (marked == 0) return result;
        // The pixels marked: from the functor.
        alignas(16) uint8_t rb[16], sb[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(rb), result);
        _mm_store_si128(reinterpret_cast<__m128i *>(sb), s);
        alignas(16) uint8_t db[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(db), d);
        for (int i = 0; i < 4; ++i)
            if (marked >> i & 1) {
                std::memcpy(rb + 4 * i, db + 4 * i, 4);
                rule(rb + 4 * i, sb + 4 * i);
            }
        return _mm_load_si128(reinterpret_cast<const __m128i *>(rb));
    }

    struct Opaque {
        __m128 w;
        __m128 operator()(__m128 fd, __m128 fs) const {
            return _mm_add_ps(_mm_mul_ps(w, _mm_sub_ps(MixLanes<Mix>::of(fd, fs), fd)), fd);
        }
    };

    struct Translucent {
        __m128 rest, ab, a_nb, inv;
        __m128 operator()(__m128 fd, __m128 fs) const {
            const __m128 n = _mm_add_ps(_mm_mul_ps(ab, MixLanes<Mix>::of(fd, fs)),
                                        _mm_add_ps(_mm_mul_ps(a_nb, fs), _mm_mul_ps(rest, fd)));
            return _mm_mul_ps(n, inv);
        }
    };

    template <class Y>
    KERNELS_ROWS_INLINE __m128i colours(__m128i d, __m128i s, __m128i out, const Y &y_of,
                                        __m128 &halfway) const {
        colour<0>(d, s, out, y_of, halfway);
        colour<8>(d, s, out, y_of, halfway);
        colour<16>(d, s, out, y_of, halfway);
        colour<24>(d, s, out, y_of, halfway);
        return out;
    }

    // One colour byte (not the alpha byte's), rounded into out; `halfway` marks one that lies too
    // close to a half (cvtps rounds to the nearest, ties either way: only the distance counts).
    template <int kShift, class Y>
    KERNELS_ROWS_INLINE void colour(__m128i d, __m128i s, __m128i &out, const Y &y_of,
                                    __m128 &halfway) const {
        if (unsigned(kShift) == alpha_shift) return;
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128 y = y_of(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(d, kShift), byte)),
                              _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(s, kShift), byte)));
        const __m128 off = _mm_and_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(_mm_cvtps_epi32(y))),
                                      _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        halfway = _mm_or_ps(halfway, _mm_cmpgt_ps(off, ps(0.5f - 5e-4f)));
        out = _mm_or_si128(out, _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(y, ps(0.5f))), kShift));
    }
};

template <class Mix>
struct Op<blend::MixOver<Mix>> {
    template <class F>
    static KERNELS_ROWS_INLINE void dispatch(const blend::MixOver<Mix> &rule, F &&f) {
        f(MixOverOp<Mix>(rule));
    }
};

#endif
