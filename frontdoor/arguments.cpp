// Python arguments to plain values, and the messages of their refusals.
#include "arguments.h"

#include <nanobind/nanobind.h>

#include <cstdarg>
#include <string>

#include "pyshared/shared_state.h"
#include "modes.h"
#include "numpy_arrays.h"
#include "pygame_objects.h"

namespace nb = nanobind;

namespace frontdoor {

namespace {

// Turns Python arguments into plain C++ values, or refuses them with a Python exception that names
// the function and the argument. A converter tests the cheap common types first and falls through
// to a general road, which also words the refusals: positions and rectangles go through items_of
// to a tuple, then item by item through to_coordinate. Refusals go through type_error or
// value_error into raise, which throws, so the code after such a call may rely on the check having
// passed. Mode names are matched against interned strings built once and kept. The code works on
// Python objects throughout, so the calling thread must be attached to the interpreter.
[[noreturn]] void raise(PyObject *type, const Arg &arg, const char *format, va_list args) {
    // The detail is formatted first and then set into the prefix. If this or a later formatting
    // step fails, the error Python set for that failure is the one thrown at the end.
    PyObject *detail = PyUnicode_FromFormatV(format, args);
    if (detail && arg.item >= 0 && !arg.name) {
        PyErr_Format(type, "%s(): sequence item %lld %U", arg.function,
                     static_cast<long long>(arg.item), detail);
    } else if (detail) {
        // With a name, the item becomes a prefix: item 3, name dest and row 5 give "f(): sequence
        // item 3: dest row 5 ...", and without an item the prefix is an empty string.
        PyObject *item = arg.item >= 0 ? PyUnicode_FromFormat("sequence item %lld: ",
                                                              static_cast<long long>(arg.item))
                                       : PyUnicode_FromString("");
        if (item && arg.row >= 0)
            PyErr_Format(type, "%s(): %U%s row %lld %U", arg.function, item, arg.name,
                         static_cast<long long>(arg.row), detail);
        else if (item)
            PyErr_Format(type, "%s(): %U%s %U", arg.function, item, arg.name, detail);
        Py_XDECREF(item);
    }
    Py_XDECREF(detail);
    throw nb::python_error();
}

// The items of a sequence for a fixed-size argument, or TypeError "must be <what>".
nb::object items_of(const Arg &arg, PyObject *value, const char *what) {
    // A null here comes with no Python error set, so type_error can set its own; otherwise the new
    // reference passes to the returned object.
    PyObject *items = sequence_tuple(value);
    if (!items) type_error(arg, "must be %s, not %.200s", what, Py_TYPE(value)->tp_name);
    return nb::steal(items);
}

// numbers.Real: the floats of numpy of every width, not numpy's bool, complex or 0-d arrays
// (which have __float__ too).
bindings::Shared<PyObject *> real_type;
// Throws if the check itself fails, since isinstance on an abstract class can run Python code.
bool is_real(PyObject *value) {
    PyObject *real = real_type.get();
    if (!real) {
        // Made by whichever thread first needs it, with no lock held over the import.
        nb::object numbers = nb::steal(PyImport_ImportModule("numbers"));
        if (!numbers.is_valid()) throw nb::python_error();
        PyObject *r = PyObject_GetAttrString(numbers.ptr(), "Real");
        if (!r) throw nb::python_error();
        // Two threads can both get this far, so what keep_once returns is used from here on, not
        // r.
        real = bindings::keep_once(real_type, r);
    }
    const int is = PyObject_IsInstance(value, real);
    if (is < 0) throw nb::python_error();
    return is != 0;
}

}  // namespace

// "'add', 'add_alpha', ..." for the messages.
namespace {
// "'a', 'b', ...": the names of the modes that `take` takes.
template <class Take>
std::string quoted_modes(Take take) {
    std::string s;
    for (const ModeName &m : kModes) {
        if (!take(m)) continue;
        if (!s.empty()) s += ", ";
        s += '\'';
        s += m.name;
        s += '\'';
    }
    return s;
}
}  // namespace

// With point false every mode passes the test; with point true only the modes that have a pixel
// operation do.
std::string mode_list(bool point) {
    return quoted_modes([point](const ModeName &m) { return m.point || !point; });
}

// Returns a new reference to a tuple, or null with no Python error set when the value is no
// sequence to us. Errors other than TypeError are thrown.
PyObject *sequence_tuple(PyObject *value) {
    if (PyTuple_Check(value)) {
        Py_INCREF(value);
        return value;
    }
    // A str is a sequence of str, bytes one of ints that no caller means as coordinates.
    if (PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value) ||
        !PySequence_Check(value))
        return nullptr;
    // A list is copied into a tuple, so its items stay alive and in place even if converting one
    // of them runs Python code that changes the list.
    PyObject *items = PySequence_Tuple(value);
    if (!items) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
    }
    return items;
}

