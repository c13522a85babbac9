// pygame-ce Surfaces through their C-level layout, checked once against their Python API.
#include "pygame_objects.h"

#include <cstring>

#include "pyshared/shared_state.h"

namespace frontdoor {

namespace {

// SDL2's public records, as SDL_surface.h and SDL_pixels.h declare them.
struct Sdl2Rect {
    int x, y, w, h;
};

struct Sdl2PixelFormat {
    uint32_t format;
    void *palette;
    uint8_t bits_per_pixel;
    uint8_t bytes_per_pixel;
    uint8_t padding[2];
    uint32_t rmask, gmask, bmask, amask;
};

struct Sdl2Surface {
    uint32_t flags;
    Sdl2PixelFormat *format;
    int w, h;
    int pitch;
    void *pixels;
    void *userdata;
    int locked;
    void *list_blitmap;
    Sdl2Rect clip_rect;
    void *map;
    int refcount;
};

constexpr uint32_t kSdl2RleAccel = 0x00000002;  // pixels valid only while locked

// pygame-ce's pgSurfaceObject: the SDL_Surface pointer, and for a subsurface the parent it
// lies in. A subsurface's own SDL_Surface keeps the pixel address it was made with; pygame
// points it at its parent's current pixels (at its offset) before each use of its own, so a
// parent re-initialised since leaves it pointing at freed memory until then.
struct PgSubsurfaceData {
    PyObject *owner;  // the immediate parent
    int offset_x, offset_y;
};

struct PgSurfaceObject {
    PyObject_HEAD
    Sdl2Surface *surf;
    int owner;
    PgSubsurfaceData *subsurface;  // null for a surface of its own pixels
};

// More levels of subsurface than any program makes: such a chain is read through get_view().
constexpr int kMaxNesting = 64;

enum class State { unchecked, usable, unusable };
// Each state is published after what it stands for (the types) is written; each check runs
// in one thread at a time.
bindings::Shared<State> state{State::unchecked};
PyTypeObject *surface_type = nullptr;  // held once the check passed
bindings::OnceLock checking;
bindings::Shared<PyObject *> surface_module_name, rect_module_name, color_module_name;

bool surface_usable(const Sdl2Surface *s) {
    return s && s->format && !(s->flags & kSdl2RleAccel) && s->w >= 0 && s->h >= 0;
}

// The address of a surface's first pixel as pygame would point it before its next use: a
// subsurface's, from its parent's current pixels, through every level of nesting. False for a
// chain this cannot follow (too deep, a parent of an unknown type, RLE-coded or of another
// pixel size); Fault for a subsurface that no longer lies inside its parent (the parent was
// re-initialised smaller, or with another pitch or pixel size): pygame's own use of it would
// reach outside the parent's memory.
enum class Pixels { found, unreadable, outside };

Pixels current_pixels(PyObject *object, uint8_t *&pixels) {
    const auto *o = reinterpret_cast<const PgSurfaceObject *>(object);
    int64_t offset = 0;
    for (int level = 0; o->subsurface; ++level) {
        PyObject *parent = o->subsurface->owner;
        if (level == kMaxNesting || !parent || !PyObject_TypeCheck(parent, surface_type))
            return Pixels::unreadable;
        const Sdl2Surface *s = o->surf;
        const Sdl2Surface *p = reinterpret_cast<const PgSurfaceObject *>(parent)->surf;
        if (!surface_usable(p)) return Pixels::unreadable;
        const int64_t x = o->subsurface->offset_x, y = o->subsurface->offset_y;
        if (p->format->bytes_per_pixel != s->format->bytes_per_pixel || p->pitch != s->pitch ||
            x < 0 || y < 0 || x + s->w > p->w || y + s->h > p->h ||
            (!p->pixels && p->w > 0 && p->h > 0))
            return Pixels::outside;
        offset += y * p->pitch + x * p->format->bytes_per_pixel;
        o = reinterpret_cast<const PgSurfaceObject *>(parent);
    }
    pixels = o->surf->pixels ? static_cast<uint8_t *>(o->surf->pixels) + offset : nullptr;
    return Pixels::found;
}

bool fields_of(PyObject *object, PygameFields &f) {
    const Sdl2Surface *s = reinterpret_cast<PgSurfaceObject *>(object)->surf;
    if (!surface_usable(s)) return false;
    f.outside = false;
    switch (current_pixels(object, f.pixels)) {
        case Pixels::unreadable: return false;
        case Pixels::outside: f.outside = true, f.pixels = nullptr; break;
        case Pixels::found: break;
    }
    f.width = s->w;
    f.height = s->h;
    f.pitch = s->pitch;
    f.clip = blend::Rect{s->clip_rect.x, s->clip_rect.y, s->clip_rect.w, s->clip_rect.h};
    f.bytes_per_pixel = s->format->bytes_per_pixel;
    f.masks[0] = s->format->rmask;
    f.masks[1] = s->format->gmask;
    f.masks[2] = s->format->bmask;
    f.masks[3] = s->format->amask;
    return true;
}

// Python's answer for one attribute call, compared with an expected object.
bool answers(PyObject *object, const char *method, PyObject *expected) {
    if (!expected) return false;
    PyObject *got = PyObject_CallMethod(object, method, nullptr);
    const int same = got ? PyObject_RichCompareBool(got, expected, Py_EQ) : -1;
    Py_XDECREF(got);
    Py_DECREF(expected);
    return same == 1;
}

// Whether what fields_of reads of `s` is what pygame's Python API says of it.
bool agrees(PyObject *s) {
    PygameFields f;
    if (!fields_of(s, f) || f.outside) return false;
    PyObject *address = PyObject_GetAttrString(s, "_pixels_address");
    const bool same_address =
        address && PyLong_Check(address) && PyLong_AsVoidPtr(address) == f.pixels;
    Py_XDECREF(address);
    return same_address &&
           answers(s, "get_size", Py_BuildValue("(LL)", (long long)f.width, (long long)f.height)) &&
           answers(s, "get_pitch", PyLong_FromLongLong(f.pitch)) &&
           answers(s, "get_bytesize", PyLong_FromLong(f.bytes_per_pixel)) &&
           answers(s, "get_clip",
                   Py_BuildValue("(LLLL)", (long long)f.clip.x, (long long)f.clip.y,
                                 (long long)f.clip.w, (long long)f.clip.h)) &&
           answers(s, "get_masks",
                   Py_BuildValue("(kkkk)", (unsigned long)f.masks[0], (unsigned long)f.masks[1],
                                 (unsigned long)f.masks[2], (unsigned long)f.masks[3]));
}

// Whether the subsurface record of `s` names `parent` at offset (x, y); a surface of its own
// pixels has none.
bool nested_in(PyObject *s, PyObject *parent, int x, int y) {
    const PgSubsurfaceData *d = reinterpret_cast<const PgSurfaceObject *>(s)->subsurface;
    if (!parent) return !d;
    return d && d->owner == parent && d->offset_x == x && d->offset_y == y;
}

// The check, on a probe surface with a clip, a subsurface of it and one of that (records of
// their own over the first one's pixels), in a pygame-ce on SDL 2.
bool check(PyObject *pygame) {
    PyObject *version = PyObject_CallMethod(pygame, "get_sdl_version", nullptr);
    const bool sdl2 = version && PyTuple_Check(version) && PyTuple_GET_SIZE(version) >= 1 &&
                      PyLong_Check(PyTuple_GET_ITEM(version, 0)) &&
                      PyLong_AsLong(PyTuple_GET_ITEM(version, 0)) == 2;
    Py_XDECREF(version);
    if (!sdl2) return false;
    PyObject *type = PyObject_GetAttrString(pygame, "Surface");
    if (!type || !PyType_Check(type) ||
        reinterpret_cast<PyTypeObject *>(type)->tp_basicsize <
            Py_ssize_t(sizeof(PgSurfaceObject))) {
        Py_XDECREF(type);
        return false;
    }
    // current_pixels() follows parents of this type; nobody reads it before the state says so.
    surface_type = reinterpret_cast<PyTypeObject *>(type);
    PyObject *flags = PyObject_GetAttrString(pygame, "SRCALPHA");
    PyObject *probe = flags ? PyObject_CallFunction(type, "((ii)Oi)", 7, 5, flags, 32) : nullptr;
    Py_XDECREF(flags);
    PyObject *clip =
        probe ? PyObject_CallMethod(probe, "set_clip", "((iiii))", 1, 2, 3, 2) : nullptr;
    Py_XDECREF(clip);
    PyObject *sub =
        clip ? PyObject_CallMethod(probe, "subsurface", "((iiii))", 2, 1, 4, 3) : nullptr;
    PyObject *inner = sub ? PyObject_CallMethod(sub, "subsurface", "((iiii))", 1, 2, 2, 1) : nullptr;
    const bool ok = inner && Py_TYPE(probe) == surface_type && Py_TYPE(sub) == surface_type &&
                    Py_TYPE(inner) == surface_type && nested_in(probe, nullptr, 0, 0) &&
                    nested_in(sub, probe, 2, 1) && nested_in(inner, sub, 1, 2) && agrees(probe) &&
                    agrees(sub) && agrees(inner);
    Py_XDECREF(inner);
    Py_XDECREF(sub);
    Py_XDECREF(probe);
    if (!ok) {  // else kept
        surface_type = nullptr;
        Py_DECREF(type);
    }
    return ok;
}

bool usable() {
    const State now = state.get();
    if (now != State::unchecked) return now == State::usable;
    PyObject *const name = bindings::interned(surface_module_name, "pygame.surface");
    PyObject *module = name ? PyImport_GetModule(name) : nullptr;
    if (!module) {
        PyErr_Clear();
        return false;  // not yet: an object of pygame's cannot be here
    }
    const bindings::Locked once(checking);
    if (state.get() != State::unchecked) {
        Py_DECREF(module);
        return state.get() == State::usable;
    }
    PyObject *pygame = PyImport_ImportModule("pygame");
    Py_DECREF(module);
    const bool ok = pygame && check(pygame);
    Py_XDECREF(pygame);
    PyErr_Clear();  // a failed check is no error of the call's: get_view() serves
    state.set(ok ? State::usable : State::unusable);
    return ok;
}

// pgRectObject and pgFRectObject: an SDL_Rect or SDL_FRect after the object's head.
struct PgRect {
    PyObject_HEAD
    int x, y, w, h;
};
struct PgFRect {
    PyObject_HEAD
    float x, y, w, h;
};

bindings::Shared<State> rect_state{State::unchecked};
PyTypeObject *rect_type = nullptr, *frect_type = nullptr;

bool rect_fields(PyObject *object, double r[4]) {
    if (Py_TYPE(object) == rect_type) {
        const PgRect *p = reinterpret_cast<const PgRect *>(object);
        r[0] = p->x, r[1] = p->y, r[2] = p->w, r[3] = p->h;
        return true;
    }
    if (Py_TYPE(object) == frect_type) {
        const PgFRect *p = reinterpret_cast<const PgFRect *>(object);
        r[0] = p->x, r[1] = p->y, r[2] = p->w, r[3] = p->h;
        return true;
    }
    return false;
}

// A probe of each type, made with values no layout but the expected one reads back.
bool rect_layout_agrees(PyObject *module) {
    PyObject *rect = PyObject_GetAttrString(module, "Rect");
    PyObject *frect = PyObject_GetAttrString(module, "FRect");
    bool ok = rect && frect && PyType_Check(rect) && PyType_Check(frect) &&
              reinterpret_cast<PyTypeObject *>(rect)->tp_basicsize >= Py_ssize_t(sizeof(PgRect)) &&
              reinterpret_cast<PyTypeObject *>(frect)->tp_basicsize >= Py_ssize_t(sizeof(PgFRect));
    PyObject *r = ok ? PyObject_CallFunction(rect, "iiii", 1, -2, 3, 40000) : nullptr;
    PyObject *f = r ? PyObject_CallFunction(frect, "dddd", 1.5, -2.25, 3.0, 4.5) : nullptr;
    if (f && Py_TYPE(r) == reinterpret_cast<PyTypeObject *>(rect) &&
        Py_TYPE(f) == reinterpret_cast<PyTypeObject *>(frect)) {
        rect_type = reinterpret_cast<PyTypeObject *>(rect);
        frect_type = reinterpret_cast<PyTypeObject *>(frect);
        double a[4], b[4];
        ok = rect_fields(r, a) && rect_fields(f, b) && a[0] == 1 && a[1] == -2 && a[2] == 3 &&
             a[3] == 40000 && b[0] == 1.5 && b[1] == -2.25 && b[2] == 3.0 && b[3] == 4.5;
    } else {
        ok = false;
    }
    Py_XDECREF(r);
    Py_XDECREF(f);
    if (ok) return true;  // both types kept
    rect_type = frect_type = nullptr;
    Py_XDECREF(rect);
    Py_XDECREF(frect);
    return false;
}

// pgColorObject: its four bytes (r, g, b, a), then how many of them it has.
struct PgColor {
    PyObject_HEAD
    uint8_t data[4];
    uint8_t len;
};

bindings::Shared<State> color_state{State::unchecked};
PyTypeObject *color_type = nullptr;

bool color_fields(PyObject *object, uint32_t &bytes) {
    if (Py_TYPE(object) != color_type) return false;
    const PgColor *p = reinterpret_cast<const PgColor *>(object);
    if (p->len != 4) return false;  // a Color of 3 bytes: its buffer says so
    bytes = uint32_t(p->data[0]) | uint32_t(p->data[1]) << 8 | uint32_t(p->data[2]) << 16 |
            uint32_t(p->data[3]) << 24;
    return true;
}

// A probe Color of bytes no other layout reads back, and its buffer's bytes, which are what
// the route stands in for.
bool color_layout_agrees(PyObject *module) {
    PyObject *color = PyObject_GetAttrString(module, "Color");
    bool ok = color && PyType_Check(color) &&
              reinterpret_cast<PyTypeObject *>(color)->tp_basicsize >= Py_ssize_t(sizeof(PgColor));
    PyObject *c = ok ? PyObject_CallFunction(color, "iiii", 1, 20, 130, 254) : nullptr;
    PyObject *view = c ? PyMemoryView_FromObject(c) : nullptr;
    if (view && Py_TYPE(c) == reinterpret_cast<PyTypeObject *>(color)) {
        color_type = reinterpret_cast<PyTypeObject *>(color);
        const Py_buffer *b = PyMemoryView_GET_BUFFER(view);
        uint32_t bytes = 0;
        ok = color_fields(c, bytes) && bytes == 0xFE821401u && b->len == 4 &&
             std::memcmp(b->buf, "\x01\x14\x82\xfe", 4) == 0;
    } else {
        ok = false;
    }
    Py_XDECREF(view);
    Py_XDECREF(c);
    if (ok) return true;  // the type kept
    color_type = nullptr;
    Py_XDECREF(color);
    return false;
}

}  // namespace

bool read_pygame_colour(PyObject *value, uint32_t &bytes) {
    const State now = color_state.get();
    if (now == State::usable) return color_fields(value, bytes);
    if (now == State::unusable) return false;
    PyObject *const name = bindings::interned(color_module_name, "pygame.color");
    PyObject *module = name ? PyImport_GetModule(name) : nullptr;
    if (!module) {
        PyErr_Clear();
        return false;  // not yet: no pygame Color can be here
    }
    bool ok;
    {
        const bindings::Locked once(checking);
        if (color_state.get() == State::unchecked) {
            ok = color_layout_agrees(module);
            PyErr_Clear();
            color_state.set(ok ? State::usable : State::unusable);
        } else {
            ok = color_state.get() == State::usable;
        }
    }
    Py_DECREF(module);
    return ok && color_fields(value, bytes);
}

bool read_pygame_rect(PyObject *value, double r[4]) {
    const State now = rect_state.get();
    if (now == State::usable) return rect_fields(value, r);
    if (now == State::unusable) return false;
    PyObject *const name = bindings::interned(rect_module_name, "pygame.rect");
    PyObject *module = name ? PyImport_GetModule(name) : nullptr;
    if (!module) {
        PyErr_Clear();
        return false;  // not yet: no pygame Rect can be here
    }
    bool ok;
    {
        const bindings::Locked once(checking);
        if (rect_state.get() == State::unchecked) {
            ok = rect_layout_agrees(module);
            PyErr_Clear();
            rect_state.set(ok ? State::usable : State::unusable);
        } else {
            ok = rect_state.get() == State::usable;
        }
    }
    Py_DECREF(module);
    return ok && rect_fields(value, r);
}

bool pygame_route(bool off) {
    if (off) {
        state.set(State::unusable);
        rect_state.set(State::unusable);
        color_state.set(State::unusable);
    }
    return usable();
}

bool read_pygame_fields(PyObject *surface, PygameFields &fields) {
    const State now = state.get();
    if (now == State::unusable) return false;
    if (now == State::usable) {
        if (Py_TYPE(surface) != surface_type) return false;
    } else if (!usable() || Py_TYPE(surface) != surface_type) {
        return false;
    }
    return fields_of(surface, fields);
}

bool reread_pygame_fields(PyObject *surface, PygameFields &fields) {
    return state.get() == State::usable && PyObject_TypeCheck(surface, surface_type) &&
           fields_of(surface, fields);
}

}  // namespace frontdoor
