// A source without an alpha channel blended onto a target with one: the source's byte at the
// target's alpha position counts as 255, an opaque source, as pygame-ce counts it.
#ifndef ENGINE_OPAQUE_SOURCE_H
#define ENGINE_OPAQUE_SOURCE_H

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "engine/plan.h"

namespace engine {

// Whether any byte the blit reads is one it writes.
bool reads_what_it_writes(const engine::BlitPlan &plan, const blend::PixelView &src,
                          const blend::PixelView &dst);

// The plan's rows byte by byte in address order, byte `opaque` (0 to 3) of every source
// pixel read as 255: the definition of the blend, whatever memory src and dst share.
void opaque_reference(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &src,
                      const blend::PixelView &dst, blend::Operand op, unsigned opaque);

// What the rule makes of byte `opaque` of every pixel the plan changes with a source byte of
// 255. With the rows blended before with that byte kept, and no byte read that is written,
// the two give opaque_reference's bytes.
void blend_opaque_byte(blend::Rule rule, const engine::BlitPlan &plan, const blend::PixelView &dst,
                       blend::Operand op, unsigned opaque);

}  // namespace engine

#endif
