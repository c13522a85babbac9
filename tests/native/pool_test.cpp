// The worker pool: every task runs exactly once whatever the task and thread counts, the work
// spreads dynamically (a stalled thread's share is taken by the others), calls from many threads
// and from inside tasks finish, exceptions come back to the caller, the thread cap follows the
// CPU affinity, and a child after fork() gets a working pool and exits cleanly (not on Windows,
// which has no fork()).
#include <gtest/gtest.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/thread_pool.h"

#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef UNDER_THREAD_SANITIZER
#define UNDER_THREAD_SANITIZER 0
#endif

namespace {

using namespace std::chrono_literals;
using parallel::run;
using parallel::run_ranges;
using parallel::usable_cpus;

// What one call did: how often each task ran and which threads ran them.
struct Record {
    explicit Record(size_t tasks) : hits(new std::atomic<int>[tasks]()), ran_on(tasks) {}
    std::unique_ptr<std::atomic<int>[]> hits;
    std::vector<std::thread::id> ran_on;

    void note(size_t task) {
        hits[task].fetch_add(1, std::memory_order_relaxed);
        ran_on[task] = std::this_thread::get_id();
    }
    // "" when every task ran exactly once, else the first that did not.
    std::string check_once() const {
        for (size_t i = 0; i < ran_on.size(); ++i) {
            const int n = hits[i].load();
            if (n != 1) return "task " + std::to_string(i) + " ran " + std::to_string(n) + " times";
        }
        return "";
    }
    size_t threads_used() const {
        return std::set<std::thread::id>(ran_on.begin(), ran_on.end()).size();
    }
};

size_t thread_cap(size_t tasks, unsigned threads) {
    return std::min({tasks, size_t(std::max(threads, 1u)), size_t(usable_cpus())});
}

TEST(Pool, EveryTaskRunsExactlyOnce) {
    const size_t task_counts[] = {0, 1, 2, 3, 5, 16, 17, 100, 1000, 4097, 100000};
    const unsigned thread_counts[] = {0, 1, 2, 3, 4, 8, 15, 16, 64, usable_cpus()};
    for (size_t tasks : task_counts) {
        for (unsigned threads : thread_counts) {
            SCOPED_TRACE("tasks " + std::to_string(tasks) + ", threads " + std::to_string(threads));
            Record record(tasks);
            const unsigned took_part = run(tasks, threads, [&](size_t i) { record.note(i); });
            EXPECT_EQ(record.check_once(), "");
            EXPECT_LE(took_part, thread_cap(tasks, threads));
            EXPECT_EQ(took_part == 0, tasks == 0);
            if (tasks > 0) {
                EXPECT_LE(record.threads_used(), took_part);
            }
        }
    }
}

// A saturating byte add, the shape of the blits this pool is for: ranges of any grain cover
// every byte once, and the bytes equal the serial loop's.
TEST(Pool, RangesGiveTheSerialBytes) {
    const size_t sizes[] = {1, 4095, 500 * 500 * 4 + 3};
    const size_t grains[] = {0, 1, 7, 4096, 1 << 16, size_t(-1)};
    const unsigned thread_counts[] = {2, 4, 15};
    std::mt19937_64 rng(13);
    for (size_t size : sizes) {
        std::vector<uint8_t> src(size), start(size), want(size);
        for (size_t i = 0; i < size; ++i) src[i] = uint8_t(rng()), start[i] = uint8_t(rng());
        for (size_t i = 0; i < size; ++i) want[i] = uint8_t(std::min(start[i] + src[i], 255));
        for (size_t grain : grains) {
            for (unsigned threads : thread_counts) {
                SCOPED_TRACE("size " + std::to_string(size) + ", grain " + std::to_string(grain) +
                             ", threads " + std::to_string(threads));
                if (grain < 4096 && size > 4095) continue;  // millions of tiny tasks: slow, no news
                std::vector<uint8_t> dst = start;
                run_ranges(size, grain, threads, [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i)
                        dst[i] = uint8_t(std::min(dst[i] + src[i], 255));
                });
                EXPECT_TRUE(dst == want);
            }
        }
    }
}

// Whichever thread claims task 0 stalls in it until every other task is done: the other threads
// must take its share, or the stall ends only at the time limit.
TEST(Pool, AStalledThreadDelaysNothing) {
    if (usable_cpus() < 2) GTEST_SKIP() << "one usable CPU: the pool runs serially";
    const size_t tasks = 200;
    std::atomic<size_t> done{0};
    bool timed_out = false;
    run(tasks, 4, [&](size_t i) {
        if (i == 0) {
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (done.load() < tasks - 1 &&
                   !(timed_out = std::chrono::steady_clock::now() > limit))
                std::this_thread::sleep_for(100us);
        } else {
            std::this_thread::sleep_for(50us);
            done.fetch_add(1);
        }
    });
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(done.load(), tasks - 1);
}