// Like sequence_tuple, but also takes iterables that are not sequences, such as generators and
// sets; a generator is used up by it.
PyObject *iterable_tuple(PyObject *value) {
    if (PyTuple_Check(value) || PyList_Check(value)) return sequence_tuple(value);
    if (PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value)) return nullptr;
    nb::object iterator = nb::steal(PyObject_GetIter(value));
    if (!iterator.is_valid()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        return nullptr;
    }
    PyObject *items = PySequence_Tuple(iterator.ptr());
    // Past PyObject_GetIter the value is known to be iterable, so even a TypeError here comes from
    // the caller's own iterator and is passed on, not turned into null.
    if (!items) throw nb::python_error();
    return items;
}

// Does not return, as raise throws. The format is that of PyUnicode_FromFormat, so %R and %U work.
void type_error(const Arg &arg, const char *format, ...) {
    va_list args;
    va_start(args, format);
    raise(PyExc_TypeError, arg, format, args);
}

void value_error(const Arg &arg, const char *format, ...) {
    va_list args;
    va_start(args, format);
    raise(PyExc_ValueError, arg, format, args);
}

// Python's own bool still passes, being an int subclass; to_threads has to turn it away itself.
bool has_index(PyObject *value) { return PyIndex_Check(value) && !is_numpy_bool(value); }

// Both bounds are inclusive. True and False pass as 1 and 0, because PyLong_Check accepts int
// subclasses.
int64_t to_int(const Arg &arg, PyObject *value, const char *what, int64_t minimum, int64_t maximum,
               const char *kind) {
    // An empty what must not leave a leading blank: "must be ..." against "width must be ...".
    const char *space = *what ? " " : "";
    long long v;
    int overflow = 0;
    if (PyLong_Check(value)) {
        v = PyLong_AsLongLongAndOverflow(value, &overflow);
    } else {
        // numpy integers; not float, which has no __index__.
        PyObject *index = has_index(value) ? PyNumber_Index(value) : nullptr;
        if (!index) {
            // Our message for a value of the wrong kind; anything else (KeyboardInterrupt,
            // MemoryError) stands.
            if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError))
                throw nb::python_error();
            PyErr_Clear();
            type_error(arg, "%s%smust be %s, not %.200s", what, space, kind,
                       Py_TYPE(value)->tp_name);
        }
        v = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
    }
    // On overflow v is -1, which may well lie within the bounds, so the overflow flag has to be
    // tested as well.
    if (overflow || v < minimum || v > maximum)
        value_error(arg, "%s%smust lie between %lld and %lld, not %R", what, space,
                    static_cast<long long>(minimum), static_cast<long long>(maximum), value);
    return v;
}

// The cast is unchecked, so the bounds passed in must themselves fit 32 bits.
int32_t to_int32(const Arg &arg, PyObject *value, const char *what, int64_t minimum,
                 int64_t maximum) {
    return int32_t(to_int(arg, value, what, minimum, maximum));
}

