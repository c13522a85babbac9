// Surfaces over the memory of a Python buffer: the layout checks, and the Py_buffer that the
// surface holds until it is freed, which keeps the buffer's exporter alive that long.
#include "buffers.h"
#include "surface.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace sdlsurface {

namespace {

constexpr int64_t max_pitch = 0xFFFF;  // SDL 1.2 keeps the pitch in 16 bits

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

// An optional size argument, an int or any object with __index__: absent (null or None)
// gives -1.
int64_t size_argument(PyObject *value, const char *name) {
    if (!value || value == Py_None) return -1;
    if (PyFloat_Check(value) || !PyIndex_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int or None, not %.100s", name,
                     Py_TYPE(value)->tp_name);
        throw python_error();
    }
    PyObject *index = PyNumber_Index(value);
    if (!index) throw python_error();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (n == -1 && PyErr_Occurred()) throw python_error();
    if (overflow || n < 0 || n > INT_MAX)
        throw std::invalid_argument(std::string(name) + " must lie between 0 and " +
                                    std::to_string(INT_MAX));
    return n;
}

// What a surface over a buffer holds: the buffer, and for a surface over memory that its
// exporter may free while exported (a pygame surface's), a probe of that memory's state, the
// state it had (a pair, see PygameOrigin) and what to say once each half differs.
struct Held {
    Py_buffer view{};
    PyObject *probe = nullptr;
    PyObject *state = nullptr;
    const char *gone[2] = {nullptr, nullptr};
};

void release_buffer(void *handle) {
    auto *held = static_cast<Held *>(handle);
    PyBuffer_Release(&held->view);
    Py_XDECREF(held->probe);
    Py_XDECREF(held->state);
    delete held;
}

const char *const display_gone =
    "the pygame surface's pixels are gone: pygame replaced or freed its display surface "
    "(set_mode, display.quit or quit) after this surface was made over it";
const char *const surface_gone =
    "the pygame surface's pixels are gone: pygame freed them when the surface, or a surface it "
    "is a subsurface of, was re-initialised (Surface.__init__) after this surface was made "
    "over it";

bool is_pair(PyObject *state) { return PyTuple_Check(state) && PyTuple_GET_SIZE(state) == 2; }

// The probe's answer differs from what it said at first, or it fails: the memory is gone, for
// the reason of the first half that differs.
const char *check_buffer(void *handle) {
    auto *held = static_cast<Held *>(handle);
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyObject *now = PyObject_CallObject(held->probe, nullptr);
    const char *why = held->gone[0];
    if (now && is_pair(now) &&
        PyObject_RichCompareBool(PyTuple_GET_ITEM(now, 0), PyTuple_GET_ITEM(held->state, 0),
                                 Py_EQ) == 1)
        why = PyObject_RichCompareBool(PyTuple_GET_ITEM(now, 1), PyTuple_GET_ITEM(held->state, 1),
                                       Py_EQ) == 1
                  ? nullptr
                  : held->gone[1];
    Py_XDECREF(now);
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
    return why;
}

std::string hex(Uint32 mask) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(mask));
    return text;
}

// R, G and B each one whole byte, A one too or none, no byte taken twice: the layouts the
// blend modules read a format's channels from.
void check_masks(const Masks &m) {
    auto whole_byte = [](Uint32 mask) {
        return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
    };
    const bool bytes =
        whole_byte(m.r) && whole_byte(m.g) && whole_byte(m.b) && (m.a == 0 || whole_byte(m.a));
    const bool distinct =
        m.r != m.g && m.r != m.b && m.g != m.b && m.a != m.r && m.a != m.g && m.a != m.b;
    if (!bytes || !distinct)
        refuse("the pygame surface's channel masks (R " + hex(m.r) + ", G " + hex(m.g) + ", B " +
               hex(m.b) + ", A " + hex(m.a) +
               ") do not each take one whole byte of their own; convert() or convert_alpha() it "
               "first");
}

struct HeldDeleter {
    void operator()(Held *held) const { release_buffer(held); }
};

struct Grid {
    int64_t width, height, pitch;
    size_t span;
};