// Tasks that sleep for random times: threads come and go mid-call, every task still runs once.
TEST(Pool, SleepingTasksRunOnce) {
    struct Case {
        size_t tasks;
        unsigned threads;
        int max_sleep_us;
    };
    const Case cases[] = {{64, 4, 2000}, {1000, 15, 100}, {300, 2, 500}, {2000, 8, 20}};
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        SCOPED_TRACE("tasks " + std::to_string(c.tasks) + ", threads " + std::to_string(c.threads));
        std::vector<int> sleep_us(c.tasks);
        for (int &us : sleep_us) us = std::uniform_int_distribution<int>(0, c.max_sleep_us)(rng);
        Record record(c.tasks);
        run(c.tasks, c.threads, [&](size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(sleep_us[i]));
            record.note(i);
        });
        EXPECT_EQ(record.check_once(), "");
        EXPECT_LE(record.threads_used(), thread_cap(c.tasks, c.threads));
    }
}

// Threads calling at once: each call finishes with its own tasks run once, whether it got the
// pool or ran serially because another call had it.
TEST(Pool, ConcurrentCallers) {
    const int callers = 8, calls = 200;
    std::vector<std::string> failures(callers);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng{unsigned(t)};
            for (int call = 0; call < calls && failures[size_t(t)].empty(); ++call) {
                const size_t tasks = std::uniform_int_distribution<size_t>(1, 500)(rng);
                const unsigned want = std::uniform_int_distribution<unsigned>(1, 16)(rng);
                Record record(tasks);
                run(tasks, want, [&](size_t i) {
                    if (i % 50 == 0) std::this_thread::sleep_for(20us);
                    record.note(i);
                });
                failures[size_t(t)] = record.check_once();
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (const std::string &failure : failures) EXPECT_EQ(failure, "");
}

// A task that calls run() again finds the pool busy and runs the inner call on its own thread.
TEST(Pool, CallsFromInsideTasksRunSerially) {
    const size_t outer = 64, inner = 8;
    Record record(outer * inner);
    std::atomic<unsigned> most_inner_threads{0};
    run(outer, 4, [&](size_t i) {
        const unsigned took_part = run(inner, 4, [&](size_t j) { record.note(i * inner + j); });
        unsigned seen = most_inner_threads.load();
        while (took_part > seen && !most_inner_threads.compare_exchange_weak(seen, took_part)) {
        }
    });
    EXPECT_EQ(record.check_once(), "");
    EXPECT_EQ(most_inner_threads.load(), 1u);
}

// The first exception reaches the caller, no task runs twice, and the pool works afterwards.
TEST(Pool, ExceptionsReachTheCaller) {
    const size_t tasks = 100;
    for (size_t thrower : {size_t(0), size_t(17), tasks - 1}) {
        SCOPED_TRACE("throwing task " + std::to_string(thrower));
        std::unique_ptr<std::atomic<int>[]> hits(new std::atomic<int>[tasks]());
        try {
            run(tasks, 4, [&](size_t i) {
                hits[i].fetch_add(1);
                if (i == thrower) throw std::runtime_error("task " + std::to_string(i));
                std::this_thread::sleep_for(10us);
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()), "task " + std::to_string(thrower));
        }
        for (size_t i = 0; i < tasks; ++i) EXPECT_LE(hits[i].load(), 1) << "task " << i;
        Record record(tasks);
        run(tasks, 4, [&](size_t i) { record.note(i); });
        EXPECT_EQ(record.check_once(), "");
    }
}

// The affinity mask that usable_cpus() reads: on Linux the calling thread's (which its children
// inherit), on Windows the process's.
#if defined(_WIN32)
using CpuMask = DWORD_PTR;
bool get_affinity(CpuMask &mask) {
    DWORD_PTR system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) != 0;
}
bool set_affinity(const CpuMask &mask) {
    return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
}
std::vector<int> cpus_of(const CpuMask &mask) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < int(8 * sizeof mask); ++cpu)
        if ((mask >> cpu) & 1) cpus.push_back(cpu);
    return cpus;
}
CpuMask mask_of(const std::vector<int> &cpus, size_t count) {
    CpuMask mask = 0;
    for (size_t k = 0; k < count; ++k) mask |= CpuMask(1) << cpus[k];
    return mask;
}
#else
using CpuMask = cpu_set_t;
bool get_affinity(CpuMask &mask) { return sched_getaffinity(0, sizeof mask, &mask) == 0; }
bool set_affinity(const CpuMask &mask) { return sched_setaffinity(0, sizeof mask, &mask) == 0; }
std::vector<int> cpus_of(const CpuMask &mask) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    return cpus;
}
CpuMask mask_of(const std::vector<int> &cpus, size_t count) {
    CpuMask mask;
    CPU_ZERO(&mask);
    for (size_t k = 0; k < count; ++k) CPU_SET(cpus[k], &mask);
    return mask;
}
#endif