// Integers take the exact road through to_int; floats and other real numbers are cut to an integer
// by truncate_coordinate.
int32_t to_coordinate(const Arg &arg, PyObject *value, const char *what, int64_t minimum) {
    double v;
    if (PyFloat_Check(value)) {  // numpy.float64 too
        v = PyFloat_AS_DOUBLE(value);
    } else if (PyLong_Check(value) || has_index(value)) {
        return int32_t(to_int(arg, value, what, minimum, INT32_MAX, "a number"));
    } else if (is_real(value)) {
        v = PyFloat_AsDouble(value);
        // -1.0 is both a valid result and the mark of failure; only PyErr_Occurred tells them
        // apart.
        if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    } else {
        type_error(arg, "%s must be a number, not %.200s", what, Py_TYPE(value)->tp_name);
    }
    int32_t c;
    if (!truncate_coordinate(v, c))
        value_error(arg, "%s must be a finite number within 32 bits, not %R", what, value);
    // The minimum is tested on the truncated value, not on the number as given.
    if (c < minimum)
        value_error(arg, "%s must lie between %lld and 2147483647, not %R", what,
                    static_cast<long long>(minimum), value);
    return c;
}

void to_position(const Arg &arg, PyObject *value, int32_t &x, int32_t &y) {
    if (PyTuple_CheckExact(value) && PyTuple_GET_SIZE(value) == 2) {  // the common case
        PyObject *px = PyTuple_GET_ITEM(value, 0), *py = PyTuple_GET_ITEM(value, 1);
        // Only exact ints are read here. Whatever does not fit, such as (2**40, 0), falls through
        // to the general road, which raises the message.
        if (PyLong_CheckExact(px) && PyLong_CheckExact(py)) {
            int ox = 0, oy = 0;
            const long long vx = PyLong_AsLongLongAndOverflow(px, &ox);
            const long long vy = PyLong_AsLongLongAndOverflow(py, &oy);
            if (!ox && !oy && vx >= INT32_MIN && vx <= INT32_MAX && vy >= INT32_MIN &&
                vy <= INT32_MAX) {
                x = int32_t(vx), y = int32_t(vy);
                return;
            }
        }
    }
    double r[4];  // a plain pygame Rect or FRect, by its fields
    // x may already be written when y does not fit; the general road then sets both again or
    // throws, so after an exception the caller must not use them.
    if (read_pygame_rect(value, r) && truncate_coordinate(r[0], x) && truncate_coordinate(r[1], y))
        return;
    const char *what = "a pair of numbers (x, y)";
    nb::object items = items_of(arg, value, what);
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    // Four items are taken too, so a rectangle serves as a position: (10, 20, 30, 40) gives x =
    // 10, y = 20, and the last two are not looked at.
    if (n != 2 && n != 4) value_error(arg, "must be %s, not a sequence of %zd items", what, n);
    // These are borrowed pointers into the tuple that items owns, so items has to live until the
    // last conversion.
    PyObject **item = PySequence_Fast_ITEMS(items.ptr());
    x = to_coordinate(arg, item[0], "x");
    y = to_coordinate(arg, item[1], "y");
}

// None is not handled here despite the wording of the message: a caller that allows it must test
// for it first. A width or height of 0 is accepted, a negative one refused.
blend::Rect to_rect(const Arg &arg, PyObject *value) {
    double r[4];
    int32_t c[4];
    if (read_pygame_rect(value, r) && truncate_coordinate(r[0], c[0]) &&
        truncate_coordinate(r[1], c[1]) && truncate_coordinate(r[2], c[2]) &&
        truncate_coordinate(r[3], c[3]) && c[2] >= 0 && c[3] >= 0)
        return blend::Rect{c[0], c[1], c[2], c[3]};  // else the messages of the general road
    const char *what = "a rectangle (x, y, w, h) or ((x, y), (w, h)), or None";
    nb::object items = items_of(arg, value, what);
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n != 4 && n != 2) value_error(arg, "must be %s, not a sequence of %zd items", what, n);
    PyObject **item = PySequence_Fast_ITEMS(items.ptr());
    // Declared outside the if because x, y, w and h below are borrowed from these tuples.
    nb::object corner, size;  // of ((x, y), (w, h)): the two pairs' items
    if (n == 2) {
        corner = items_of(arg, item[0], what);
        size = items_of(arg, item[1], what);
        if (PyTuple_GET_SIZE(corner.ptr()) != 2 || PyTuple_GET_SIZE(size.ptr()) != 2)
            value_error(arg, "must be %s, not a pair of sequences of %zd and %zd items", what,
                        PyTuple_GET_SIZE(corner.ptr()), PyTuple_GET_SIZE(size.ptr()));
    }
    // Both shapes end in the same four items: (5, 6, 7, 8) and ((5, 6), (7, 8)) give the same
    // rectangle.
    PyObject *const x = n == 4 ? item[0] : PyTuple_GET_ITEM(corner.ptr(), 0);
    PyObject *const y = n == 4 ? item[1] : PyTuple_GET_ITEM(corner.ptr(), 1);
    PyObject *const w = n == 4 ? item[2] : PyTuple_GET_ITEM(size.ptr(), 0);
    PyObject *const h = n == 4 ? item[3] : PyTuple_GET_ITEM(size.ptr(), 1);
    // Braces evaluate left to right, so with several bad items the first one is reported.
    return blend::Rect{to_coordinate(arg, x, "x"), to_coordinate(arg, y, "y"),
                       to_coordinate(arg, w, "width", 0), to_coordinate(arg, h, "height", 0)};
}