// A row stride that SDL can hold and that keeps rows of `width` pixels apart.
int64_t checked_stride(int64_t stride, int64_t width) {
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
int64_t grid_pitch(Py_ssize_t stride, int64_t width, int64_t height) {
    if (height <= 1 || width == 0) {
        if (4 * width > max_pitch)
            refuse("a row of " + std::to_string(width) + " pixels needs " +
                   std::to_string(4 * width) + " bytes, more than a 16-bit pitch holds (65535)");
        return 4 * width;
    }
    return checked_stride(int64_t(stride), width);
}

uint64_t grid_span(int64_t width, int64_t height, int64_t pitch) {
    return height == 0 || width == 0 ? 0
                                     : uint64_t(height - 1) * uint64_t(pitch) + uint64_t(4 * width);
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
        refuse("a 2-D buffer must hold 4-byte integers in shape (height, width), not items of "
               "format '" +
               std::string(view.format ? view.format : "B") + "'");
    }
    if (view.shape[0] > INT_MAX || view.shape[1] > INT_MAX) refuse("too many pixels");
    const int64_t height = view.shape[0], width = view.shape[1];
    if (width > 1 && view.strides[1] != 4)
        refuse("pixels must lie 4 bytes apart, not " + std::to_string(view.strides[1]));
    const int64_t pitch = grid_pitch(view.strides[0], width, height);
    return Grid{width, height, pitch, size_t(grid_span(width, height, pitch))};
}

Grid flat_grid(const Py_buffer &view, int64_t width, int64_t height, int64_t pitch) {
    if (!is_byte_format(view.format, view.itemsize) && !is_int32_format(view.format, view.itemsize))
        refuse("a 1-D buffer must hold bytes or 4-byte integers, not items of format '" +
               std::string(view.format) + "'");
    if (view.shape[0] > 1 && view.strides[0] != view.itemsize)
        refuse("a 1-D buffer must be contiguous");
    if (width < 0 || height < 0) refuse("a 1-D buffer needs width and height");
    pitch = pitch < 0 || width == 0 ? grid_pitch(0, width, 1) : checked_stride(pitch, width);
    const uint64_t need = grid_span(width, height, pitch);
    const uint64_t have = uint64_t(view.len);
    if (have < need)
        refuse("it holds " + std::to_string(have) + " bytes, fewer than the " +
               std::to_string(need) + " that " + std::to_string(height) + " rows of " +
               std::to_string(width) + " pixels, " + std::to_string(pitch) + " bytes apart, need");
    const uint64_t whole = uint64_t(pitch) * uint64_t(height);
    return Grid{width, height, pitch, size_t(whole <= have ? whole : need)};
}

}  // namespace

SDL_Surface *surface_from_buffer(PyObject *buffer, PyObject *width_arg, PyObject *height_arg,
                                 PyObject *pitch_arg, const PygameOrigin *pygame) {
    if (pygame) check_masks(pygame->masks);
    const int64_t width = size_argument(width_arg, "width");
    const int64_t height = size_argument(height_arg, "height");
    const int64_t pitch = size_argument(pitch_arg, "pitch");

    if (!PyObject_CheckBuffer(buffer)) {
        PyErr_Format(PyExc_TypeError,
                     "from_buffer() argument 'buffer' must be a writable buffer (a numpy array, "
                     "bytearray or memoryview), not %.100s",
                     Py_TYPE(buffer)->tp_name);
        throw python_error();
    }
    std::unique_ptr<Held, HeldDeleter> held(new Held());
    if (PyObject_GetBuffer(buffer, &held->view, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
        delete held.release();  // nothing was exported, nothing to give back
        throw python_error();
    }
    const Py_buffer &v = held->view;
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
        refuse("a " + std::to_string(v.ndim) +
               "-D buffer holds no grid of pixels; give (height, "
               "width, 4) bytes, (height, width) 4-byte integers or a 1-D buffer with width and "
               "height");
    }
    Backing backing{release_buffer, held.get(), grid.span};
    if (pygame) {
        held->state = PyObject_CallObject(pygame->probe, nullptr);
        if (!held->state) throw python_error();
        if (!is_pair(held->state)) {
            PyErr_SetString(PyExc_TypeError, "the probe must return a pair");
            throw python_error();
        }
        Py_INCREF(pygame->probe);
        held->probe = pygame->probe;
        held->gone[0] = pygame->display ? display_gone : surface_gone;
        held->gone[1] = surface_gone;
        backing.check = check_buffer;
        backing.foreign = true;
        backing.no_view = pygame->display;
    }
    SDL_Surface *s = create_over(v.buf, int(grid.width), int(grid.height), int(grid.pitch),
                                 pygame ? &pygame->masks : nullptr, backing);
    held.release();  // the surface holds it now
    return s;
}

}  // namespace sdlsurface
