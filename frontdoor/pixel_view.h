// Plain pixel memory as the blend core takes it.
#ifndef FRONTDOOR_PIXEL_VIEW_H
#define FRONTDOOR_PIXEL_VIEW_H

#include <cstdint>

#include "arguments.h"

namespace frontdoor {

struct PixelView {
    uint8_t *pixels;
    int64_t pitch;
    int32_t width, height;
    Rect clip;
};

}  // namespace frontdoor

#endif
