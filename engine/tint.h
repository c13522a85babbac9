// A tinted source: each of its bytes, alpha's too, scaled by the tint's byte at the same place
// in the pixel, round(s * t / 255), before the rule reads it.
#ifndef ENGINE_TINT_H
#define ENGINE_TINT_H

#include <cstdint>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "engine/plan.h"

namespace engine {

// Blends the plan as run() does (engine/batch.h) from src tinted by `tint` (bits 8i..8i+7 for
// pixel byte i). Where a byte rule reads what it writes, byte by byte in address order, each
// source byte tinted as it is read; else from a tinted copy of the plan's source rectangle.
void run_tinted(blend::Rule rule, const BlitPlan &plan, const blend::PixelView &src,
                const blend::PixelView &dst, blend::Operand op, unsigned threads, unsigned opaque,
                uint32_t tint);

}  // namespace engine

#endif