// None becomes -1, outside 0 to 255, so that it stays distinct from an alpha of 0.
int to_alpha(const Arg &arg, PyObject *value) {
    return value == Py_None ? -1 : to_int32(arg, value, "", 0, 255);
}

// Returns 0 for 'auto', the value of engine::kAutoThreads; a count is returned as 1 to INT32_MAX.
unsigned to_threads(const Arg &arg, PyObject *value) {
    const char *what = "an int from 1 up or 'auto'";
    // The common cases first: a small int, and the 'auto' of Python source (interned).
    if (value == auto_name()) return 0;
    // The exact check keeps True out; 0, negative and very large ints go on to the general road
    // below.
    if (PyLong_CheckExact(value)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (!overflow && v >= 1 && v <= INT32_MAX) return unsigned(v);
    }
    if (PyUnicode_Check(value)) {
        // Catches an equal string that is not the interned object, for example one built at run
        // time.
        if (PyUnicode_CompareWithASCIIString(value, "auto") == 0) return 0;
        value_error(arg, "must be %s, not %R", what, value);
    }
    // True is an int to Python, but no thread count.
    if (PyBool_Check(value) || !has_index(value))
        type_error(arg, "must be %s, not %.200s", what, Py_TYPE(value)->tp_name);
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) throw nb::python_error();
    // Any count from 1 up: more than the CPUs usable gives as many as there are.
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // The sign of overflow matters: 2**100 gives overflow 1 and v = -1 and must be clamped below,
    // not refused for being under 1.
    if (overflow < 0 || (overflow == 0 && v < 1))
        value_error(arg, "must be %s, not %R", what, value);
    return overflow > 0 || v > INT32_MAX ? unsigned(INT32_MAX) : unsigned(v);
}

// Compares by identity, so 0, 1 and numpy's bools are refused with TypeError; None counts as
// False.
bool to_flag(const Arg &arg, PyObject *value) {
    if (value == Py_True) return true;
    if (value == Py_False || value == Py_None) return false;
    type_error(arg, "must be True or False, not %.200s", Py_TYPE(value)->tp_name);
}

// Returns a new reference, or null with the Python error set.
PyObject *rect_tuple(const blend::Rect &rect) {
#ifndef Py_GIL_DISABLED
    // The last one made, given again for the same rectangle (a game's sprites blit the same
    // rectangles frame after frame). Without the GIL, a fresh tuple every time: two threads
    // would replace it under each other.
    static PyObject *last = nullptr;
    static blend::Rect last_rect;
    if (last && rect.x == last_rect.x && rect.y == last_rect.y && rect.w == last_rect.w &&
        rect.h == last_rect.h) {
        Py_INCREF(last);
        return last;
    }
#endif
    PyObject *t = PyTuple_New(4);
    const int64_t items[4] = {rect.x, rect.y, rect.w, rect.h};
    // Once an item fails, t is cleared and the loop ends; PyTuple_SET_ITEM takes over the
    // reference to each item.
    for (Py_ssize_t i = 0; t && i < 4; ++i) {
        PyObject *item = PyLong_FromLongLong(items[i]);
        if (!item)
            Py_CLEAR(t);
        else
            PyTuple_SET_ITEM(t, i, item);
    }
    if (!t) return nullptr;
#ifndef Py_GIL_DISABLED
    // The cache takes the reference from PyTuple_New, and the caller gets a second one. last and
    // last_rect change together, and only after the tuple is complete, so a failure leaves the old
    // pair matching.
    Py_XSETREF(last, t);
    Py_INCREF(t);
    last_rect = rect;
#endif
    return t;
}

