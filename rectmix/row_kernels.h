// Row kernels by name: the byte-serial reference and the vector kernels of every compiled
// instruction set, so that tests and fuzzers can run each one explicitly, and a whole blit
// through any of them.
#ifndef RECTMIX_ROW_KERNELS_H
#define RECTMIX_ROW_KERNELS_H

#include <SDL_video.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rectmix {

// Blends h rows of n bytes from s into d, top row first; row r starts at d + r * dpitch and
// s + r * spitch. alpha is read by add_alpha only. The result is that of the byte-serial loop
// for any overlap of the two.
using RowsFn = void (*)(uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch,
                        size_t n, size_t h, unsigned alpha);

enum RuleIndex { kAdd, kAddAlpha, kSubtract, kMultiply, kMin, kMax, kRuleCount };

struct RowKernels {
    const char *name;  // "reference", or the instruction set, e.g. "AVX2"
    RowsFn rows[kRuleCount];
};

// The kernels of the best instruction set on this CPU, chosen once: what the blitters use.
void blend_rows(RuleIndex rule, uint8_t *d, ptrdiff_t dpitch, const uint8_t *s, ptrdiff_t spitch,
                size_t n, size_t h, unsigned alpha);

// The byte-serial loops of rows_reference.h.
const RowKernels &reference_kernels();

// The vector kernels of each instruction set compiled in that this CPU can run, best first.
std::vector<RowKernels> compiled_kernels();

// The names of the instruction sets compiled in, whether or not this CPU runs them.
std::vector<const char *> compiled_target_names();

// A whole blit as rectmix_add and the others do it (alpha read first, the clip, the rows), but
// through the given kernels.
void blit_with(const RowKernels &kernels, RuleIndex rule, SDL_Surface *src, SDL_Rect *srcrect,
               SDL_Surface *dst, SDL_Rect *dstrect);

}  // namespace rectmix

#endif
