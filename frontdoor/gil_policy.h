// When a call of the front door blends without the GIL, and the interpreter's exit waiting for
// the calls still doing so.
#ifndef FRONTDOOR_GIL_POLICY_H
#define FRONTDOOR_GIL_POLICY_H

#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>

namespace frontdoor {

// Below this many bytes blended (a point counting as kPointBytes), the GIL is kept: see
// gil_policy.cpp for the measurement behind it.
int64_t unlocked_bytes();
// A point costs one thread 3-4 ns with the pixel rules in a register (bench/points_floor.cpp;
// more when dst is out of cache), a byte of blit 0.035-0.042 ns near the threshold: 80-110
// bytes. 96, so that the calls that let the GIL go blend about as long (37 us) as a 512x512
// blit, the size from which bench/gil_bench.py measured the release never to lose.
constexpr int64_t kPointBytes = 96;

// Sets the threshold and returns the one before (for bench/ only: it is process-wide).
int64_t set_unlocked_bytes(int64_t bytes);

namespace detail {
extern std::atomic<int> unlocked_calls;
#ifdef Py_GIL_DISABLED
extern std::atomic<bool> exiting;
#else
extern bool exiting;
#endif
}  // namespace detail

// Runs f without the GIL (on a free-threaded interpreter: with the thread detached, so that a
// stop-the-world pause need not wait for the blend) when the call blends at least
// unlocked_bytes() and held() says that every piece of memory it touches stays valid without
// the GIL; else with it.
template <class H, class F>
auto unlocked(double bytes, H held, F f) {
#ifdef Py_GIL_DISABLED
    if (bytes < double(unlocked_bytes()) || !held()) return f();
    // The exit handler may run in another thread at any moment: the call counts itself in
    // before it looks at `exiting`, the handler sets `exiting` before it counts the calls
    // (both sequentially consistent), so one of the two always sees the other.
    detail::unlocked_calls.fetch_add(1);
    if (detail::exiting.load()) {
        detail::unlocked_calls.fetch_sub(1, std::memory_order_release);
        return f();
    }
#else
    if (bytes < double(unlocked_bytes()) || detail::exiting || !held()) return f();
    detail::unlocked_calls.fetch_add(1, std::memory_order_relaxed);
#endif
    struct InFlight {  // undone last: after the GIL is back
        ~InFlight() { detail::unlocked_calls.fetch_sub(1, std::memory_order_release); }
    } in_flight;
    nanobind::gil_scoped_release release;
    return f();
}

// Registers the exit handler and the fork handler; called once, from the module's init.
void install_gil_policy(nanobind::module_ &m);

}  // namespace frontdoor

#endif