// Interned so that to_threads can recognise the literal by pointer; the reference is kept for
// good, and callers borrow it.
PyObject *auto_name() {
    static PyObject *const name = PyUnicode_InternFromString("auto");
    return name;
}

void make_names() {
    // One call for any mode is enough, as the first one interns the names of all of them.
    mode_str(blend::kAdd);
    auto_name();
}

// Returns a borrowed reference. The table is filled once, under the language's guard for local
// statics, and a rule that has no entry in kModes gives null.
PyObject *mode_str(blend::Rule rule) {
    static PyObject *const *names = [] {
        static PyObject *interned[blend::kRuleCount];
        for (const ModeName &m : kModes) interned[m.rule] = PyUnicode_InternFromString(m.name);
        return interned;
    }();
    return names[rule];
}

// Tries pointer identity with the interned names first, then the text of names and aliases, then a
// Mode member. With point true, a mode without a pixel operation is refused on each road.
blend::Rule to_mode(const Arg &arg, PyObject *value, bool point) {
    blend::Rule rule = blend::kAdd;
    // A name that fails only the point test is not refused here: it goes on to the text
    // comparison, which words the error.
    for (const ModeName &m : kModes)
        if (value == mode_str(m.rule) && (m.point || !point)) return m.rule;
    if (PyUnicode_Check(value)) {
        for (const ModeName &m : kModes) {
            if (PyUnicode_CompareWithASCIIString(value, m.name) != 0) continue;
            if (point && !m.point)
                value_error(arg, "'%s' has no pixel operation: points() takes %s", m.name,
                            mode_list(true).c_str());
            return m.rule;
        }
        for (const ModeAlias &a : kModeAliases) {
            if (PyUnicode_CompareWithASCIIString(value, a.name) != 0) continue;
            if (point && !mode_name(a.rule).point)
                value_error(arg, "'%s' has no pixel operation: points() takes %s", a.name,
                            mode_list(true).c_str());
            return a.rule;
        }
        value_error(arg, "must be one of %s, not %R", mode_list(point).c_str(), value);
    }
    // A Mode member, not a plain int that the enum would take too.
    PyTypeObject *mode_type = reinterpret_cast<PyTypeObject *>(nb::type<blend::Rule>().ptr());
    if (!PyObject_TypeCheck(value, mode_type) ||
        !nb::try_cast<blend::Rule>(nb::handle(value), rule))
        type_error(arg, "must be a blendmix.Mode or one of %s, not %.200s",
                   mode_list(point).c_str(), Py_TYPE(value)->tp_name);
    if (point && !mode_name(rule).point)
        value_error(arg, "Mode.%s has no pixel operation: points() takes %s", mode_name(rule).name,
                    mode_list(true).c_str());
    return rule;
}

// over_form gives kRuleCount for a rule that has no over form, so those modes are left out.
std::string over_mode_list() {
    return quoted_modes(
        [](const ModeName &m) { return blend::over_form(m.rule) != blend::kRuleCount; });
}

// A false flag returns rule unchanged; a true one returns its over form. The refusal is worded for
// the over argument, so arg must name that one, not the mode.
blend::Rule to_over(const Arg &arg, PyObject *value, blend::Rule rule) {
    if (!to_flag(arg, value)) return rule;
    const blend::Rule over = blend::over_form(rule);
    if (over == blend::kRuleCount)
        value_error(arg, "must be False for mode '%s': over=True takes mode %s",
                    mode_name(rule).name, over_mode_list().c_str());
    return over;
}

}  // namespace frontdoor
