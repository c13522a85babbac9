// The GIL policy of the front door's calls.
#include "gil_policy.h"

#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace nb = nanobind;

namespace frontdoor {

namespace {

// Uncontended, releasing and taking back the GIL costs about what blending 1-2 KiB does; but
// with other threads waiting for it, each release wakes a sleeping one, and the lock sits idle
// while it comes up (tens of microseconds on a virtual machine). Below about 20-30 us of
// blending the threads then queue for the lock and lose to one thread doing all their calls.
// bench/gil_bench.py, AMD EPYC VM, 15 CPUs, Python 3.11, switch interval 5 ms (throughput of
// N threads each on its own pair / one thread doing all the calls, GIL released always):
//   384x384 (576 KiB, 18 us): 4 threads 1.7, 8 threads 0.66 (kept: 1.1-1.2)
//   512x512 (1 MiB, 35 us):   4 threads 3.1, 8 threads 2.2  (kept: 1.0-1.8)
//   128x128 (64 KiB):         4 threads 0.3, 8 threads 0.12
// Under taskset -c 0,1 releasing already wins from 256x256 (256 KiB), so 1 MiB leaves a
// factor of 4 of margin on 2 cores.
std::atomic<int64_t> threshold{int64_t(1) << 20};

// An atexit function: the interpreter runs it before it stops daemon threads. The GIL is let
// go only while some call is in flight: at exit nothing else should run.
void wait_for_unlocked_calls() {
#ifdef Py_GIL_DISABLED
    detail::exiting.store(true);
    if (detail::unlocked_calls.load() == 0) return;
#else
    detail::exiting = true;
    if (detail::unlocked_calls.load(std::memory_order_acquire) == 0) return;
#endif
    nb::gil_scoped_release release;
    while (detail::unlocked_calls.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

#if !defined(_WIN32)
// In a child after fork() only the forking thread is left: no call is in flight there.
void forget_unlocked_calls() { detail::unlocked_calls.store(0, std::memory_order_relaxed); }
#endif

}  // namespace

namespace detail {
// Calls blending without the GIL at this moment, and whether the interpreter has begun to
// exit. With a GIL, both change only with the GIL held; without one, see unlocked(). A thread that takes the GIL back after the
// interpreter began finalizing is ended there (pthread_exit), and that unwinding through the
// destructor that takes the GIL back aborts the process: so at exit, before daemon threads are
// stopped, the calls in flight are waited for, and later calls keep the GIL.
std::atomic<int> unlocked_calls{0};
#ifdef Py_GIL_DISABLED
std::atomic<bool> exiting{false};
#else
bool exiting = false;
#endif
}  // namespace detail

int64_t unlocked_bytes() { return threshold.load(std::memory_order_relaxed); }

int64_t set_unlocked_bytes(int64_t bytes) {
    return threshold.exchange(bytes, std::memory_order_relaxed);
}

void install_gil_policy(nb::module_ &m) {
    nb::module_::import_("atexit").attr("register")(nb::cpp_function(&wait_for_unlocked_calls));
#if !defined(_WIN32)
    pthread_atfork(nullptr, nullptr, &forget_unlocked_calls);
#endif
    // For bench/: the threshold measured against contended threads.
    m.def("_set_unlocked_bytes", &set_unlocked_bytes, nb::arg("bytes"));
}

}  // namespace frontdoor
