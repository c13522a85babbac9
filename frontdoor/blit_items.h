// blits' sequence form: an iterable of (src, dest) and (src, dest, area) items, read into rows of
// positions and areas and the sources they name, each distinct source object held once.
#ifndef FRONTDOOR_BLIT_ITEMS_H
#define FRONTDOOR_BLIT_ITEMS_H

#include <Python.h>

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "batch_args.h"
#include "engine/spans.h"
#include "held_pixels.h"

namespace frontdoor {

class BlitItems {
public:
    // Reads the items, every dest and area (their Python code: a generator's __next__, an
    // item's __index__) and keeps each item's src; TypeError or ValueError naming the item.
    // `sequence` has been found no pixel object (pixel_kind).
    BlitItems(const char *function, PyObject *sequence);
    BlitItems(const BlitItems &) = delete;
    BlitItems &operator=(const BlitItems &) = delete;

    size_t size() const { return n_; }

    // Reads each distinct src once, as a source (HeldPixels, all their Python code), `alpha`
    // as HeldPixels takes it.
    void hold(bool alpha);

    // Item i's src, once held.
    const HeldPixels &source(size_t i) const { return *held_[index_[i]]; }
    // The distinct sources, for take_pixels and PygameHold.
    HeldPixels *const *distinct() const { return distinct_.data(); }
    size_t distinct_count() const { return distinct_.size(); }
    // Whether every source stays valid without the GIL (HeldPixels::held).
    bool held() const;

    // Once take_pixels() has read every source (and refused what is no 32-bit source): the
    // check that every src has item 0's format (ValueError naming the first that has not,
    // check_same_format), each item's view, and the area of each item without one (all of its
    // src). Runs no Python code.
    void resolve();

    engine::Rows positions() const { return engine::Rows{positions_.data(), n_, 2}; }
    // Null when no item gives an area.
    const engine::Rows *areas() const { return has_areas_ ? &areas_rows_ : nullptr; }
    engine::Sources sources() const { return engine::Sources(views_.data()); }

    // Bytes the sprites could cover at most: each all of its src.
    double most_bytes() const;

private:
    const char *function_;
    nanobind::object items_;              // the items, as a tuple
    std::vector<nanobind::object> kept_;  // tuples made of items that were other sequences
    std::vector<PyObject *> objects_;     // item i's src, borrowed from items_ or kept_
    size_t n_ = 0;
    Storage<int32_t> positions_;  // (x, y) per item
    Storage<int32_t> areas_;      // (x, y, w, h) per item, once resolve()d
    std::vector<uint8_t> given_;  // per item: whether it gave an area
    bool has_areas_ = false;
    engine::Rows areas_rows_;
    std::vector<uint32_t> index_;  // item i's source: held_[index_[i]]
    std::vector<std::unique_ptr<HeldPixels>> held_;
    std::vector<HeldPixels *> distinct_;
    std::vector<const blend::PixelView *> views_;
};

}  // namespace frontdoor

#endif
