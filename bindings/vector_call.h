// How the blend modules' wrappers take their arguments: positionally, through a vector call
// where the caller's arguments stay in place, with a wrong count reported in the interpreter's
// own words.
#ifndef BINDINGS_VECTOR_CALL_H
#define BINDINGS_VECTOR_CALL_H

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

namespace bindings {

// Stands in for SWIG_Python_UnpackTuple(args, name, min, max, objs), with which every wrapper
// starts, since SWIG's own unpacking words a wrong count its own way. args is the argument
// tuple or the vector of a call through use_vectorcall's vector call. An exact count takes the
// arguments as PyArg_ParseTuple would; any other count is parsed, as a tuple, with
// "O...O:name" so that the interpreter reports it, e.g.
// "rectmix_add() takes exactly 4 arguments (3 given)". Returns max + 1, or 0 with an
// exception set.
Py_ssize_t parse_positional(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max,
                            PyObject **objs);

// Gives each function of the module made from `methods` (all of them METH_VARARGS wrappers
// that start with parse_positional) a vector call: the wrapper reads the arguments where the
// caller left them, and no tuple is made. The functions stay METH_VARARGS (their messages, and
// calls through tp_call, are the interpreter's); a call with keywords takes the tp_call road,
// which refuses it in the interpreter's words.
void use_vectorcall(PyObject *module, PyMethodDef *methods);

}  // namespace bindings

#endif
