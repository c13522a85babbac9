// The pool behind run(): one job slot owned by the pool, one word that admits workers to the job
// and counts those inside it, and workers that sleep on a futex between jobs.
#include "parallel/thread_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <thread>

#include "parallel/futex.h"

namespace parallel {

unsigned usable_cpus() noexcept {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    // A kernel built for more CPUs than a cpu_set_t holds refuses it: ask with larger masks.
    for (size_t cpus = 2 * CPU_SETSIZE; errno == EINVAL && cpus <= (size_t(1) << 20); cpus *= 2) {
        cpu_set_t *mask = CPU_ALLOC(cpus);
        if (mask == nullptr) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        const int count = sched_getaffinity(0, size, mask) == 0 ? CPU_COUNT_S(size, mask) : 0;
        const int error = errno;
        CPU_FREE(mask);
        if (count > 0) return unsigned(count);
        errno = error;
    }
    return 1;
#elif defined(_WIN32)
    // The process's affinity mask (start /affinity, job objects). A process whose threads span
    // several processor groups (more than 64 CPUs) has none: then the machine's CPUs.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return std::max(1u, std::thread::hardware_concurrency());
#else
    // Elsewhere the CPUs of the machine, which no affinity mask narrows.
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

namespace {

// The job word: slots still open to workers in the high 16 bits, workers inside the job in the
// low 15, and bit 15 set while the caller sleeps until they have left.
constexpr uint32_t kInside = 1, kInsideMask = 0x7fff, kCallerAsleep = 0x8000, kSlot = 1u << 16;
constexpr size_t kMaxThreads = 1024;
// The tasks are cut into this many parts at most, one per thread taking part (see Part).
constexpr unsigned kMaxParts = 64;

// How long a caller whose own tasks are done spins for the workers still finishing theirs
// before it sleeps: about one task, shorter than a wake-up.
constexpr auto kCallerSpin = std::chrono::microseconds(100);
// How long an idle worker watches for the next call before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(50);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#elif defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(_M_ARM64)
    __yield();
#endif
}

using Task = function_ref<void(size_t)>;

// Consecutive tasks, claimed from the front one at a time. A call's tasks are cut into one part
// per thread; thread k (the caller 0, worker k its k-th) starts on part k and then takes what
// is left of the others. Worker k thus blends the same rows in every call of the same size and
// thread count, rows still in its own core's cache when the last call left them there, and a
// thread slow to come loses its part to the others.
struct alignas(64) Part {
    std::atomic<size_t> next{0};
    size_t end = 0;
};

class Pool {
public:
    static Pool *get() noexcept;

    // Runs the job on the caller and the workers; 0 (and nothing run) when the pool is busy.
    unsigned try_run(size_t tasks, unsigned threads, Task task);

private:
#if !defined(_WIN32)
    static void forget_threads() noexcept;
#endif
    void start_workers(unsigned count) noexcept;
    void worker_main(unsigned id) noexcept;
    void help(unsigned id) noexcept;
    void work(Task task, unsigned id) noexcept;
    unsigned close(unsigned helpers) noexcept;
    void wake(int count) noexcept;

    // Held by the caller whose job is in the slot; everything up to next_ is that caller's.
    alignas(64) std::atomic<bool> busy_{false};
    unsigned workers_ = 0;               // started, all alive (they never exit)
    unsigned worker_cap_ = kMaxThreads;  // lowered when the system refuses a thread
    const Task *task_ = nullptr;         // the caller's, on its stack: only for workers inside
    unsigned parts_ = 0;                 // of part_
    std::exception_ptr error_;           // the first a task threw
    std::atomic<bool> failed_{false};

    Part part_[kMaxParts];
    alignas(64) std::atomic<uint32_t> word_{0};
    alignas(64) std::atomic<uint32_t> wake_seq_{0};  // bumped per job; idle workers sleep on it
    std::atomic<uint32_t> sleepers_{0};              // workers in or about to enter that sleep
};

std::atomic<Pool *> the_pool{nullptr};

Pool *Pool::get() noexcept {
    Pool *pool = the_pool.load(std::memory_order_acquire);
    if (pool != nullptr) return pool;
#if !defined(_WIN32)  // Windows has no fork()
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true)) pthread_atfork(nullptr, nullptr, &Pool::forget_threads);
#endif
    // Never deleted: process exit neither joins the workers nor frees what they use.
    Pool *fresh = new (std::nothrow) Pool;
    if (fresh == nullptr) return nullptr;
    if (the_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return pool;
}

#if !defined(_WIN32)
// In the child after fork(): only the forking thread exists. The parent's workers, and any job
// that was running there, are gone; the next call starts new workers.
void Pool::forget_threads() noexcept {
    futex_after_fork();
    Pool *pool = the_pool.load(std::memory_order_relaxed);
    if (pool == nullptr) return;
    pool->workers_ = 0;
    pool->word_.store(0, std::memory_order_relaxed);
    pool->busy_.store(false, std::memory_order_relaxed);
}
#endif

unsigned Pool::try_run(size_t tasks, unsigned threads, Task task) {
    if (busy_.exchange(true, std::memory_order_acquire)) return 0;
    const unsigned helpers = threads - 1;
    task_ = &task;
    error_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    parts_ = std::min(threads, kMaxParts);
    for (unsigned k = 0; k < parts_; ++k) {
        part_[k].next.store(tasks * k / parts_, std::memory_order_relaxed);
        part_[k].end = tasks * (k + 1) / parts_;
    }
    word_.store(helpers * kSlot, std::memory_order_release);  // open: workers may join now

    // Each sleeper woken costs the waker about 5 us (on a virtual machine), so the caller wakes
    // one, and each worker that wakes wakes two more while places are left: a tree of wake-ups
    // paid for by the workers.
    wake_seq_.fetch_add(1, std::memory_order_seq_cst);
    if (workers_ > 0) wake(1);
    if (workers_ < helpers) start_workers(helpers - workers_);

    work(task, 0);
    const unsigned joined = close(helpers);
    std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    task_ = nullptr;
    busy_.store(false, std::memory_order_release);
    if (error) std::rethrow_exception(error);
    return 1 + joined;
}

// Claims and runs tasks, its own part first, until none is left (or one has thrown).
void Pool::work(Task task, unsigned id) noexcept {
    try {
        for (unsigned k = 0; k < parts_; ++k) {
            Part &part = part_[(id + k) % parts_];
            // A part seen used up is passed by a read, which every thread may share, not by
            // an increment, which takes its line from the thread still working there.
            while (part.next.load(std::memory_order_relaxed) < part.end) {
                const size_t i = part.next.fetch_add(1, std::memory_order_relaxed);
                if (i >= part.end) break;
                task(i);
            }
        }
    } catch (...) {
        if (!failed_.exchange(true, std::memory_order_relaxed)) error_ = std::current_exception();
        for (unsigned k = 0; k < parts_; ++k)
            part_[k].next.store(part_[k].end, std::memory_order_relaxed);
    }
}

// Shuts the job to workers not yet inside and waits for those inside to leave; returns how many
// joined. They are finishing tasks they have claimed, so the wait is at most about one task.
unsigned Pool::close(unsigned helpers) noexcept {
    uint32_t word = word_.fetch_and(kInsideMask, std::memory_order_acq_rel);
    const unsigned joined = helpers - word / kSlot;
    const auto until = std::chrono::steady_clock::now() + kCallerSpin;
    for (unsigned spin = 1; (word & kInsideMask) != 0; ++spin) {
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) break;
        cpu_relax();
        word = word_.load(std::memory_order_acquire);
    }
    while ((word & kInsideMask) != 0) {
        if (word_.compare_exchange_weak(word, word | kCallerAsleep, std::memory_order_acquire))
            futex_wait(word_, word | kCallerAsleep);
        word = word_.load(std::memory_order_acquire);
    }
    return joined;
}

