// Colours of points() (Colours), from ints, arrays or sequences, placed as a surface's format
// wants them.
#include <nanobind/nanobind.h>

#include "batch_args.h"
#include "buffer_numbers.h"
#include "held_pixels.h"
#include "pygame_objects.h"

namespace nb = nanobind;

namespace frontdoor {

using namespace numbers;

Colours::Colours(const Arg &arg, PyObject *object) : arg_(arg) {
    data_ = &single_;
    n_ = 1;
    if (PyLong_Check(object)) {
        single_ = uint32_t(to_int(arg, object, "", kColourMin, kColourMax));
        return;
    }
    if (read_pygame_colour(object, single_)) {  // its buffer's 4 bytes, without exporting it
        form_ = kRgba;
        return;
    }
    if (PyObject_CheckBuffer(object)) {
        if (!buffer_.take(object, PyBUF_RECORDS_RO)) throw nb::python_error();
        from_buffer(arg);
        // As for IntRows: colours read in place from pygame's memory are copied now.
        if (data_ != &single_ && data_ != storage_.data() && pygame_memory(buffer_.view.obj))
            take_copy();
        return;
    }
    from_sequence(arg, object);
}

void Colours::from_buffer(const Arg &arg) {
    const Py_buffer &b = buffer_.view;
    IntFormat f;
    const char *what = "must be an int, 4 bytes, an (N,) integer array or an (N, 4) array of bytes";
    if (!int_format(b, f) || b.suboffsets)
        type_error(arg, "%s, not items of format '%s'", what, b.format ? b.format : "B");
    const char *base = static_cast<const char *>(b.buf);
    if (b.ndim == 0) {  // a numpy integer
        const int64_t v = read_int(base, f);
        if (v < kColourMin || v > kColourMax)
            value_error(arg, "must lie between -2147483648 and 4294967295, not %R",
                        item_value(base, f).ptr());
        single_ = uint32_t(v);
        return;
    }
    const bool bytes = f.size == 1 && !f.is_signed;
    // 4 unsigned bytes are one colour, bytes in address order: a (4,) uint8 array is not 4
    // pixel values.
    if (b.ndim == 1 && bytes && b.shape[0] == 4) {
        const Py_ssize_t s = stride(b, 0);
        for (int i = 0; i < 4; ++i) single_ |= uint32_t(uint8_t(base[i * s])) << (8 * i);
        form_ = kRgba;
        return;
    }
    // Nor are bytes and bytearray of another length pixel values: b"\xff\0\0" is no 3 colours.
    if (b.obj && (PyBytes_Check(b.obj) || PyByteArray_Check(b.obj)))
        value_error(arg,
                    "as %.200s must be one colour's 4 bytes, not %zd: per-point colours are "
                    "a sequence of colours or an (N,) integer array",
                    Py_TYPE(b.obj)->tp_name, b.len);
    if (b.ndim == 1) {
        n_ = size_t(b.shape[0]);
        const Py_ssize_t s = stride(b, 0);
        if (f.size == 4 && s == 4 && !f.swapped && aligned<uint32_t>(b.buf)) {
            data_ = static_cast<const uint32_t *>(b.buf);  // a negative int32: its bit pattern
            return;
        }
        // 8-byte integers in the machine's order: checked, then read in place as their low
        // halves (as IntRows does).
        if (f.size == 8 && s == 8 && !f.swapped && aligned<uint64_t>(b.buf) &&
            colours_fit(b.buf, f.is_signed, n_)) {
            data_ = static_cast<const uint32_t *>(b.buf) + (PY_LITTLE_ENDIAN ? 0 : 1);
            step_ = 2;
            return;
        }
        make_room(arg, storage_, n_, 1);
        if (f.size <= 2 && s == f.size && !f.swapped &&
            reinterpret_cast<uintptr_t>(b.buf) % uintptr_t(f.size) == 0) {
            widen_colours_of(b.buf, f, storage_.data(), n_);
            data_ = storage_.data();
            return;
        }
        // Everything else, and the message of a value out of range, one value at a time.
        for (size_t i = 0; i < n_; ++i) {
            const char *p = base + Py_ssize_t(i) * s;
            int64_t v = read_int(p, f);
            if (f.size == 4) v &= 0xFFFFFFFF;
            if (v < kColourMin || v > kColourMax)
                value_error(arg, "row %zu must lie between -2147483648 and 4294967295, not %R", i,
                            item_value(p, f).ptr());
            storage_[i] = uint32_t(v);
        }
        data_ = storage_.data();
        return;
    }
    if (b.ndim == 2 && bytes && (b.shape[1] == 4 || b.shape[1] == 3)) {
        n_ = size_t(b.shape[0]);
        const int channels = int(b.shape[1]);
        const Py_ssize_t rs = stride(b, 0), cs = stride(b, 1);
        make_room(arg, storage_, n_, 1);
        for (size_t i = 0; i < n_; ++i) {
            uint32_t c = 0;
            for (int k = 0; k < channels; ++k)
                c |= uint32_t(uint8_t(base[Py_ssize_t(i) * rs + k * cs])) << (8 * k);
            storage_[i] = c;
        }
        data_ = storage_.data();
        form_ = channels == 4 ? kRgba : kRgb;
        return;
    }
    value_error(arg, "%s, not shape %R of format '%s'", what, nb::steal(shape_tuple(b)).ptr(),
                b.format ? b.format : "B");
}

// A bytes-like colour (bytes, bytearray, a memoryview or (n,) uint8 array, a pygame.Color):
// 4 bytes, or 3 for (r, g, b), into c. False, nothing read, for a buffer of any other items,
// which is read as a sequence.
static bool bytes_colour(const Arg &arg, PyObject *value, uint32_t &c, Colours::Form &form) {
    ExportedBuffer buffer;
    if (!buffer.take(value, PyBUF_RECORDS_RO)) throw nb::python_error();
    const Py_buffer &b = buffer.view;
    IntFormat f;
    if (b.ndim != 1 || b.suboffsets || !int_format(b, f) || f.size != 1 || f.is_signed)
        return false;
    const Py_ssize_t n = b.shape[0];
    if (n != 4 && n != 3)
        value_error(arg,
                    "must be an int or 4 bytes in address order (on a surface (r, g, b) or "
                    "(r, g, b, a)), not %zd bytes",
                    n);
    const char *base = static_cast<const char *>(b.buf);
    const Py_ssize_t s = stride(b, 0);
    c = 0;
    for (Py_ssize_t i = 0; i < n; ++i) c |= uint32_t(uint8_t(base[i * s])) << (8 * i);
    form = n == 4 ? Colours::kRgba : Colours::kRgb;
    return true;
}

// One colour of the sequence path: an int, 4 or 3 bytes, or a 4- or 3-sequence of bytes
// (channels packed as bytes 0 to 3, for resolve()).
static uint32_t colour_of(const Arg &arg, PyObject *value, Colours::Form &form) {
    form = Colours::kPixel;
    if (is_integer(value)) return uint32_t(to_int(arg, value, "", kColourMin, kColourMax));
    uint32_t c;
    if (read_pygame_colour(value, c)) {
        form = Colours::kRgba;
        return c;
    }
    if (PyObject_CheckBuffer(value) && bytes_colour(arg, value, c, form)) return c;
    nb::object items = nb::steal(sequence_tuple(value));
    if (!items.is_valid())
        type_error(arg, "must be an int or 4 bytes in address order, not %.200s",
                   Py_TYPE(value)->tp_name);
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n != 4 && n != 3)
        value_error(arg,
                    "must be an int or 4 bytes in address order (on a surface (r, g, b) or "
                    "(r, g, b, a)), not a sequence of %zd items",
                    n);
    PyObject **item = PySequence_Fast_ITEMS(items.ptr());
    static const char *const bytes[] = {"byte 0", "byte 1", "byte 2", "byte 3"};
    c = 0;
    for (int i = 0; i < int(n); ++i)
        c |= uint32_t(to_int32(arg, item[i], bytes[i], 0, 255)) << (8 * i);
    form = n == 4 ? Colours::kRgba : Colours::kRgb;
    return c;
}

