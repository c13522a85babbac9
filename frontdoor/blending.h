// The blends of the front door over plain pixel views, through the blend core. These run
// without the GIL: they touch no Python object.
#ifndef FRONTDOOR_BLENDING_H
#define FRONTDOOR_BLENDING_H

#include <cstddef>
#include <cstdint>

#include "arguments.h"
#include "batch_args.h"
#include "modes.h"
#include "pixel_view.h"

namespace frontdoor {

// One blit of `area` of src (null: all of it) to (x, y) of dst: the rectangle of dst it
// changed, with width and height 0 when nothing changed.
Rect blit(Mode mode, const PixelView &dst, const PixelView &src, const Rect *area, int32_t x,
          int32_t y, unsigned alpha);

// blit() once per position, in order, with areas[i] (or all of src) for position i.
void blits(Mode mode, const PixelView &dst, const PixelView &src, const IntRows &positions,
           const IntRows *areas, unsigned alpha);

// The pixel operation once per point, in order, with colours[i]; the count of points inside
// the clip rectangle (and the view), which are the ones blended.
size_t points(Mode mode, const PixelView &dst, const IntRows &points, const Colours &colours);

}  // namespace frontdoor

#endif
