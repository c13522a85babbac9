// Surfaces over the memory of a Python buffer: the layout checks, and the Py_buffer that the
// surface holds until it is freed, which keeps the buffer's exporter alive that long.
#include "buffers.h"
#include "surface.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace sdlsurface {

namespace {

constexpr long max_pitch = 0xFFFF;  // SDL 1.2 keeps the pitch in 16 bits

[[noreturn]] void refuse(const std::string &why) {
    throw std::invalid_argument("cannot make a surface over this buffer: " + why);
}

// The struct-module code of a format, without its byte-order prefix; a missing format means
// unsigned bytes.
const char *format_code(const char *format) {
    if (!format) return "B";
    while (*format && std::strchr("@=<>!", *format)) ++format;
    return format;
}

bool is_byte_format(const char *format, Py_ssize_t itemsize) {
    const char *code = format_code(format);
    return itemsize == 1 && code[0] && code[1] == '\0' && std::strchr("Bbc", code[0]);
}

bool is_int32_format(const char *format, Py_ssize_t itemsize) {
    const char *code = format_code(format);
    return itemsize == 4 && code[0] && code[1] == '\0' && std::strchr("IiLl", code[0]);
}

std::string shape_text(const Py_buffer &view) {
    std::string text = "(";
    for (int i = 0; i < view.ndim; ++i) {
        if (i) text += ", ";
        text += std::to_string(view.shape[i]);
    }
    return text + (view.ndim == 1 ? ",)" : ")");
}

// An optional size argument: absent (null or None) gives -1.
long size_argument(PyObject *value, const char *name) {
    if (!value || value == Py_None) return -1;
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or None, not %.100s", name,
                     Py_TYPE(value)->tp_name);
        throw python_error();
    }
    int overflow = 0;
    const long n = PyLong_AsLongAndOverflow(value, &overflow);
    if (overflow || n < 0 || n > INT_MAX)
        throw std::invalid_argument(std::string(name) + " must lie between 0 and " +
                                    std::to_string(INT_MAX));
    return n;
}

void release_buffer(void *handle) {
    auto *view = static_cast<Py_buffer *>(handle);
    PyBuffer_Release(view);
    delete view;
}

struct BufferDeleter {
    void operator()(Py_buffer *view) const { release_buffer(view); }
};

struct Grid {
    long width, height, pitch;
    size_t span;
};

// A row stride that SDL can hold and that keeps rows of `width` pixels apart.
long checked_stride(long stride, long width) {
    if (stride <= 0 || stride > max_pitch)
        refuse("rows must lie 1 to 65535 bytes apart, in increasing address order, not " +
               std::to_string(stride));
    if (stride < 4 * width)
        refuse("rows of " + std::to_string(4 * width) + " bytes overlap: they lie only " +
               std::to_string(stride) + " bytes apart");
    return stride;
}

// The pitch of a grid. A grid of at most one row, or of empty rows, never steps from one row
// to the next, so its stride does not count and the rows are taken as packed.
long grid_pitch(Py_ssize_t stride, long width, long height) {
    if (height <= 1 || width == 0) {
        if (4 * width > max_pitch)
            refuse("a row of " + std::to_string(width) + " pixels needs " +
                   std::to_string(4 * width) + " bytes, more than a 16-bit pitch holds (65535)");
        return 4 * width;
    }
    return checked_stride(long(stride), width);
}

size_t grid_span(long width, long height, long pitch) {
    return height == 0 || width == 0 ? 0 : size_t(height - 1) * size_t(pitch) + size_t(4 * width);
}

Grid multi_dimensional_grid(const Py_buffer &view) {
    if (view.ndim == 3) {
        if (!is_byte_format(view.format, view.itemsize) || view.shape[2] != 4)
            refuse("a 3-D buffer must hold bytes in shape (height, width, 4), not " +
                   shape_text(view) + " of format '" + (view.format ? view.format : "B") + "'");
        if (view.strides[2] != 1)
            refuse("the 4 bytes of a pixel must be adjacent (stride 1), not " +
                   std::to_string(view.strides[2]) + " bytes apart");
    } else if (!is_int32_format(view.format, view.itemsize)) {
        refuse("a 2-D buffer must hold 4-byte integers in shape (height, width), not items of format '" +
               std::string(view.format ? view.format : "B") + "'");
    }
    const long height = long(view.shape[0]), width = long(view.shape[1]);
    if (view.shape[0] > INT_MAX || view.shape[1] > INT_MAX) refuse("too many pixels");
    if (width > 1 && view.strides[1] != 4)
        refuse("pixels must lie 4 bytes apart, not " + std::to_string(view.strides[1]));
    const long pitch = grid_pitch(view.strides[0], width, height);
    return Grid{width, height, pitch, grid_span(width, height, pitch)};
}

Grid flat_grid(const Py_buffer &view, long width, long height, long pitch) {
    if (!is_byte_format(view.format, view.itemsize) && !is_int32_format(view.format, view.itemsize))
        refuse("a 1-D buffer must hold bytes or 4-byte integers, not items of format '" +
               std::string(view.format) + "'");
    if (view.shape[0] > 1 && view.strides[0] != view.itemsize)
        refuse("a 1-D buffer must be contiguous");
    if (width < 0 || height < 0) refuse("a 1-D buffer needs width and height");
    pitch = pitch < 0 || width == 0 ? grid_pitch(0, width, 1) : checked_stride(pitch, width);
    const size_t need = grid_span(width, height, pitch);
    const size_t have = size_t(view.len);
    if (have < need)
        refuse("it holds " + std::to_string(have) + " bytes, fewer than the " +
               std::to_string(need) + " that " + std::to_string(height) + " rows of " +
               std::to_string(width) + " pixels, " + std::to_string(pitch) + " bytes apart, need");
    const size_t whole = size_t(pitch) * size_t(height);
    return Grid{width, height, pitch, whole <= have ? whole : need};
}

}  // namespace

SDL_Surface *surface_from_buffer(PyObject *buffer, PyObject *width_arg, PyObject *height_arg,
                                 PyObject *pitch_arg) {
    const long width = size_argument(width_arg, "width");
    const long height = size_argument(height_arg, "height");
    const long pitch = size_argument(pitch_arg, "pitch");

    std::unique_ptr<Py_buffer, BufferDeleter> view(new Py_buffer());
    if (PyObject_GetBuffer(buffer, view.get(), PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        delete view.release();  // nothing was exported, nothing to give back
        throw python_error();
    }
    const Py_buffer &v = *view;
    if (v.readonly) refuse("it is read-only");
    if (v.suboffsets) refuse("it is an indirect (suboffset) buffer");
    Grid grid{};
    if (v.ndim == 2 || v.ndim == 3) {
        if (width >= 0 || height >= 0 || pitch >= 0)
            refuse("width, height and pitch come from the shape and strides of a " +
                   std::to_string(v.ndim) + "-D buffer; give them only for a 1-D buffer");
        grid = multi_dimensional_grid(v);
    } else if (v.ndim == 1) {
        grid = flat_grid(v, width, height, pitch);
    } else {
        refuse("a " + std::to_string(v.ndim) + "-D buffer holds no grid of pixels; give (height, "
               "width, 4) bytes, (height, width) 4-byte integers or a 1-D buffer with width and height");
    }
    SDL_Surface *s = create_over(v.buf, int(grid.width), int(grid.height), int(grid.pitch),
                                 Backing{release_buffer, view.get(), grid.span});
    view.release();  // the surface holds it now
    return s;
}

}  // namespace sdlsurface
