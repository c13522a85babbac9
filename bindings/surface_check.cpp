// The blend modules' side of the companion's capsule _sdlsurface._lost_memory.
#include "bindings/surface_check.h"

#include <Python.h>

#include "bindings/shared_state.h"
#include "sdlsurface/lost_memory.h"

namespace {

// The companion's capsule `attr` of that name, or null (nothing raised) while the companion
// is not loaded.
void *companion_capsule(const char *attr, const char *name) {
    PyObject *module_name = PyUnicode_FromString(SDLSURFACE_MODULE);
    PyObject *module = module_name ? PyImport_GetModule(module_name) : nullptr;
    Py_XDECREF(module_name);
    PyObject *capsule = module ? PyObject_GetAttrString(module, attr) : nullptr;
    Py_XDECREF(module);
    void *pointer = capsule ? PyCapsule_GetPointer(capsule, name) : nullptr;
    Py_XDECREF(capsule);
    PyErr_Clear();
    return pointer;
}

}  // namespace

const sdlsurface::RecordRefs *companion_record_refs() {
    // Found once: the companion's library stays loaded for the life of the process.
    static bindings::Shared<const sdlsurface::RecordRefs *> found;
    const sdlsurface::RecordRefs *refs = found.get();
    if (!refs) {
        refs = static_cast<const sdlsurface::RecordRefs *>(
            companion_capsule(SDLSURFACE_RECORD_REFS_ATTR, SDLSURFACE_RECORD_REFS_CAPSULE));
        if (refs) found.set(refs);
    }
    return refs;
}

const char *companion_lost_memory(SDL_Surface *s) {
    // Found once: the companion's library stays loaded for the life of the process.
    static bindings::Shared<sdlsurface::LostMemory> found;
    sdlsurface::LostMemory answer = found.get();
    if (!answer) {
        void *pointer =
            companion_capsule(SDLSURFACE_LOST_MEMORY_ATTR, SDLSURFACE_LOST_MEMORY_CAPSULE);
        if (!pointer) return nullptr;
        answer = reinterpret_cast<sdlsurface::LostMemory>(pointer);
        found.set(answer);
    }
    return answer(s);
}
