// A blit's geometry as SDL 1.2 records give it, for the blitters over those records.
#ifndef BLEND_MODULES_SDL_GEOMETRY_H
#define BLEND_MODULES_SDL_GEOMETRY_H

#include <SDL_video.h>

#include <cstdint>

#include "engine/plan.h"

namespace engine {

// srcrect or the whole of src (its size taken into 16-bit fields, as a record would hold it),
// landing at dstrect's position or (0, 0); each field widened, x and y signed, w and h not.
inline Geometry geometry_of(const SDL_Surface *src, const SDL_Rect *srcrect,
                            const SDL_Rect *dstrect) {
    Geometry g;
    if (srcrect) {
        g.sx = srcrect->x, g.sy = srcrect->y, g.w = srcrect->w, g.h = srcrect->h;
    } else {
        g.w = uint16_t(src->w), g.h = uint16_t(src->h);
    }
    if (dstrect) g.dx = dstrect->x, g.dy = dstrect->y;
    return g;
}

}  // namespace engine

#endif
