// Python arguments to plain values: coordinates, pairs, rectangles, alpha and the mode. Every
// refusal is a TypeError (wrong kind) or ValueError (wrong value) whose message starts with the
// function and the argument, raised before any pixel is touched.
#ifndef FRONTDOOR_ARGUMENTS_H
#define FRONTDOOR_ARGUMENTS_H

#include <Python.h>

#include <cstdint>
#include <string>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"

namespace frontdoor {

// The function being called and the argument being read, for messages: "blit(): dest ...",
// the row of a many-item argument ("blits(): positions row 3 ..."), -1 for none, and the item
// of blits' sequence it belongs to ("blits(): sequence item 3: dest ..."; a null name for the
// item itself, "blits(): sequence item 3 must be ..."), -1 for none.
struct Arg {
    const char *function;
    const char *name;
    int64_t row = -1;
    int64_t item = -1;
};

// Raise TypeError or ValueError "<function>(): <name> <message>" and throw nanobind's
// python_error. The message is a PyUnicode_FromFormat format.
[[noreturn]] void type_error(const Arg &arg, const char *format, ...);
[[noreturn]] void value_error(const Arg &arg, const char *format, ...);

// The items of a sequence as a tuple (new reference), which code run while they are read (an
// item's __index__) cannot change: a list is copied. Null for str, bytes and non-sequences;
// errors other than TypeError that the sequence raises propagate.
PyObject *sequence_tuple(PyObject *value);

// Whether value stands for an integer through __index__ (numpy integers): numpy's bool, which
// has one in old numpy releases only, does not.
bool has_index(PyObject *value);

// A Python int, or any object with __index__ (numpy integers), from minimum to maximum; `what`
// names the value within the argument ("x", "width"; "" for the argument itself). Raises
// TypeError "must be <kind>" for anything else and ValueError outside the range.
int64_t to_int(const Arg &arg, PyObject *value, const char *what, int64_t minimum, int64_t maximum,
               const char *kind = "an int");

// The items of any iterable as a tuple (new reference), consumed once: sequence_tuple, and
// iterators and generators too. Null for str, bytes and what cannot be iterated; an exception
// raised while iterating propagates as it was raised.
PyObject *iterable_tuple(PyObject *value);

// to_int within int32 (or narrower).
int32_t to_int32(const Arg &arg, PyObject *value, const char *what, int64_t minimum = INT32_MIN,
                 int64_t maximum = INT32_MAX);

// A coordinate as pygame takes a float one: truncated toward zero. False for NaN, infinities
// and what truncates to no int32. Every float coordinate, of arrays too, goes through here.
inline bool truncate_coordinate(double v, int32_t &out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;  // false for NaN too
    out = int32_t(v);
    return true;
}

// A coordinate from minimum to INT32_MAX: an int (or __index__: numpy integers) as to_int takes
// it, or a real number (float, numpy floats, numbers.Real) through truncate_coordinate. NaN,
// infinities and values past 32 bits are a ValueError; non-numbers a TypeError.
int32_t to_coordinate(const Arg &arg, PyObject *value, const char *what,
                      int64_t minimum = INT32_MIN);

// dest: a pair (x, y) (a pygame Vector2), or a sequence of 4 of which x and y are read (a
// pygame Rect or FRect), of coordinates.
void to_position(const Arg &arg, PyObject *value, int32_t &x, int32_t &y);

// A rectangle (x, y, w, h) or ((x, y), (w, h)) of coordinates (a pygame Rect or FRect), w and h
// not negative.
blend::Rect to_rect(const Arg &arg, PyObject *value);

// None (-1) or an int 0 to 255.
int to_alpha(const Arg &arg, PyObject *value);

// threads=: an int from 1 up (not a bool), or the str 'auto' (0).
unsigned to_threads(const Arg &arg, PyObject *value);

// A bool (or None, False).
bool to_flag(const Arg &arg, PyObject *value);

// "'add', 'add_alpha', ...": the names of the modes (point modes only, if `point`).
std::string mode_list(bool point);

// A Mode member or its name as a str: the rule. points() takes only point modes.
blend::Rule to_mode(const Arg &arg, PyObject *value, bool point);

// "'min', 'max', 'multiply_255', ...": the modes that over=True takes.
std::string over_mode_list();

// over= (a bool) on the rule of mode=: with True, the mode's form composited by the source's
// alpha (blend::over_form), which only the W3C modes have; ValueError for another.
blend::Rule to_over(const Arg &arg, PyObject *value, blend::Rule rule);

// A rectangle as the tuple (x, y, w, h) that blit() returns (new reference; null with an
// exception set). With the GIL, the tuple made last is given again for the same rectangle: a
// blit repeated at one place is the common case, and a tuple cannot change.
PyObject *rect_tuple(const blend::Rect &rect);

// The interned str of a mode's name: the default of mode=, and the object that a name written
// in Python source is, which to_mode recognises by its address.
PyObject *mode_str(blend::Rule rule);

// The interned "auto" of threads=.
PyObject *auto_name();

// Makes the names above (function statics whose making calls the interpreter); called by the
// module's init, so that no two threads ever make them at once: a thread waiting on a static's
// guard would stall a stop-the-world pause of a free-threaded interpreter.
void make_names();

}  // namespace frontdoor

#endif