void Pool::help(unsigned id) noexcept {
    uint32_t word = word_.load(std::memory_order_relaxed);
    if (word < kSlot) return;  // no job, or no room left in it
    // Wake the next two before joining: the caller never waits for a wake-up to finish.
    if (word / kSlot > 1) wake(int(std::min(word / kSlot - 1, 2u)));
    do {
        if (word < kSlot) return;
    } while (!word_.compare_exchange_weak(word, word - kSlot + kInside, std::memory_order_acquire,
                                          std::memory_order_relaxed));
    work(*task_, id);
    // The last one out wakes the caller if it sleeps. Nothing of the job is touched after this.
    const uint32_t before = word_.fetch_sub(kInside, std::memory_order_release);
    if ((before & kInsideMask) == kInside && (before & kCallerAsleep) != 0) futex_wake(word_, 1);
}

// Wakes up to `count` sleeping workers, with no system call when none sleeps: workers that are
// still watching for the next call (kWorkerSpin) see it by themselves, and a wake each of them
// passed on would cost the call a system call (about 0.5 us on a virtual machine, ~8 us in all
// at 15 threads). A worker counts itself in sleepers_ before the futex reads wake_seq_, and the
// waker bumps wake_seq_ before it reads sleepers_ (both sequentially consistent): either the
// waker sees the sleeper, or the sleeper's futex sees the new wake_seq_ and returns at once.
void Pool::wake(int count) noexcept {
    if (sleepers_.load(std::memory_order_seq_cst) != 0) futex_wake(wake_seq_, count);
}

