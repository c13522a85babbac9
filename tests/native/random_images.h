// Random images for the engine's C++ tests: a grid of w x h pixels with pitch_pad bytes after
// each row, over bytes of its own.
#ifndef TESTS_NATIVE_RANDOM_IMAGES_H
#define TESTS_NATIVE_RANDOM_IMAGES_H

#include <cstdint>
#include <random>
#include <vector>

#include "blend/pixel_view.h"

struct Image {
    std::vector<uint8_t> bytes;
    blend::PixelView view;  // over bytes; a copy's view still points at the original's bytes
};

inline Image image(std::mt19937 &rng, int64_t w, int64_t h, int64_t pitch_pad) {
    Image im;
    const int64_t pitch = 4 * w + pitch_pad;
    im.bytes.resize(size_t(pitch * h));
    for (uint8_t &b : im.bytes) b = uint8_t(rng());
    im.view = blend::PixelView{im.bytes.data(), pitch, w, h, blend::Rect{0, 0, w, h}};
    return im;
}

#endif
