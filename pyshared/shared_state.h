// Process-wide state of the modules that threads share: plain variables where the GIL orders
// every thread that touches them, atomics and locks on a free-threaded interpreter
// (Py_GIL_DISABLED), where nothing does. The GIL builds compile to what they had before.
#ifndef PYSHARED_SHARED_STATE_H
#define PYSHARED_SHARED_STATE_H

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

#ifdef Py_GIL_DISABLED
#include <atomic>
#endif

namespace bindings {

// A value filled once on first use (a type, a capsule's pointer, an interned name) and read
// by every call after. Filling runs outside any lock, since it may run Python code (a thread
// that waits on a C++ lock, attached, would stall the interpreter's stop-the-world
// collections): two threads may both make the value, and the first one stored is kept.
template <class T>
class Shared {
public:
    constexpr Shared() = default;
    constexpr explicit Shared(T v) : value_(v) {}

#ifdef Py_GIL_DISABLED
    T get() const { return value_.load(std::memory_order_acquire); }
    void set(T v) { value_.store(v, std::memory_order_release); }
    // Stores v if the value is still `empty`; returns the value kept, v or the one before.
    T set_once(T v, T empty = T()) {
        T seen = empty;
        return value_.compare_exchange_strong(seen, v, std::memory_order_acq_rel) ? v : seen;
    }

private:
    std::atomic<T> value_{};
#else
    T get() const { return value_; }
    void set(T v) { value_ = v; }
    T set_once(T v, T empty = T()) {
        if (value_ == empty) value_ = v;
        return value_;
    }

private:
    T value_{};
#endif
};

// Keeps `made` (a new reference, or null) in `slot` unless another thread kept one first,
// whose reference is then released. Returns what the slot holds (borrowed: kept for good).
inline PyObject *keep_once(Shared<PyObject *> &slot, PyObject *made) {
    if (!made) return slot.get();
    PyObject *kept = slot.set_once(made);
    if (kept != made) Py_DECREF(made);
    return kept;
}

// An interned name, made at its first use and kept for good; null if it could not be made
// (the exception cleared).
inline PyObject *interned(Shared<PyObject *> &slot, const char *text) {
    if (PyObject *name = slot.get()) return name;
    PyObject *made = PyUnicode_InternFromString(text);
    if (!made) PyErr_Clear();
    return keep_once(slot, made);
}

// A lock for a first use that runs Python code (a check, an import) and must run once: a
// PyMutex, which lets the interpreter stop the world while a thread waits on it. Nothing on
// the GIL builds, where the GIL is that lock.
class OnceLock {
public:
#ifdef Py_GIL_DISABLED
    void lock() { PyMutex_Lock(&mutex_); }
    void unlock() { PyMutex_Unlock(&mutex_); }

private:
    PyMutex mutex_ = {0};
#else
    void lock() {}
    void unlock() {}
#endif
};

class Locked {
public:
    explicit Locked(OnceLock &lock) : lock_(lock) { lock_.lock(); }
    ~Locked() { lock_.unlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    OnceLock &lock_;
};

}  // namespace bindings

#endif
