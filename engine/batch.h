// The batch engine: one blit, many sprites (of one source, or each of its own), and many
// single points, over pixel views and plain spans, through the cores of engine/plan.h and
// kernels/point.h, on up to `threads` threads. No Python, SDL or binding type: blendmix calls it without the GIL.
#ifndef ENGINE_BATCH_H
#define ENGINE_BATCH_H

#include <cstddef>
#include <cstdint>

#include "engine/spans.h"
#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "engine/plan.h"

namespace engine {

// What blit() asks for: `area` of src (null: all of it) with its top-left corner at (x, y).
engine::Geometry request(const blend::PixelView &src, const blend::Rect *area, int64_t x,
                          int64_t y);

// Blends the rows of a planned blit, through the best row table for this CPU, on up to
// `threads` threads (kAutoThreads: as many as its size is worth; threaded.h). Every blit of
// the front door runs its rows here.
// `opaque`, 0 to 3, is a byte of every source pixel that a byte rule reads as 255 whatever it
// holds (a source without alpha onto a target with it: engine/opaque_source.h); 4 for none.
void run(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &src,
         const blend::PixelView &dst, blend::Operand op, unsigned threads, unsigned opaque = 4);

// A blit per position, in order: sprite i blends areas row i (null: all of its source) of
// src[i] at positions row i, on up to `threads` threads and with `opaque` as for run(); each
// sprite with the values of its own in `each` (a tinted sprite from its own tinted copy,
// engine/tint.h, one at a time). Sources of one format: `opaque` and op hold for all.
void blits(blend::Rule rule, const blend::PixelView &dst, const Sources &src, const Rows &positions,
           const Rows *areas, blend::Operand op, unsigned threads, unsigned opaque = 4,
           const SpriteValues &each = SpriteValues{});

// The rectangle of dst that sprite i of blits() changes, as blit() would return it.
blend::Rect sprite_changed(const blend::PixelView &dst, const Sources &src, const Rows &positions,
                           const Rows *areas, size_t i);

// The pixel operation of rule per point, in order, with colours[i] (kernels/point.h), leaving
// byte op.kept of each pixel as it is when it is 0 to 3 (keep_alpha); returns how many points
// lay inside dst's clip rectangle (and dst), which are the ones blended.
size_t points(blend::Rule rule, const blend::PixelView &dst, const Rows &points,
              const Colours &colours, blend::Operand op = blend::Operand{});

}  // namespace engine

#endif
