// Sleeping on and waking a 32-bit atomic word: a Linux futex (process-private), on Windows
// WaitOnAddress (Windows 8 and later), elsewhere one mutex and condition variable shared by every
// word, which gives the same guarantees (a wake that follows a change of the word is never lost;
// a wait may return early).
#ifndef PARALLEL_FUTEX_H
#define PARALLEL_FUTEX_H

#include <atomic>
#include <cstdint>

// PARALLEL_PORTABLE_WAIT builds the portable form on Linux and Windows too, so that it is tested
// there.
#if defined(__linux__) && !defined(PARALLEL_PORTABLE_WAIT)
#define PARALLEL_FUTEX 1
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32) && !defined(PARALLEL_PORTABLE_WAIT)
#define PARALLEL_FUTEX 2
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>  // WaitOnAddress, in synchronization.lib
#else
#define PARALLEL_FUTEX 0
#include <condition_variable>
#include <mutex>
#endif

namespace parallel {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a futex is a plain 32-bit word");

#if PARALLEL_FUTEX == 1

// Sleeps while word holds `expected`. May return early (a wake meant for another waiter, a
// signal): callers check their condition again.
inline void futex_wait(std::atomic<uint32_t> &word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

// Wakes up to `count` threads sleeping on word.
inline void futex_wake(std::atomic<uint32_t> &word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

inline void futex_after_fork() noexcept {}

#elif PARALLEL_FUTEX == 2

// As the futex: sleeps while word holds `expected`, and may return early.
inline void futex_wait(std::atomic<uint32_t> &word, uint32_t expected) {
    WaitOnAddress(reinterpret_cast<uint32_t *>(&word), &expected, sizeof expected, INFINITE);
}

// Wakes up to `count` threads sleeping on word, one at a time (count is 1 or 2 here).
inline void futex_wake(std::atomic<uint32_t> &word, int count) {
    for (int i = 0; i < count; ++i) WakeByAddressSingle(reinterpret_cast<uint32_t *>(&word));
}

#else

struct FutexRoom {
    std::mutex mutex;
    std::condition_variable changed;
};

// Never destroyed: workers may still wait in it while the process exits. A plain atomic made at
// compile time, not a function's static: a child forked while another thread was making that
// static would wait on its guard for ever.
inline std::atomic<FutexRoom *> futex_room_pointer{nullptr};

inline FutexRoom &futex_room() {
    FutexRoom *room = futex_room_pointer.load(std::memory_order_acquire);
    if (room != nullptr) return *room;
    FutexRoom *fresh = new FutexRoom;
    if (futex_room_pointer.compare_exchange_strong(room, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *room;
}

// The word is read under the mutex, and a waker takes the mutex after changing it: a waiter
// either sees the change or is already waiting when the notification comes.
inline void futex_wait(std::atomic<uint32_t> &word, uint32_t expected) {
    FutexRoom &room = futex_room();
    std::unique_lock<std::mutex> lock(room.mutex);
    if (word.load(std::memory_order_acquire) == expected) room.changed.wait(lock);
}

// Wakes every waiter (more than `count` is allowed: they check their condition again).
inline void futex_wake(std::atomic<uint32_t> &, int) {
    FutexRoom &room = futex_room();
    { std::lock_guard<std::mutex> lock(room.mutex); }
    room.changed.notify_all();
}

// In the child after fork(): the parent's mutex may be held, and its condition variable
// waited on, by threads the child does not have. The child makes a fresh pair on first use
// (the old one is left as it is).
inline void futex_after_fork() noexcept {
    futex_room_pointer.store(nullptr, std::memory_order_release);
}

#endif

}  // namespace parallel

#endif
