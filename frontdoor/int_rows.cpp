// Positions and areas of the batch calls (IntRows), from arrays or sequences.
#include <nanobind/nanobind.h>

#include "batch_args.h"
#include "buffer_numbers.h"
#include "held_pixels.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace numbers;

namespace {

const char *const kColumns[] = {"x", "y", "width", "height"};

// The k items of tuple t, exact ints in range, into out; false for anything else. Kept apart
// from exact_numbers: a float branch in this loop slows the int rows measurably.
inline bool exact_ints(PyObject *t, int k, int32_t *out) {
    bool done = true;
    for (int j = 0; done && j < k; ++j) {
        PyObject *v = PyTuple_GET_ITEM(t, j);
        int overflow = 0;
        const long long x =
            PyLong_CheckExact(v) ? PyLong_AsLongLongAndOverflow(v, &overflow) : (overflow = 1, 0);
        done = !overflow && x >= (j >= 2 ? 0 : INT32_MIN) && x <= INT32_MAX;
        out[j] = int32_t(x);
    }
    return done;
}

// As exact_ints, exact floats (through truncate_coordinate) taken too.
bool exact_numbers(PyObject *t, int k, int32_t *out) {
    for (int j = 0; j < k; ++j) {
        PyObject *v = PyTuple_GET_ITEM(t, j);
        const int32_t lowest = j >= 2 ? 0 : INT32_MIN;
        if (PyFloat_CheckExact(v)) {
            if (!truncate_coordinate(PyFloat_AS_DOUBLE(v), out[j]) || out[j] < lowest) return false;
        } else {
            int overflow = 0;
            const long long x = PyLong_CheckExact(v) ? PyLong_AsLongLongAndOverflow(v, &overflow)
                                                     : (overflow = 1, 0);
            if (overflow || x < lowest || x > INT32_MAX) return false;
            out[j] = int32_t(x);
        }
    }
    return true;
}

}  // namespace

IntRows::IntRows(const Arg &arg, PyObject *object, int k) : arg_(arg), k_(k) {
    if (PyObject_CheckBuffer(object)) {
        if (!buffer_.take(object, PyBUF_RECORDS_RO)) throw nb::python_error();
        from_buffer(arg);
        // pygame may free such memory while a later argument's Python code runs, or while
        // another thread runs without the GIL: rows read in place are copied now.
        if (data_ != storage_.data() && pygame_memory(buffer_.view.obj)) take_copy();
        return;
    }
    from_sequence(arg, object);
}

