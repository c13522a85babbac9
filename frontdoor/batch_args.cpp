// Positions, areas and colours of the batch calls, from arrays or sequences.
#include "batch_args.h"

#include <nanobind/nanobind.h>

#include <climits>
#if !defined(_WIN32)
#include <unistd.h>
#endif
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "held_pixels.h"

namespace nb = nanobind;

namespace frontdoor {

namespace {

const char *const kColumns[] = {"x", "y", "width", "height"};

// A colour given as an int: 0 to 0xFFFFFFFF, or negative down to -2^31 for the same 32 bits as
// a signed value (what pygame's map_rgb and int32 arrays give).
constexpr int64_t kColourMin = INT32_MIN, kColourMax = UINT32_MAX;

// An integer (or, where taken, float) item type of a buffer, in either byte order.
struct IntFormat {
    Py_ssize_t size;
    bool is_signed;
    bool swapped;  // the other byte order than the machine's
    bool is_float = false;
};

bool number_format(const Py_buffer &b, IntFormat &f, bool floats) {
    const char *s = b.format ? b.format : "B";
    const bool little = PY_LITTLE_ENDIAN;
    bool swapped = false;
    if (*s == '@' || *s == '=' || *s == '<' || *s == '>' || *s == '!') {
        swapped = (*s == '<' && !little) || ((*s == '>' || *s == '!') && little);
        ++s;
    }
    if (!s[0] || s[1] || !std::strchr(floats ? "bBhHiIlLqQnNfd" : "bBhHiIlLqQnN", s[0]))
        return false;
    const bool is_float = s[0] == 'f' || s[0] == 'd';
    f = IntFormat{b.itemsize, std::strchr("bhilqn", s[0]) != nullptr, swapped && b.itemsize > 1,
                  is_float};
    if (is_float) return f.size == (s[0] == 'f' ? 4 : 8);
    return f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8;
}

bool int_format(const Py_buffer &b, IntFormat &f) { return number_format(b, f, false); }

// The bits of the integer at p (any address: memcpy), in the machine's byte order.
uint64_t load_bits(const char *p, const IntFormat &f) {
    unsigned char bytes[8];
    std::memcpy(bytes, p, size_t(f.size));
    if (f.swapped)
        for (Py_ssize_t i = 0; i < f.size / 2; ++i) std::swap(bytes[i], bytes[f.size - 1 - i]);
    switch (f.size) {
        case 1: return bytes[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, bytes, 8);
            return v;
        }
    }
}

// The integer at p, widened; an unsigned 64-bit value past INT64_MAX comes back as INT64_MAX,
// which no range admits either.
int64_t read_int(const char *p, const IntFormat &f) {
    const uint64_t v = load_bits(p, f);
    switch (f.size) {
        case 1: return f.is_signed ? int64_t(int8_t(v)) : int64_t(v);
        case 2: return f.is_signed ? int64_t(int16_t(v)) : int64_t(v);
        case 4: return f.is_signed ? int64_t(int32_t(v)) : int64_t(v);
        default: return f.is_signed || v <= uint64_t(INT64_MAX) ? int64_t(v) : INT64_MAX;
    }
}

// The float at p (a float or double of the buffer).
double load_double(const char *p, const IntFormat &f) {
    const uint64_t bits = load_bits(p, f);
    if (f.size == 4) {
        const uint32_t b32 = uint32_t(bits);
        float v;
        std::memcpy(&v, &b32, 4);
        return double(v);
    }
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The number at p exactly as the buffer holds it, as a Python int or float for messages.
nb::object item_value(const char *p, const IntFormat &f) {
    if (f.is_float) return nb::steal(PyFloat_FromDouble(load_double(p, f)));
    const int64_t v = read_int(p, f);
    if (f.size == 8 && !f.is_signed) return nb::steal(PyLong_FromUnsignedLongLong(load_bits(p, f)));
    return nb::steal(PyLong_FromLongLong(v));
}

// Whether memory at p may be read as T in place.
template <class T>
bool aligned(const void *p) {
    return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// The machine's memory in bytes, or SIZE_MAX where it cannot be told: a copy larger than
// that is refused before it is tried (with overcommit, it would be filled page by page until
// the process is killed; under a sanitizer, its allocator aborts rather than fail).
size_t physical_memory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    static const size_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        return pages > 0 && page > 0 && size_t(pages) <= SIZE_MAX / size_t(page)
                   ? size_t(pages) * size_t(page)
                   : SIZE_MAX;
    }();
    return bytes;
#else
    return SIZE_MAX;
#endif
}

// Room in v for a copy of the argument's `rows` rows of `per_row` items, or MemoryError
// saying what it was for and how much it needed.
template <class T>
void make_room(const Arg &arg, Storage<T> &v, size_t rows, size_t per_row) {
    const bool fits =
        rows <= SIZE_MAX / sizeof(T) / per_row && rows * per_row * sizeof(T) <= physical_memory();
    if (fits) {
        try {
            v.resize(rows * per_row);
            return;
        } catch (const std::bad_alloc &) {
        } catch (const std::length_error &) {
        }
    }
    // The size as a Python int: it may not fit any C type.
    nb::object bytes =
        nb::steal(PyNumber_Multiply(nb::int_(rows).ptr(), nb::int_(per_row * sizeof(T)).ptr()));
    if (!bytes.is_valid()) throw nb::python_error();
    PyErr_Format(PyExc_MemoryError, "%s(): no memory to copy %s: %zu rows need %S bytes",
                 arg.function, arg.name, rows, bytes.ptr());
    throw nb::python_error();
}

bool overlaps(const void *a, size_t a_bytes, const uint8_t *begin, const uint8_t *end) {
    const uint8_t *p = static_cast<const uint8_t *>(a);
    return a_bytes > 0 && begin < end && p < end && begin < p + a_bytes;
}

// A sequence item that stands for one integer: an int, or an object with __index__ that is
// no sequence (a numpy integer), as to_int takes it.
bool is_integer(PyObject *value) {
    return PyLong_Check(value) || (has_index(value) && !PySequence_Check(value));
}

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

namespace {

// Range checks that vectorise, with only adds and ors of 64-bit lanes in the loop (x86-64's
// baseline has no 64-bit compare): a value v of an int32 column is out of range exactly when
// v + 2^31 (mod 2^64) has a bit at 32 or above; of a column of widths (0 to INT32_MAX), when
// v has a bit at 31 or above. The ors of a whole array show whether any value is, by one
// shift at the end. For a uint64 item (which may exceed INT64_MAX) the add would wrap: its
// bits alone, which must stay below 2^31.
template <class T>
uint64_t coordinate_bits(T v) {
    if constexpr (std::is_same<T, uint64_t>::value) return v;
    return uint64_t(int64_t(v)) + 0x80000000u;
}
template <class T>
constexpr int coordinate_shift() {
    return std::is_same<T, uint64_t>::value ? 31 : 32;
}
template <class T>
uint64_t extent_bits(T v) {
    return std::is_signed<T>::value ? uint64_t(int64_t(v)) : uint64_t(v);
}

// The ors of the values of K columns so far: columns 0 and 1 coordinates, 2 and 3 widths.
struct ColumnBits {
    uint64_t coordinates = 0, extents = 0;
    template <class T, int K, int J>
    void add(T v) {
        if (K == 4 && J >= 2)
            extents |= extent_bits(v);
        else
            coordinates |= coordinate_bits(v);
    }
    template <class T>
    bool fit() const {
        return (coordinates >> coordinate_shift<T>()) == 0 && (extents >> 31) == 0;
    }
};

// Rows of K integers of type T, back to back and aligned, narrowed to int32 in one tight pass
// (which the compiler vectorises), with the range of each column checked on the way: false if
// any value is out of range, the caller then finding it for the message.
template <class T, int K>
bool narrow_rows(const T *src, int32_t *out, size_t n) {
    ColumnBits bits;
    for (size_t i = 0; i < n; ++i, src += K, out += K) {
        bits.add<T, K, 0>(src[0]);
        bits.add<T, K, 1>(src[1]);
        if constexpr (K == 4) {
            bits.add<T, K, 2>(src[2]);
            bits.add<T, K, 3>(src[3]);
        }
        for (int j = 0; j < K; ++j) out[j] = int32_t(src[j]);
    }
    return bits.fit<T>();
}

// Whether every value of n rows of K 8-byte integers fits its column: one read-only pass.
template <class T, int K>
bool rows_fit(const T *src, size_t n) {
    ColumnBits bits;
    for (size_t i = 0; i < n; ++i, src += K) {
        bits.add<T, K, 0>(src[0]);
        bits.add<T, K, 1>(src[1]);
        if constexpr (K == 4) {
            bits.add<T, K, 2>(src[2]);
            bits.add<T, K, 3>(src[3]);
        }
    }
    return bits.fit<T>();
}
template <int K>
bool wide_rows_fit(const void *src, bool is_signed, size_t n) {
    return is_signed ? rows_fit<int64_t, K>(static_cast<const int64_t *>(src), n)
                     : rows_fit<uint64_t, K>(static_cast<const uint64_t *>(src), n);
}

// Whether n 8-byte colours all lie between kColourMin and kColourMax: for int64, exactly when
// (v + 2^31) / 2^31 is 0, 1 or 2.
inline bool colours_fit(const int64_t *src, size_t n) {
    uint64_t bad = 0;
    for (size_t i = 0; i < n; ++i) bad |= (((uint64_t(src[i]) + 0x80000000u) >> 31) + 1) >> 2;
    return bad == 0;
}
inline bool colours_fit(const uint64_t *src, size_t n) {
    uint64_t bad = 0;
    for (size_t i = 0; i < n; ++i) bad |= src[i] >> 32;
    return bad == 0;
}

// n colours of 1 or 2 bytes, back to back and aligned, as pixel values in one tight pass
// (which the compiler vectorises): a negative one for its 32 bits, as a negative int. No value
// of these widths lies outside kColourMin to kColourMax.
template <class T>
void widen_colours(const T *src, uint32_t *out, size_t n) {
    static_assert(sizeof(T) <= 2, "wider colours need the range check");
    for (size_t i = 0; i < n; ++i) out[i] = uint32_t(int32_t(src[i]));
}
void widen_colours_of(const void *src, const IntFormat &f, uint32_t *out, size_t n) {
    switch (f.size * (f.is_signed ? 1 : -1)) {
        case 1: return widen_colours(static_cast<const int8_t *>(src), out, n);
        case -1: return widen_colours(static_cast<const uint8_t *>(src), out, n);
        case 2: return widen_colours(static_cast<const int16_t *>(src), out, n);
        default: return widen_colours(static_cast<const uint16_t *>(src), out, n);
    }
}

template <int K>
bool narrow_rows_of(const void *src, const IntFormat &f, int32_t *out, size_t n) {
    switch (f.size * (f.is_signed ? 1 : -1)) {
        case 1: return narrow_rows<int8_t, K>(static_cast<const int8_t *>(src), out, n);
        case -1: return narrow_rows<uint8_t, K>(static_cast<const uint8_t *>(src), out, n);
        case 2: return narrow_rows<int16_t, K>(static_cast<const int16_t *>(src), out, n);
        case -2: return narrow_rows<uint16_t, K>(static_cast<const uint16_t *>(src), out, n);
        case 4: return narrow_rows<int32_t, K>(static_cast<const int32_t *>(src), out, n);
        case -4: return narrow_rows<uint32_t, K>(static_cast<const uint32_t *>(src), out, n);
        case 8: return narrow_rows<int64_t, K>(static_cast<const int64_t *>(src), out, n);
        default: return narrow_rows<uint64_t, K>(static_cast<const uint64_t *>(src), out, n);
    }
}

}  // namespace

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

Colours::Colours(const Arg &arg, PyObject *object) : arg_(arg) {
    data_ = &single_;
    n_ = 1;
    if (PyLong_Check(object)) {
        single_ = uint32_t(to_int(arg, object, "", kColourMin, kColourMax));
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
            (f.is_signed ? colours_fit(static_cast<const int64_t *>(b.buf), n_)
                         : colours_fit(static_cast<const uint64_t *>(b.buf), n_))) {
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

uint32_t mapped(uint32_t channels, Colours::Form form, const uint32_t *m) {
    if (form == Colours::kPixel) return address_order(channels);
    const uint32_t a = form == Colours::kRgb ? 255u : channels >> 24;
    return address_order(place(channels & 0xFF, m[0]) | place((channels >> 8) & 0xFF, m[1]) |
                         place((channels >> 16) & 0xFF, m[2]) | place(a, m[3]));
}

}  // namespace

void Colours::resolve(const uint32_t *masks) {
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
        single_ = mapped(single_, form_, masks);
        return;
    }
    if (data_ != storage_.data()) take_copy();  // an integer array read in place: copy to map
    for (size_t i = 0; i < n_; ++i)
        storage_[i] = mapped(storage_[i], mixed ? Form(forms_[i]) : form_, masks);
}

}  // namespace frontdoor