void Pool::worker_main(unsigned id) noexcept {
    for (;;) {
        const uint32_t seen = wake_seq_.load(std::memory_order_acquire);
        help(id);
        // Calls often come in runs (several blits a frame): watch for the next one a little
        // while before sleeping, which would cost it a wake-up.
        const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
        for (unsigned spin = 1; wake_seq_.load(std::memory_order_relaxed) == seen; ++spin) {
            if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) {
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                std::atomic_thread_fence(std::memory_order_seq_cst);
                futex_wait(wake_seq_, seen);  // returns at once if a job came since `seen`
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                break;
            }
            cpu_relax();
        }
    }
}

void Pool::start_workers(unsigned count) noexcept {
    // Workers take no signals: they go to the threads the program itself runs.
#if !defined(_WIN32)
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
#endif
    for (; count > 0 && workers_ < worker_cap_; --count) {
        try {
            std::thread worker([this, id = workers_ + 1] { worker_main(id); });
#if defined(__linux__)
            // Named here, not by the worker itself: a job may end before the worker runs, and
            // whoever looks at the process's threads then should find it by its name already.
            pthread_setname_np(worker.native_handle(), "blendmix-pool");
#endif
            worker.detach();
            ++workers_;
        } catch (...) {
            worker_cap_ = workers_;  // the system refuses more threads: make do with these
        }
    }
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
}

}  // namespace

unsigned run(size_t tasks, unsigned threads, function_ref<void(size_t)> task) {
    if (tasks == 0) return 0;
    const size_t use = std::min({tasks, size_t(threads), size_t(usable_cpus()), kMaxThreads});
    if (use > 1) {
        if (Pool *pool = Pool::get()) {
            if (const unsigned took_part = pool->try_run(tasks, unsigned(use), task))
                return took_part;
        }
    }
    for (size_t i = 0; i < tasks; ++i) task(i);
    return 1;
}

unsigned run_ranges(size_t count, size_t grain, unsigned threads,
                    function_ref<void(size_t, size_t)> body) {
    if (grain == 0) grain = 1;
    const size_t ranges = count / grain + (count % grain != 0);
    return run(ranges, threads, [&](size_t range) {
        const size_t begin = range * grain;
        body(begin, begin + std::min(grain, count - begin));
    });
}

}  // namespace parallel
