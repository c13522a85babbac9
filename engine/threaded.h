// Blits spread over the worker pool (parallel/thread_pool.h): one blit by its rows, many
// sprites by bands of destination rows. Each gives the bytes of the serial loop: they split
// only when no byte one thread writes is read or written by another, and otherwise run
// serially.
#ifndef ENGINE_THREADED_H
#define ENGINE_THREADED_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blend/blend_rules.h"
#include "blend/pixel_view.h"
#include "engine/plan.h"
#include "engine/spans.h"
#include "kernels/row_table.h"

namespace engine {

// threads= of a call: a thread count from 1 up, or kAutoThreads.
constexpr unsigned kAutoThreads = 0;

// A task is about this many bytes of destination in whole rows: several per thread even at
// 720p, and large enough that claiming one (an atomic increment) costs nothing.
constexpr int64_t kTaskBytes = 64 * 1024;

// The threads a call of `asked` threads uses for `bytes` of destination: 1 below two tasks'
// worth; never more than one per kBytesPerThread, below which a thread costs more to start and
// to wait for than it saves (bench/call_costs.py: no explicit count at any size it times runs
// slower than one thread); for kAutoThreads, none extra
// below kAutoBytes, then one per kBytesPerThread up to kAutoMaxThreads and the CPUs this
// process may use. An explicit count is thus a ceiling (and the pool runs no more threads than
// those CPUs). Half a megabyte a thread: at 1920x1080 and up every CPU, which gains at every
// size measured over fewer threads, in cache and out of it (each thread keeps its own rows
// from one call to the next).
constexpr double kAutoBytes = 4.0 * 1024 * 1024;
constexpr double kBytesPerThread = 512.0 * 1024;
constexpr unsigned kAutoMaxThreads = 256;
unsigned threads_for(unsigned asked, double bytes);

// Rows of one planned blit on up to `threads` threads, split only when src and dst memory
// do not overlap; returns the threads that took part (1 when serial).
unsigned run_split(const kernels::RowTable &table, blend::Rule rule, const engine::BlitPlan &plan,
                   const blend::PixelView &src, const blend::PixelView &dst, blend::Operand op,
                   unsigned threads);

// The planned sprites (none empty), plan i from src[i], in order on up to `threads` threads,
// each thread blending bands of destination rows: every sprite's rows in its band, in sprite
// order, so that overlapping sprites accumulate as in the serial loop. Returns 0, having
// done nothing, when some sprite reads bytes that another may write (the caller then runs
// the serial loop); else the threads that took part. With `factors` (one per plan), plan i
// takes factors[i] as its operand's factor.
unsigned run_bands(const kernels::RowTable &table, blend::Rule rule,
                   const std::vector<engine::BlitPlan> &plans, const Sources &src,
                   const blend::PixelView &dst, blend::Operand op, unsigned threads,
                   const uint8_t *factors = nullptr);

}  // namespace engine

#endif
