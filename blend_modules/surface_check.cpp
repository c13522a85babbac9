// The blend modules' side of the companion's capsules _sdlsurface._lost_memory and
// _sdlsurface._record_refs.
#include "blend_modules/surface_check.h"

#include <Python.h>

#include "pyshared/shared_state.h"
#include "sdlsurface/lost_memory.h"

namespace {

// The capsules' pointers, taken once (at import, or at the first use after the companion has
// loaded) and never replaced: the companion's library stays loaded for the life of the
// process.
bindings::Shared<const sdlsurface::RecordRefs *> record_refs;
bindings::Shared<sdlsurface::LostMemory> lost_memory_answer;

// The pointer of the capsule that the companion registered under `name` in the interpreter's
// own dictionary (sdlsurface/lost_memory.h), or null, nothing raised, before it has. The entry
// is never replaced or removed, so the borrowed reference stays good.
void *registered(const char *name) {
    PyObject *dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject *capsule = dict ? PyDict_GetItemString(dict, name) : nullptr;
    void *pointer = capsule ? PyCapsule_GetPointer(capsule, name) : nullptr;
    if (!pointer) PyErr_Clear();
    return pointer;
}

// Takes both capsules' pointers if the companion has registered them.
bool take_registered() {
    void *refs = registered(SDLSURFACE_RECORD_REFS_CAPSULE);
    void *answer = registered(SDLSURFACE_LOST_MEMORY_CAPSULE);
    if (!refs || !answer) return false;
    record_refs.set(static_cast<const sdlsurface::RecordRefs *>(refs));
    lost_memory_answer.set(reinterpret_cast<sdlsurface::LostMemory>(answer));
    return true;
}

bool companion_in_sys_modules() {
    PyObject *name = PyUnicode_FromString(SDLSURFACE_MODULE);
    PyObject *module = name ? PyImport_GetModule(name) : nullptr;
    Py_XDECREF(name);
    PyErr_Clear();
    const bool loaded = module && module != Py_None;  // None: its import is blocked
    Py_XDECREF(module);
    return loaded;
}

// Raises, for the ImportError set, one that says what `module` needed, the first its cause.
void import_error_from_cause(const char *module) {
    PyObject *type, *cause, *trace;
    PyErr_Fetch(&type, &cause, &trace);
    PyErr_NormalizeException(&type, &cause, &trace);
    if (trace) PyException_SetTraceback(cause, trace);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    PyErr_Format(PyExc_ImportError, "%s needs its companion module %s: %S", module,
                 SDLSURFACE_MODULE, cause);
    PyObject *value;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    PyException_SetCause(value, cause);  // takes cause's reference
    PyErr_Restore(type, value, trace);
}

}  // namespace

int take_companion_capsules(const char *module, bool load) {
    if (load) {
        PyObject *companion = PyImport_ImportModule(SDLSURFACE_MODULE);
        if (!companion) {
            if (PyErr_ExceptionMatches(PyExc_ImportError)) import_error_from_cause(module);
            return -1;
        }
        Py_DECREF(companion);
    }
    if (take_registered()) return 0;
    // Not loaded yet: nothing of it can reach a call before it is, and it registers then.
    if (!load && !companion_in_sys_modules()) return 0;
    PyErr_Format(PyExc_ImportError,
                 "%s needs its companion module %s, and the module of that name is not it: it "
                 "registered no capsule %s",
                 module, SDLSURFACE_MODULE, SDLSURFACE_RECORD_REFS_CAPSULE);
    return -1;
}

const sdlsurface::RecordRefs *companion_record_refs() {
    const sdlsurface::RecordRefs *refs = record_refs.get();
    if (!refs && take_registered()) refs = record_refs.get();
    return refs;
}

const char *companion_lost_memory(SDL_Surface *s) {
    sdlsurface::LostMemory answer = lost_memory_answer.get();
    if (!answer && take_registered()) answer = lost_memory_answer.get();
    return answer ? answer(s) : nullptr;
}
