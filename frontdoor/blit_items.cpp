// blits' items: (src, dest) and (src, dest, area), read into rows and held sources.
#include "blit_items.h"

#include <unordered_map>

#include "buffer_numbers.h"

namespace nb = nanobind;

namespace frontdoor {

using numbers::make_room;

// Turns a Python iterable of blit items into parallel arrays indexed by item: positions, optional
// areas, and an index into a list of distinct held sources. The constructor parses everything and
// borrows each src pointer, hold() then opens each source once, and resolve() fills in views and
// missing areas. That order matters: hold() reads objects_, and resolve() needs the index and the
// views of the held sources.
BlitItems::BlitItems(const char *function, PyObject *sequence) : function_(function) {
    items_ = nb::steal(iterable_tuple(sequence));
    if (!items_.is_valid())
        type_error(Arg{function, "src"},
                   "must be a source with positions, or an iterable of (src, dest) or (src, dest, "
                   "area) items, not %.200s",
                   Py_TYPE(sequence)->tp_name);
    n_ = size_t(PyTuple_GET_SIZE(items_.ptr()));
    const Arg whole{function, "src"};
    make_room(whole, positions_, n_, 2);
    objects_.resize(n_);
    for (size_t i = 0; i < n_; ++i) {
        const int64_t at = int64_t(i);
        PyObject *item = PyTuple_GET_ITEM(items_.ptr(), Py_ssize_t(i));
        const char *what = "a tuple (src, dest) or (src, dest, area)";
        if (!PyTuple_Check(item)) {
            // Another sequence (a list) as its tuple, kept: its src is held through it.
            PyObject *t = sequence_tuple(item);
            if (!t)
                type_error(Arg{function, nullptr, -1, at}, "must be %s, not %.200s", what,
                           Py_TYPE(item)->tp_name);
            // objects_ only borrows its pointers, so the new tuple must outlive this loop; it also
            // keeps src alive if later Python code changes the original list.
            kept_.push_back(nb::steal(t));
            item = t;
        }
        const Py_ssize_t k = PyTuple_GET_SIZE(item);
        if (k != 2 && k != 3)
            value_error(Arg{function, nullptr, -1, at}, "must be %s, not a sequence of %zd items",
                        what, k);
        objects_[i] = PyTuple_GET_ITEM(item, 0);
        to_position(Arg{function, "dest", -1, at}, PyTuple_GET_ITEM(item, 1), positions_[2 * i],
                    positions_[2 * i + 1]);
        PyObject *area = k == 3 ? PyTuple_GET_ITEM(item, 2) : Py_None;
        if (area == Py_None) continue;
        // Room for areas is made at the first item that gives one. Items without one keep
        // uninitialised rows, marked 0 in given_, until resolve() writes them.
        if (!has_areas_) {
            make_room(whole, areas_, n_, 4);
            given_.assign(n_, 0);
            has_areas_ = true;
        }
        const blend::Rect r = to_rect(Arg{function, "area", -1, at}, area);
        int32_t *out = &areas_[4 * i];
        out[0] = int32_t(r.x), out[1] = int32_t(r.y), out[2] = int32_t(r.w), out[3] = int32_t(r.h);
        given_[i] = 1;
    }
}

void BlitItems::hold(bool alpha) {
    index_.resize(n_);
    // Each object once: a game's items name a few surfaces many times over, and a surface
    // read once is read again by take_pixels(), after every item's Python code.
    std::unordered_map<PyObject *, uint32_t> seen;
    PyObject *last = nullptr;
    for (size_t i = 0; i < n_; ++i) {
        PyObject *object = objects_[i];
        // A run of the same src skips the map lookup. last starts null and no item is null, so
        // index_[i - 1] is never read at i = 0. Sources A, A, B, A give indices 0, 0, 1, 0, the
        // last found through seen.
        if (object == last) {
            index_[i] = index_[i - 1];
            continue;
        }
        last = object;
        if (!held_.empty()) {
            const auto found = seen.find(object);
            if (found != seen.end()) {
                index_[i] = found->second;
                continue;
            }
        }
        held_.push_back(std::make_unique<HeldPixels>(Arg{function_, "src", -1, int64_t(i)}, object,
                                                     Access::read, alpha));
        const uint32_t at = uint32_t(held_.size() - 1);
        seen.emplace(object, at);
        index_[i] = at;
    }
    distinct_.reserve(held_.size());
    for (const auto &h : held_) distinct_.push_back(h.get());
}

bool BlitItems::held() const {
    for (const HeldPixels *h : distinct_)
        if (!h->held()) return false;
    return true;
}

void BlitItems::resolve() {
    // Sources are held in order of first appearance, so distinct_[0] is item 0's src; with no
    // items the loop never reads it.
    for (const HeldPixels *h : distinct_) check_same_format(*distinct_[0], *h);
    views_.resize(n_);
    for (size_t i = 0; i < n_; ++i) views_[i] = &held_[index_[i]]->view();
    if (!has_areas_) return;
    for (size_t i = 0; i < n_; ++i) {
        if (given_[i]) continue;
        const blend::PixelView &v = *views_[i];
        int32_t *out = &areas_[4 * i];
        out[0] = out[1] = 0;
        out[2] = int32_t(v.width), out[3] = int32_t(v.height);
    }
    // Set only after the loop, once every row of areas_ holds real values.
    areas_rows_ = engine::Rows{areas_.data(), n_, 4};
}

double BlitItems::most_bytes() const {
    double bytes = 0;
    // Counts a repeated source once per item and ignores areas, at 4 bytes a pixel: two items of a
    // 100 by 50 source give 40000.
    for (size_t i = 0; i < n_; ++i)
        bytes += 4.0 * double(views_[i]->width) * double(views_[i]->height);
    return bytes;
}

}  // namespace frontdoor
