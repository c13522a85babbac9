// The pixel view of an SDL 1.2 surface record: how both SWIG modules hand a surface to the
// blend cores.
#ifndef BLEND_MODULES_SDL_VIEW_H
#define BLEND_MODULES_SDL_VIEW_H

#include <SDL_video.h>

#include "blend/pixel_view.h"

namespace blend {

// The record's fields as they stand, widened: x and y signed, w and h unsigned 16 bits.
inline Rect rect_of(const SDL_Rect &r) { return Rect{r.x, r.y, r.w, r.h}; }

// pitch unsigned 16 bits, w and h as the record holds them.
inline PixelView view_of(const SDL_Surface *s) {
    PixelView v;
    v.pixels = static_cast<uint8_t *>(s->pixels);
    v.pitch = s->pitch;
    v.width = s->w;
    v.height = s->h;
    v.clip = rect_of(s->clip_rect);
    return v;
}

}  // namespace blend

#endif
