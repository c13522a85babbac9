// One process-wide pool of worker threads that runs the tasks of a call on the calling thread
// and on up to threads - 1 workers. The tasks are cut into one run of consecutive tasks per
// thread; each thread claims the tasks of its own run one at a time (the same run in every call
// of the same size, so that what it touched last time may still be in its cache), then those
// left in the others'. A worker that is slow to wake (10-100 us, sometimes milliseconds) thus
// delays nothing: the caller and the workers already running take its share. Workers start on first use and then sleep between
// calls; the pool is never torn down, so process exit neither joins nor waits for them.
//
// One call runs on the pool at a time. A call that finds the pool busy (another thread's call,
// or a call made from inside a task) runs all its tasks on its own thread at once rather than
// wait: no caller ever waits for another caller's work, so concurrent and nested calls cannot
// deadlock. After fork() the child starts with no workers and gets fresh ones on its first call
// (a call that was running in another thread at the fork is not finished in the child; a task
// must not fork and then return into the pool in the child).
//
// On Linux the cap is the process's CPU affinity and idle workers sleep on a futex; on Windows
// the cap is the process's affinity mask and they sleep in WaitOnAddress; elsewhere the cap is
// the machine's CPU count and they sleep on a condition variable (parallel/futex.h).
#ifndef PARALLEL_THREAD_POOL_H
#define PARALLEL_THREAD_POOL_H

#include <cstddef>

#include "parallel/function_ref.h"

namespace parallel {

// The CPUs this process may run on (its affinity mask, which taskset, cgroup cpusets and
// container limits narrow, or on Windows start /affinity and job objects), at least 1.
unsigned usable_cpus() noexcept;

// Runs task(i) exactly once for every i in [0, tasks), on the calling thread and on at most
// threads - 1 workers, never on more threads than tasks or than usable_cpus(). Returns when every
// task has run; no worker touches `task` after that. threads 0 counts as 1.
//
// Returns how many threads ran tasks of this call, the caller included: 1 when it ran
// serially (one thread asked or usable, one task, or the pool busy), 0 for no tasks.
//
// The first exception a task throws is rethrown here once every thread has left the call;
// tasks not claimed by then do not run. Tasks should be large enough to outweigh one atomic
// increment (microseconds, not nanoseconds) and small enough that there are several per thread.
unsigned run(size_t tasks, unsigned threads, function_ref<void(size_t task)> task);

// Splits [0, count) into consecutive ranges of `grain` items (the last one may be shorter; grain
// 0 counts as 1) and runs body(begin, end) for each of them through run(). Returns as run().
unsigned run_ranges(size_t count, size_t grain, unsigned threads,
                    function_ref<void(size_t begin, size_t end)> body);

}  // namespace parallel

#endif
