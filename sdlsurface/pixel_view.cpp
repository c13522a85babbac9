// PixelView: exports a surface's pixels through the buffer protocol as (height, width, 4) bytes
// with strides (pitch, 4, 1), writable, so that numpy can wrap the pixels without a copy. The
// view holds a reference to the surface's record itself, not to any Python object: no
// rebinding of `this` or destroy call frees the pixels under it, and a numpy array over it
// cached on the surface's proxy makes no cycle.
#include "buffers.h"
#include "surface.h"

#include <string>

namespace sdlsurface {

namespace {

struct PixelView {
    PyObject_HEAD
    SDL_Surface *record;  // a reference of its own (retain), and so `pixels`, alive
    PyObject *proxy;      // a weak reference to the Python object it was made from, or null
    Uint8 *pixels;
    Py_ssize_t shape[3];
    Py_ssize_t strides[3];
};

Uint8 no_pixels;  // a valid address for the buffer of a surface without pixels

PixelView *as_view(PyObject *self) { return reinterpret_cast<PixelView *>(self); }

int view_getbuffer(PyObject *self, Py_buffer *buffer, int flags) {
    PixelView *v = as_view(self);
    if (!v->record) {
        PyErr_SetString(PyExc_BufferError, "this PixelView was not made by Surface.view()");
        buffer->obj = nullptr;
        return -1;
    }
    // A view made before pygame freed the memory (Surface.__init__) exports nothing after.
    if (const char *why = lost_memory(v->record)) {
        PyErr_SetString(PyExc_BufferError, why);
        buffer->obj = nullptr;
        return -1;
    }
    const Py_ssize_t len = v->shape[0] * v->shape[1] * 4;
    const bool c_contiguous = v->shape[0] <= 1 || v->strides[0] == 4 * v->shape[1];
    const bool strides_asked = (flags & PyBUF_STRIDES) == PyBUF_STRIDES;
    const bool f_asked = (flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS;
    const bool contiguity_asked =
        (flags & (PyBUF_C_CONTIGUOUS | PyBUF_F_CONTIGUOUS | PyBUF_ANY_CONTIGUOUS) &
         ~PyBUF_STRIDES) != 0;
    if ((!strides_asked || contiguity_asked) && !c_contiguous) {
        PyErr_SetString(PyExc_BufferError,
                        "the surface's rows are not contiguous (its pitch exceeds 4 bytes per "
                        "pixel): ask for a strided buffer");
        buffer->obj = nullptr;
        return -1;
    }
    if (f_asked && len > 4) {
        PyErr_SetString(PyExc_BufferError, "the surface's pixels are not Fortran contiguous");
        buffer->obj = nullptr;
        return -1;
    }
    const bool shape_asked = (flags & PyBUF_ND) == PyBUF_ND;
    buffer->buf = v->pixels;
    buffer->obj = self;
    Py_INCREF(self);
    buffer->len = len;
    buffer->readonly = 0;
    buffer->itemsize = 1;
    buffer->format = (flags & PyBUF_FORMAT) ? const_cast<char *>("B") : nullptr;
    buffer->ndim = shape_asked ? 3 : 1;
    buffer->shape = shape_asked ? v->shape : nullptr;
    buffer->strides = strides_asked ? v->strides : nullptr;
    buffer->suboffsets = nullptr;
    buffer->internal = nullptr;
    return 0;
}

int view_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(as_view(self)->proxy);
#if PY_VERSION_HEX >= 0x03090000
    Py_VISIT(Py_TYPE(self));
#endif
    return 0;
}

void view_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    PixelView *v = as_view(self);
    Py_CLEAR(v->proxy);
    if (v->record) destroy(v->record);
    v->record = nullptr;
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject *view_repr(PyObject *self) {
    const PixelView *v = as_view(self);
    return PyUnicode_FromFormat("<PixelView of %zd x %zd pixels, pitch %zd>", v->shape[1],
                                v->shape[0], v->strides[0]);
}

PyObject *view_surface(PyObject *self, void *) {
    PyObject *proxy = as_view(self)->proxy;
    if (!proxy) Py_RETURN_NONE;
#if PY_VERSION_HEX >= 0x030D0000
    PyObject *surface = nullptr;
    if (PyWeakref_GetRef(proxy, &surface) < 0) return nullptr;
    if (!surface) Py_RETURN_NONE;
    return surface;
#else
    PyObject *surface = PyWeakref_GET_OBJECT(proxy);
    Py_INCREF(surface);
    return surface;
#endif
}

PyGetSetDef view_getset[] = {
    {const_cast<char *>("surface"), view_surface, nullptr,
     const_cast<char *>("The Surface this view was made from, or None once it has gone."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot view_slots[] = {
    {Py_tp_doc, const_cast<char *>("A writable buffer over a surface's pixels: (height, width, 4) "
                                   "bytes, strides (pitch, 4, 1). Made by Surface.view().")},
    {Py_tp_dealloc, reinterpret_cast<void *>(view_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(view_traverse)},
    {Py_tp_repr, reinterpret_cast<void *>(view_repr)},
    {Py_tp_getset, view_getset},
    {Py_bf_getbuffer, reinterpret_cast<void *>(view_getbuffer)},
    {0, nullptr},
};

PyType_Spec view_spec = {
    "sdlsurface.PixelView",
    sizeof(PixelView),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    view_slots,
};

PyTypeObject *view_type() {
    // First made by the module's init (pixel_view_type), before any other thread can call.
    static PyObject *type = PyType_FromSpec(&view_spec);
    return reinterpret_cast<PyTypeObject *>(type);
}

}  // namespace

PyTypeObject *pixel_view_type() { return view_type(); }

bool view_over_foreign(PyObject *object) {
    PyTypeObject *type = view_type();
    if (!type || Py_TYPE(object) != type) {
        PyErr_Clear();
        return false;
    }
    const PixelView *v = as_view(object);
    return v->record && foreign(v->record);
}

PyObject *pixel_view(PyObject *proxy, SDL_Surface *surface) {
    if (!surface->format || surface->format->BytesPerPixel != 4)
        throw std::invalid_argument(
            "a pixel view serves 4-byte pixels only; this surface has " +
            std::to_string(surface->format ? surface->format->BytesPerPixel : 0) + "-byte pixels");
    const bool has_pixels = surface->w > 0 && surface->h > 0;
    if (has_pixels && !surface->pixels)
        throw std::invalid_argument("the surface has no pixel memory");
    PyTypeObject *type = view_type();
    if (!type) throw python_error();
    // Objects without weak references (a bare pointer object) give a view without `surface`.
    PyObject *weak =
        PyType_SUPPORTS_WEAKREFS(Py_TYPE(proxy)) ? PyWeakref_NewRef(proxy, nullptr) : nullptr;
    if (!weak && PyErr_Occurred()) throw python_error();
    PyObject *self = PyType_GenericAlloc(type, 0);
    if (!self) {
        Py_XDECREF(weak);
        throw python_error();
    }
    PixelView *v = as_view(self);
    v->proxy = weak;
    retain(surface);
    v->record = surface;
    v->pixels = has_pixels ? static_cast<Uint8 *>(surface->pixels) : &no_pixels;
    v->shape[0] = surface->h > 0 ? surface->h : 0;
    v->shape[1] = surface->w > 0 ? surface->w : 0;
    v->shape[2] = 4;
    v->strides[0] = surface->pitch;
    v->strides[1] = 4;
    v->strides[2] = 1;
    return self;
}

}  // namespace sdlsurface
