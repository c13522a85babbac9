// The blend modules' side of the companion's capsule _sdlsurface._lost_memory.
#include "bindings/surface_check.h"

#include <Python.h>

#include "bindings/shared_state.h"
#include "sdlsurface/lost_memory.h"

const char *companion_lost_memory(SDL_Surface *s) {
    // Found once: the companion's library stays loaded for the life of the process.
    static bindings::Shared<sdlsurface::LostMemory> found;
    sdlsurface::LostMemory answer = found.get();
    if (!answer) {
        PyObject *name = PyUnicode_FromString(SDLSURFACE_MODULE);
        PyObject *module = name ? PyImport_GetModule(name) : nullptr;
        Py_XDECREF(name);
        PyObject *capsule =
            module ? PyObject_GetAttrString(module, SDLSURFACE_LOST_MEMORY_ATTR) : nullptr;
        Py_XDECREF(module);
        void *pointer =
            capsule ? PyCapsule_GetPointer(capsule, SDLSURFACE_LOST_MEMORY_CAPSULE) : nullptr;
        Py_XDECREF(capsule);
        PyErr_Clear();
        if (!pointer) return nullptr;
        answer = reinterpret_cast<sdlsurface::LostMemory>(pointer);
        found.set(answer);
    }
    return answer(s);
}
