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
extern bool exiting;
}  // namespace detail

// Runs f without the GIL when the call blends at least unlocked_bytes() and held() says that
// every piece of memory it touches stays valid without the GIL; else with it.
template <class H, class F>
auto unlocked(double bytes, H held, F f) {
    if (bytes < double(unlocked_bytes()) || detail::exiting || !held()) return f();
    struct InFlight {  // made first, undone last: after the GIL is back
        InFlight() { detail::unlocked_calls.fetch_add(1, std::memory_order_relaxed); }
        ~InFlight() { detail::unlocked_calls.fetch_sub(1, std::memory_order_release); }
    } in_flight;
    nanobind::gil_scoped_release release;
    return f();
}

// Registers the exit handler and the fork handler; called once, from the module's init.
void install_gil_policy(nanobind::module_ &m);

}  // namespace frontdoor

#endif
