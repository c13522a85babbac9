// How the blend modules' wrappers take their arguments: positionally, through a vector call
// where the caller's arguments stay in place, with a wrong count reported in the interpreter's
// own words.
#ifndef BLEND_MODULES_VECTOR_CALL_H
#define BLEND_MODULES_VECTOR_CALL_H

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

namespace bindings {

// The arguments of a vector call (no tuple made), handed to a wrapper in place of its argument
// tuple: the PyObject head, never a tuple's, tells the two apart.
struct ArgumentVector {
    PyObject head;
    PyObject *const *items;
    Py_ssize_t count;
};

// parse_positional for any count but `max`: the interpreter's message. Returns 0.
Py_ssize_t refuse_count(PyObject *args, const char *name, Py_ssize_t max);

// Stands in for SWIG_Python_UnpackTuple(args, name, min, max, objs), with which every wrapper
// starts, since SWIG's own unpacking words a wrong count its own way. args is the argument
// tuple or the vector of a call through use_vectorcall's vector call. An exact count takes the
// arguments as PyArg_ParseTuple would; any other count is parsed, as a tuple, with
// "O...O:name" so that the interpreter reports it, e.g.
// "rectmix_add() takes exactly 4 arguments (3 given)". Returns max + 1, or 0 with an
// exception set. Inline: in each wrapper, max is a constant and the copy a few moves.
inline Py_ssize_t parse_positional(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max,
                                   PyObject **objs) {
    (void)min;
    const bool tuple_given = PyTuple_Check(args);
    const ArgumentVector *vector = reinterpret_cast<const ArgumentVector *>(args);
    const Py_ssize_t count = tuple_given ? PyTuple_GET_SIZE(args) : vector->count;
    if (count != max) return refuse_count(args, name, max);
    for (Py_ssize_t i = 0; i < max; ++i)
        objs[i] = tuple_given ? PyTuple_GET_ITEM(args, i) : vector->items[i];
    return max + 1;
}

// Gives each function of the module made from `methods` (all of them METH_VARARGS wrappers
// that start with parse_positional) a vector call: the wrapper reads the arguments where the
// caller left them, and no tuple is made. The functions stay METH_VARARGS (their messages, and
// calls through tp_call, are the interpreter's); a call with keywords takes the tp_call road,
// which refuses it in the interpreter's words.
void use_vectorcall(PyObject *module, PyMethodDef *methods);

}  // namespace bindings

#endif