void IntRows::from_buffer(const Arg &arg) {
    const Py_buffer &b = buffer_.view;
    IntFormat f;
    if (!number_format(b, f, true))
        type_error(arg, "must hold integers or floats, not items of format '%s'",
                   b.format ? b.format : "B");
    if (b.ndim != 2 || b.shape[1] != k_ || b.suboffsets)
        value_error(arg, "must be an (N, %d) array of numbers, not shape %R", k_,
                    nb::steal(shape_tuple(b)).ptr());
    n_ = size_t(b.shape[0]);
    const Py_ssize_t rs = stride(b, 0), cs = stride(b, 1);
    const char *base = static_cast<const char *>(b.buf);
    // int32 rows laid out as this class reads them: no copy, only the checks of widths.
    const bool packed = f.size == 4 && f.is_signed && !f.swapped && cs == 4 &&
                        (rs == 4 * k_ || n_ <= 1) && aligned<int32_t>(b.buf);
    if (packed) {
        data_ = static_cast<const int32_t *>(b.buf);
        span_ = n_ * size_t(k_) * 4;
        for (size_t i = 0; k_ == 4 && i < n_; ++i)
            for (int j = 2; j < 4; ++j)
                if (data_[i * 4 + size_t(j)] < 0)
                    value_error(arg, "row %zu: %s must not be negative, not %d", i, kColumns[j],
                                int(data_[i * 4 + size_t(j)]));
        return;
    }
    // 8-byte integers (numpy's default) back to back in the machine's order: checked in one
    // read-only pass, then read in place as the halves that hold their low 32 bits, which are
    // the values. A copy would cost a pass and its memory traffic as much again.
    const bool wide = !f.is_float && !f.swapped && f.size == 8 && cs == 8 &&
                      (rs == 8 * k_ || n_ <= 1) && aligned<int64_t>(b.buf);
    if (wide && (k_ == 2 ? wide_rows_fit<2>(b.buf, f.is_signed, n_)
                         : wide_rows_fit<4>(b.buf, f.is_signed, n_))) {
        data_ = static_cast<const int32_t *>(b.buf) + (PY_LITTLE_ENDIAN ? 0 : 1);
        step_ = 2 * k_;
        spread_ = 2;
        span_ = n_ * size_t(k_) * 8;
        return;
    }
    make_room(arg, storage_, n_, size_t(k_));
    // Integers of any width in the machine's order, rows back to back: one tight pass.
    const bool contiguous = cs == f.size && (rs == f.size * k_ || n_ <= 1) &&
                            reinterpret_cast<uintptr_t>(b.buf) % uintptr_t(f.size) == 0;
    if (!f.is_float && !f.swapped && contiguous &&
        (k_ == 2 ? narrow_rows_of<2>(b.buf, f, storage_.data(), n_)
                 : narrow_rows_of<4>(b.buf, f, storage_.data(), n_))) {
        data_ = storage_.data();
        return;
    }
    // Everything else, and the message of a value out of range, one value at a time.
    for (size_t i = 0; i < n_; ++i) {
        for (int j = 0; j < k_; ++j) {
            const char *p = base + Py_ssize_t(i) * rs + j * cs;
            const int64_t lowest = j >= 2 ? 0 : INT32_MIN;
            int64_t v;
            if (f.is_float) {
                int32_t c;
                if (!truncate_coordinate(load_double(p, f), c))
                    value_error(arg, "row %zu: %s must be a finite number within 32 bits, not %R",
                                i, kColumns[j], item_value(p, f).ptr());
                v = c;
            } else {
                v = read_int(p, f);
            }
            if (v < lowest || v > INT32_MAX)
                value_error(arg, "row %zu: %s must lie between %lld and 2147483647, not %R", i,
                            kColumns[j], static_cast<long long>(lowest), item_value(p, f).ptr());
            storage_[i * size_t(k_) + size_t(j)] = int32_t(v);
        }
    }
    data_ = storage_.data();
}

void IntRows::from_sequence(const Arg &arg, PyObject *object) {
    nb::object items = nb::steal(iterable_tuple(object));
    if (!items.is_valid())
        type_error(arg, "must be an (N, %d) array of numbers or an iterable of %s, not %.200s", k_,
                   k_ == 2 ? "pairs (x, y)" : "rectangles (x, y, w, h)", Py_TYPE(object)->tp_name);
    n_ = size_t(PyTuple_GET_SIZE(items.ptr()));
    make_room(arg, storage_, n_, size_t(k_));
    PyObject **item = PySequence_Fast_ITEMS(items.ptr());
    for (size_t i = 0; i < n_; ++i) {
        int32_t *out = &storage_[i * size_t(k_)];
        // The common cases inline: a tuple of k ints in range; then one of floats (or ints).
        PyObject *t = item[i];
        const bool tuple = PyTuple_CheckExact(t) && PyTuple_GET_SIZE(t) == k_;
        if (tuple && (exact_ints(t, k_, out) || exact_numbers(t, k_, out))) continue;
        // Anything else goes through the single-item conversions, named by its row.
        const Arg row{arg.function, arg.name, int64_t(i)};
        if (k_ == 2) {
            to_position(row, t, out[0], out[1]);
        } else {
            const blend::Rect r = to_rect(row, t);
            out[0] = int32_t(r.x), out[1] = int32_t(r.y), out[2] = int32_t(r.w),
            out[3] = int32_t(r.h);
        }
    }
    data_ = storage_.data();
}

void IntRows::keep_apart(const uint8_t *begin, const uint8_t *end) {
    if (data_ == storage_.data() || !overlaps(data_, span_, begin, end)) return;
    take_copy();
}

void IntRows::take_copy() {
    make_room(arg_, storage_, n_, size_t(k_));
    const engine::Rows in_place = rows();
    for (size_t i = 0; i < n_; ++i)
        for (int j = 0; j < k_; ++j) storage_[i * size_t(k_) + size_t(j)] = in_place.at(i, j);
    data_ = storage_.data();
    step_ = k_;
    spread_ = 1;
}

}  // namespace frontdoor
