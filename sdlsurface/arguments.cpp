// Integer and pixel-byte arguments of the companion module, and the names its messages give.
#define PY_SSIZE_T_CLEAN
#include "arguments.h"

#include <cstdarg>
#include <cstring>

namespace sdlsurface {

std::string callable_name(const char *symname) {
    std::string s = symname;
    // The two prefixes are tested before the split at the first underscore, which would otherwise
    // turn "new_Surface" into "new.Surface()".
    if (s.rfind("new_", 0) == 0) return s.substr(4) + "()";
    if (s.rfind("delete_", 0) == 0) return s.substr(7) + ".__swig_destroy__()";
    const size_t dot = s.find('_');
    if (dot == std::string::npos) return s + "()";
    std::string member = s.substr(dot + 1);
    const size_t n = member.size();
    // An accessor loses its suffix and gets no parentheses: "Rect_x_set" splits into "Rect" and
    // "x_set" and gives "Rect.x". The length test keeps the attribute name from coming out empty.
    if (n > 4 && (member.compare(n - 4, 4, "_get") == 0 || member.compare(n - 4, 4, "_set") == 0))
        return s.substr(0, dot) + "." + member.substr(0, n - 4);
    return s.substr(0, dot) + "." + member + "()";
}

std::string class_of(const char *symname) {
    std::string s = symname;
    if (s.rfind("delete_", 0) == 0) return s.substr(7);
    // Without an underscore, find gives npos and substr returns the whole name.
    return s.substr(0, s.find('_'));
}

void refuse_self(PyObject *obj, const char *symname, bool destroyed) {
    const std::string callable = callable_name(symname), cls = class_of(symname);
    // Three cases: the record was destroyed, the object's type has the right name but no record in
    // it, or it is of another type, which the message then names.
    if (destroyed)
        PyErr_Format(PyExc_ValueError, "%s: this %s was destroyed", callable.c_str(), cls.c_str());
    else if (cls == Py_TYPE(obj)->tp_name)
        PyErr_Format(PyExc_TypeError, "%s: this %s holds no %s record under 'this'",
                     callable.c_str(), cls.c_str(), cls.c_str());
    else
        PyErr_Format(PyExc_TypeError, "%s needs a %s, not %.100s", callable.c_str(), cls.c_str(),
                     Py_TYPE(obj)->tp_name);
}

// Rewrites the part of the format after the colon, which Python quotes in its own errors. For
// "OO:new_Surface", head is 3, so "OO:" is copied and "Surface" follows it. A format too long for
// the array is parsed unchanged, with the wrapper's name in its messages.
int parse_keywords(PyObject *args, PyObject *kwargs, const char *format, char **names, ...) {
    char renamed[160];
    const char *at = std::strstr(format, ":new_");
    if (at && std::strlen(format) < sizeof renamed) {
        const size_t head = size_t(at - format) + 1;
        std::memcpy(renamed, format, head);
        std::strcpy(renamed + head, at + 5);
        format = renamed;
    }
    va_list va;
    va_start(va, names);
    const int ok = PyArg_VaParseTupleAndKeywords(args, kwargs, format, names, va);
    va_end(va);
    return ok;
}

namespace {

std::string argument_words(const char *symname, const char *name) {
    const std::string callable = callable_name(symname);
    // callable_name ends everything but an attribute in ")", so the last character tells the two
    // apart.
    if (callable.back() != ')') return callable;  // an attribute: "Rect.x"
    return callable + " argument '" + name + "'";
}

}  // namespace

bool int_argument(PyObject *value, const char *symname, const char *name, int64_t lo, int64_t hi,
                  int64_t *out) {
    // The float test comes first so that a float subclass defining __index__ is refused too.
    if (PyFloat_Check(value) || !PyIndex_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s",
                     argument_words(symname, name).c_str(), Py_TYPE(value)->tp_name);
        return false;
    }
    PyObject *index = PyNumber_Index(value);
    if (!index) return false;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
    // -1 is also a valid value, so only a pending exception marks it as a failure.
    if (n == -1 && PyErr_Occurred()) {
        Py_DECREF(index);
        return false;
    }
    // On overflow n is -1, which may lie within lo to hi, so the flag has to be tested as well.
    // The index is released only after the message has printed it.
    if (overflow || n < lo || n > hi) {
        PyErr_Format(PyExc_OverflowError, "%s must lie between %lld and %lld, not %S",
                     argument_words(symname, name).c_str(), static_cast<long long>(lo),
                     static_cast<long long>(hi), index);
        Py_DECREF(index);
        return false;
    }
    Py_DECREF(index);
    *out = n;
    return true;
}

PixelBytes::~PixelBytes() {
    if (held_) PyBuffer_Release(&view_);
}

// Call this once per object: a second successful read would overwrite view_ without releasing the
// first export.
bool PixelBytes::read(PyObject *value, const char *symname, const char *name) {
    // Only a tuple or list: any other sequence may be endless.
    const bool sequence = PyTuple_Check(value) || PyList_Check(value);
    if (PyObject_CheckBuffer(value)) {
        if (PyObject_GetBuffer(value, &view_, PyBUF_SIMPLE) != 0) return false;
    } else if (sequence) {
        // Copies the items into a new bytes object: (1, 2, 3, 4) becomes 4 bytes, while 256 raises
        // ValueError and a string item TypeError. Those two are reworded below to name the
        // argument; another exception, such as MemoryError, passes through as it is.
        PyObject *bytes = PyBytes_FromObject(value);
        if (!bytes) {
            PyObject *kind = PyErr_ExceptionMatches(PyExc_ValueError)  ? PyExc_ValueError
                             : PyErr_ExceptionMatches(PyExc_TypeError) ? PyExc_TypeError
                                                                       : nullptr;
            if (kind) {
                PyErr_Clear();
                PyErr_Format(kind, "%s must hold ints from 0 to 255, the bytes in address order",
                             argument_words(symname, name).c_str());
            }
            return false;
        }
        const int got = PyObject_GetBuffer(bytes, &view_, PyBUF_SIMPLE);
        Py_DECREF(bytes);  // the view holds it
        if (got != 0) return false;
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s must be bytes (a bytes-like object, or a tuple or "
                     "list of ints from 0 to 255 in address order), not %.100s",
                     argument_words(symname, name).c_str(), Py_TYPE(value)->tp_name);
        return false;
    }
    // Set only once an export has succeeded, so the destructor releases nothing after a failed
    // read.
    held_ = true;
    return true;
}

}  // namespace sdlsurface
