// The arguments of a METH_FASTCALL | METH_KEYWORDS call, bound to a function's parameters: the
// positional ones in place, keywords matched by their interned names (a pointer compare for
// names written in Python source), without the tuple and dict of the interpreter's own road.
#ifndef FRONTDOOR_CALL_ARGUMENTS_H
#define FRONTDOOR_CALL_ARGUMENTS_H

#include <Python.h>

namespace frontdoor {

struct Parameters {
    const char *function;  // "blit"
    const char *usage;     // the signature, for messages: "blit(dst, src, dest=(0, 0), ...)"
    int count;             // the parameters, `names` and `interned` of as many
    int positional;        // the first `positional` may come by position
    int required;          // the first `required` must come
    const char *const *names;
    PyObject **interned;  // `count` slots, filled with the interned names by intern_names
};

// Fills p.interned; called by the module's init, before any thread can call (false with an
// exception set).
bool intern_names(const Parameters &p);

// Fills out[0..count) with the arguments given (borrowed; null for one not given). Returns
// false with TypeError set, "blit(): incompatible function arguments: ...", for too many
// positional arguments, an unknown or repeated keyword, or a missing required argument.
bool bind_arguments(const Parameters &p, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                    PyObject **out);

}  // namespace frontdoor

#endif
