// The value type both blend cores take: a grid of 32-bit pixels in memory that someone else
// owns (an SDL surface, a numpy array, a pygame-ce surface), with the rectangle writes keep to.
#ifndef BLEND_PIXEL_VIEW_H
#define BLEND_PIXEL_VIEW_H

#include <cstdint>

namespace blend {

// A rectangle of pixels: top-left corner (x, y), width w and height h. A width or height of 0
// or less holds no pixel.
struct Rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// Pixel (x, y), for 0 <= x < width and 0 <= y < height, is the four bytes at
// pixels + y * pitch + 4 * x, blended one by one in address order whatever channels they hold.
// Every such byte must be there to read (and, for a destination, to write); nothing outside
// them is touched. A view with width or height of 0 or less has no pixel, and its pixels
// pointer is never used. The source's alpha, read by add_alpha only, is no part of a view:
// the calls that use it take it as an argument of its own.
struct PixelView {
    uint8_t *pixels = nullptr;
    int64_t pitch = 0;  // bytes from the start of one row to the start of the next
    int64_t width = 0, height = 0;
    // Of a destination: a blit's clip and the rectangle a pixel operation accepts (it may reach
    // past the view; writes stay inside both). A source's clip is not read.
    Rect clip;
};

}  // namespace blend

#endif