// The affinity mask caps the threads: narrowed to one CPU a call runs serially, to two it uses
// at most two threads.
TEST(Pool, ThreadsCappedByAffinity) {
    CpuMask all;
    ASSERT_TRUE(get_affinity(all));
    const std::vector<int> cpus = cpus_of(all);
    for (size_t allowed : {size_t(1), size_t(2)}) {
        if (allowed > cpus.size()) continue;
        SCOPED_TRACE("CPUs allowed " + std::to_string(allowed));
        ASSERT_TRUE(set_affinity(mask_of(cpus, allowed)));
        EXPECT_EQ(usable_cpus(), allowed);
        Record record(400);
        const unsigned took_part = run(400, 15, [&](size_t i) {
            std::this_thread::sleep_for(20us);
            record.note(i);
        });
        ASSERT_TRUE(set_affinity(all));
        EXPECT_EQ(record.check_once(), "");
        EXPECT_LE(took_part, allowed);
        EXPECT_LE(record.threads_used(), allowed);
    }
}

#if !defined(_WIN32)
// Waits for a child up to `limit`; kills it if it is still running then. Returns its status,
// or -1 when it had to be killed.
int wait_child(pid_t child, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
    return status;
}

// In a forked child: a call that must use fresh workers (tasks slow enough that they join), then
// the child's exit, with a call still running in another of its threads when `exit_busy`.
[[noreturn]] void child_main(bool exit_busy) {
    const size_t tasks = 64;
    Record record(tasks);
    const unsigned took_part = run(tasks, 4, [&](size_t i) {
        std::this_thread::sleep_for(1ms);
        record.note(i);
    });
    if (!record.check_once().empty()) _exit(2);
    if (usable_cpus() >= 2 && took_part < 2) _exit(3);  // serial: the pool did not restart
    if (exit_busy) {
        std::atomic<bool> started{false};
        // Never joined: exit() comes while it and the workers are in the middle of a call.
        new std::thread([&started] {
            run(100000, 4, [&](size_t) {
                started.store(true);
                std::this_thread::sleep_for(1ms);
            });
        });
        while (!started.load()) std::this_thread::sleep_for(100us);
    }
    std::exit(0);  // static destructors and atexit handlers run with the workers alive
}

enum class ParentState { Idle, Busy };

// fork() with the pool's workers asleep, or with another parent thread in the middle of a call:
// the child's calls restart the pool and its exit neither hangs nor crashes.
TEST(Pool, ForkedChildGetsAWorkingPool) {
    const struct {
        const char *name;
        ParentState parent;
        bool exit_busy;
    } cases[] = {{"idle pool, child exits idle", ParentState::Idle, false},
                 {"idle pool, child exits mid-call", ParentState::Idle, true},
                 {"parent mid-call, child exits idle", ParentState::Busy, false},
                 {"parent mid-call, child exits mid-call", ParentState::Busy, true}};
#if UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "ThreadSanitizer does not follow threads started after a multi-threaded fork";
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run(64, 8, [](size_t) { std::this_thread::sleep_for(10us); });  // workers exist
        std::atomic<bool> inside{false}, stop{false};
        std::thread busy;
        if (c.parent == ParentState::Busy) {
            busy = std::thread([&] {
                run(1000000, 8, [&](size_t) {
                    inside.store(true);
                    if (!stop.load()) std::this_thread::sleep_for(100us);
                });
            });
            while (!inside.load()) std::this_thread::sleep_for(100us);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) child_main(c.exit_busy);
        const int status = wait_child(child, 60s);
        stop.store(true);
        if (busy.joinable()) busy.join();
        ASSERT_NE(status, -1) << "child hung";
        EXPECT_TRUE(WIFEXITED(status)) << "child died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
#endif

}  // namespace
