// Pointer conversion for the SWIG modules: what the SWIG runtime's SWIG_ConvertPtr accepts,
// found in a way that no Python object can crash or hang. The runtime's own search takes any
// object whose type is named "SwigPyObject" for a pointer object (a class made in Python can be
// so named), follows `this` by recursion without end (a `this` that is itself, a cycle, a
// __getattr__ that makes a new object each time), uses an attribute's value after dropping its
// reference to it, and walks a pointer chain that `append` can close into a circle. A pointer
// object whose address is null is a record that was destroyed: it is refused. The search is in
// pointer_conversion.h (it reads the runtime's SwigPyObject, so it is compiled in each wrapper,
// after the runtime) over python_objects.h; both SWIG sides include this file.

%begin %{
#include "pyshared/python_objects.h"
#define PyType_FromSpec bindings::named_runtime_type
%}

%header %{
#include "pyshared/pointer_conversion.h"
%}
