// Python arguments of the companion module: integers (any object with __index__, such as numpy
// integer scalars) checked against their C range, pixel bytes, and the names messages give.
#ifndef SDLSURFACE_ARGUMENTS_H
#define SDLSURFACE_ARGUMENTS_H

#include <Python.h>

#include <cstdint>
#include <string>

namespace sdlsurface {

// The name a user calls a wrapper by: "new_Surface" is "Surface()", "Surface_get_pixel"
// "Surface.get_pixel()", "Rect_x_set" "Rect.x", "delete_Rect" "Rect.__swig_destroy__()".
std::string callable_name(const char *symname);

// The class a wrapper belongs to, from its name: "Surface" for "Surface_get_pixel" and
// "delete_Surface".
std::string class_of(const char *symname);

// Sets the error for `obj` given as self of the wrapper `symname` that holds no record of its
// class: ValueError if it held one that was destroyed, else TypeError.
void refuse_self(PyObject *obj, const char *symname, bool destroyed);

// PyArg_ParseTupleAndKeywords, with a wrong argument count worded in the names users call:
// "Surface()", not "new_Surface".
int parse_keywords(PyObject *args, PyObject *kwargs, const char *format, char **names, ...);

// The integer `value` as argument `name` of the wrapper `symname`, within lo to hi. False with
// TypeError (not an integer) or OverflowError (out of range) set, naming both.
bool int_argument(PyObject *value, const char *symname, const char *name, int64_t lo, int64_t hi,
                  int64_t *out);

// One or more pixels' bytes: a bytes-like object, or a tuple or list of ints 0 to 255 taken
// as the bytes in address order (pygame's habit, fill((1, 2, 3, 4))). Holds what it reads.
class PixelBytes {
public:
    PixelBytes() = default;
    PixelBytes(const PixelBytes &) = delete;
    PixelBytes &operator=(const PixelBytes &) = delete;
    ~PixelBytes();
    // False with TypeError or ValueError set, naming argument `name` of `symname`.
    bool read(PyObject *value, const char *symname, const char *name);
    const char *data() const { return static_cast<const char *>(view_.buf); }
    size_t size() const { return size_t(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

}  // namespace sdlsurface

#endif
