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

// Releasing and taking back the GIL costs about as much as blending 1-2 KiB in cache, so a
// smaller call would only get slower and let no other thread do much meanwhile.
std::atomic<int64_t> threshold{16384};

// An atexit function: the interpreter runs it before it stops daemon threads. The GIL is let
// go only while some call is in flight: at exit nothing else should run.
void wait_for_unlocked_calls() {
    detail::exiting = true;
    if (detail::unlocked_calls.load(std::memory_order_acquire) == 0) return;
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
// exit. Both change only with the GIL held. A thread that takes the GIL back after the
// interpreter began finalizing is ended there (pthread_exit), and that unwinding through the
// destructor that takes the GIL back aborts the process: so at exit, before daemon threads are
// stopped, the calls in flight are waited for, and later calls keep the GIL.
std::atomic<int> unlocked_calls{0};
bool exiting = false;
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