void Colours::from_sequence(const Arg &arg, PyObject *object) {
    nb::object items = nb::steal(sequence_tuple(object));
    if (!items.is_valid()) {
        if (has_index(object)) {
            single_ = colour_of(arg, object, form_);
            return;
        }
        type_error(arg,
                   "must be an int, a sequence of 4 bytes, an (N,) integer array, an (N, 4) "
                   "array of bytes or a sequence of colours, not %.200s",
                   Py_TYPE(object)->tp_name);
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    PyObject **item = PySequence_Fast_ITEMS(items.ptr());
    // A sequence that starts with an int is one colour, its 4 bytes; per-point colours come
    // as an array, or as a sequence of 4-sequences.
    if (n > 0 && is_integer(item[0])) {
        single_ = colour_of(arg, object, form_);
        return;
    }
    n_ = size_t(n);
    make_room(arg, storage_, n_, 1);
    make_room(arg, forms_, n_, 1);
    for (size_t i = 0; i < n_; ++i) {
        PyObject *v = item[i];
        if (PyLong_CheckExact(v)) {  // the common case without building a message name
            int overflow = 0;
            const long long c = PyLong_AsLongLongAndOverflow(v, &overflow);
            if (!overflow && c >= kColourMin && c <= kColourMax) {
                storage_[i] = uint32_t(c);
                forms_[i] = kPixel;
                continue;
            }
        }
        Form form;
        storage_[i] = colour_of(Arg{arg.function, arg.name, int64_t(i)}, v, form);
        forms_[i] = form;
    }
    data_ = storage_.data();
}

void Colours::take_copy() {
    make_room(arg_, storage_, n_, 1);
    for (size_t i = 0; i < n_; ++i) storage_[i] = data_[ptrdiff_t(i) * step_];
    data_ = storage_.data();
    step_ = 1;
}

void Colours::keep_apart(const uint8_t *begin, const uint8_t *end) {
    if (data_ == &single_ || data_ == storage_.data() ||
        !overlaps(data_, n_ * size_t(step_) * 4, begin, end))
        return;
    take_copy();
}

namespace {

// The channel byte c placed under mask m (SDL's map of a colour into a pixel value).
uint32_t place(uint32_t c, uint32_t m) {
    if (!m) return 0;
    int shift = 0;
    while (!((m >> shift) & 1u)) ++shift;
    return (c << shift) & m;
}

// A pixel value in the machine's byte order as bytes in address order (bits 8i: byte i).
uint32_t address_order(uint32_t v) {
#if PY_LITTLE_ENDIAN
    return v;
#else
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
#endif
}

uint32_t mapped(uint32_t channels, Colours::Form form, const uint32_t *m, unsigned alpha_byte) {
    if (form == Colours::kPixel) return address_order(channels);
    const uint32_t a = form == Colours::kRgb ? 255u : channels >> 24;
    const uint32_t out = address_order(place(channels & 0xFF, m[0]) |
                                       place((channels >> 8) & 0xFF, m[1]) |
                                       place((channels >> 16) & 0xFF, m[2]) | place(a, m[3]));
    if (m[3] || alpha_byte > 3) return out;
    return (out & ~(0xFFu << (8 * alpha_byte))) | a << (8 * alpha_byte);
}

}  // namespace

void Colours::resolve(const uint32_t *masks, unsigned alpha_byte) {
    const bool mixed = !forms_.empty();
    if (!masks) {
        // Bytes in address order: (r, g, b) has no fourth byte to stand for.
        if (mixed) {
            for (size_t i = 0; i < n_; ++i)
                if (forms_[i] == kRgb)
                    value_error(arg_,
                                "row %zu must be an int or 4 bytes in address order, not 3 "
                                "items: (r, g, b) needs a surface's pixel format",
                                i);
        } else if (form_ == kRgb) {
            if (data_ == &single_)
                value_error(arg_, "must be an int or 4 bytes in address order, not a sequence of 3 "
                                  "items: (r, g, b) needs a surface's pixel format");
            value_error(arg_,
                        "must be an int, 4 bytes, an (N,) integer array or an (N, 4) array "
                        "of bytes, not shape (%zu, 3): (r, g, b) rows need a surface's pixel "
                        "format",
                        n_);
        }
        return;
    }
    if (!mixed && form_ == kPixel && PY_LITTLE_ENDIAN) return;  // ints: already pixel values
    if (data_ == &single_) {
        single_ = mapped(single_, form_, masks, alpha_byte);
        return;
    }
    if (data_ != storage_.data()) take_copy();  // an integer array read in place: copy to map
    for (size_t i = 0; i < n_; ++i)
        storage_[i] = mapped(storage_[i], mixed ? Form(forms_[i]) : form_, masks, alpha_byte);
}

}  // namespace frontdoor
