// The arguments of a METH_FASTCALL | METH_KEYWORDS call, bound to a function's parameters: the
// positional ones in place, keywords matched by their interned names (a pointer compare for
// names written in Python source), without the tuple and dict of the interpreter's own road.
#ifndef FRONTDOOR_CALL_ARGUMENTS_H
#define FRONTDOOR_CALL_ARGUMENTS_H

#include <Python.h>

#include <cstdint>

namespace frontdoor {

// The interned names by their addresses: slot (address >> shift) & (kSlots - 1) holds the
// name that lands there and its parameter, a shift chosen by intern_names() so that no two
// names share a slot. A keyword is then one load and compare away from its parameter.
struct KeywordSlots {
    static constexpr int kSlots = 32;
    PyObject *name[kSlots] = {};
    signed char parameter[kSlots] = {};
    int shift = -1;  // -1: no shift separates the names; every keyword is searched for
};

struct Parameters {
    const char *function;  // "blit"
    const char *usage;     // the signature, for messages: "blit(dst, src, dest=(0, 0), ...)"
    int count;             // the parameters, `names` and `interned` of as many
    int positional;        // the first `positional` may come by position
    int required;          // the first `required` must come
    const char *const *names;
    PyObject **interned;  // `count` slots, filled by intern_names()
    KeywordSlots *slots;  // filled by intern_names()
};

// Fills p.interned with the interned names; false with an exception set if that fails. Called
// once, when the module is made, before any call can come.
bool intern_names(const Parameters &p);

namespace binding {
bool too_many(const Parameters &p, Py_ssize_t nargs);
int find_by_value(const Parameters &p, PyObject *key);
bool given_twice(const Parameters &p, PyObject *key);
bool missing(const Parameters &p, int i);
}  // namespace binding

// Fills out[0..Count) with the arguments given (borrowed; null for one not given). Returns
// false with TypeError set, "blit(): incompatible function arguments: ...", for too many
// positional arguments, an unknown or repeated keyword, or a missing required argument.
// Inline, with the parameters a constant: a small call pays a few instructions a keyword.
template <int Count>
inline bool bind_arguments(const Parameters &p, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames, PyObject *(&out)[Count]) {
    if (nargs > p.positional) return binding::too_many(p, nargs);
    for (int i = 0; i < Count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    if (kwnames) {
        const KeywordSlots &slots = *p.slots;
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            int found = -1;
            if (slots.shift >= 0) {
                const size_t at = (reinterpret_cast<uintptr_t>(key) >> slots.shift) &
                                  (KeywordSlots::kSlots - 1);
                if (slots.name[at] == key) found = slots.parameter[at];
            }
            if (found < 0 && (found = binding::find_by_value(p, key)) < 0) return false;
            if (out[found]) return binding::given_twice(p, key);
            out[found] = args[nargs + k];
        }
    }
    for (int i = 0; i < p.required; ++i)
        if (!out[i]) return binding::missing(p, i);
    return true;
}

}  // namespace frontdoor

#endif
