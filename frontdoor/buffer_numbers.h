// What the readers of positions, areas and colours share (int_rows.cpp, colours.cpp): the item
// types of buffers of numbers and their reading at any address, the copies' room, and the
// vectorised passes that narrow and range-check whole arrays.
#ifndef FRONTDOOR_BUFFER_NUMBERS_H
#define FRONTDOOR_BUFFER_NUMBERS_H

#include <Python.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <nanobind/nanobind.h>

#include "arguments.h"
#include "batch_args.h"

namespace frontdoor {
namespace numbers {

namespace nb = nanobind;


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

inline bool number_format(const Py_buffer &b, IntFormat &f, bool floats) {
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

inline bool int_format(const Py_buffer &b, IntFormat &f) { return number_format(b, f, false); }

// The bits of the integer at p (any address: memcpy), in the machine's byte order.
inline uint64_t load_bits(const char *p, const IntFormat &f) {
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
inline int64_t read_int(const char *p, const IntFormat &f) {
    const uint64_t v = load_bits(p, f);
    switch (f.size) {
        case 1: return f.is_signed ? int64_t(int8_t(v)) : int64_t(v);
        case 2: return f.is_signed ? int64_t(int16_t(v)) : int64_t(v);
        case 4: return f.is_signed ? int64_t(int32_t(v)) : int64_t(v);
        default: return f.is_signed || v <= uint64_t(INT64_MAX) ? int64_t(v) : INT64_MAX;
    }
}

// The float at p (a float or double of the buffer).
inline double load_double(const char *p, const IntFormat &f) {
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
inline nb::object item_value(const char *p, const IntFormat &f) {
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
inline size_t physical_memory() {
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

inline bool overlaps(const void *a, size_t a_bytes, const uint8_t *begin, const uint8_t *end) {
    const uint8_t *p = static_cast<const uint8_t *>(a);
    return a_bytes > 0 && begin < end && p < end && begin < p + a_bytes;
}

// A sequence item that stands for one integer: an int, or an object with __index__ that is
// no sequence (a numpy integer), as to_int takes it.
inline bool is_integer(PyObject *value) {
    return PyLong_Check(value) || (has_index(value) && !PySequence_Check(value));
}


// Rows of K integers of format f, back to back and aligned, narrowed to int32 with the range of
// each column checked (columns 0 and 1 coordinates, 2 and 3 widths): false if any value is out
// of range. K is 2 or 4.
template <int K>
bool narrow_rows_of(const void *src, const IntFormat &f, int32_t *out, size_t n);

// Whether every value of n rows of K 8-byte integers (int64, or uint64 if not is_signed) fits
// its column: one read-only pass, for positions the row table's vector check.
template <int K>
bool wide_rows_fit(const void *src, bool is_signed, size_t n);

// Whether n 8-byte colours all lie between kColourMin and kColourMax: the row table's check.
bool colours_fit(const void *src, bool is_signed, size_t n);

// n colours of 1 or 2 bytes of format f, back to back and aligned, as pixel values.
void widen_colours_of(const void *src, const IntFormat &f, uint32_t *out, size_t n);

}  // namespace numbers
}  // namespace frontdoor

#endif
