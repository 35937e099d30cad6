#pragma once
// Work over many independent items spread on a few threads for the interactive paths
// that touch every artifact (parsing a data folder, summarising it, writing the list).
#include <algorithm>
#include <cstddef>
#include <vector>

namespace veltrix {

namespace parallel_detail {

using IndexCall = void (*)(const void* work, std::size_t i);

// Runs `call(work, i)` for every i in [0, count) on `threads` threads, the caller's
// among them, each taking runs of `chunk` indices (0: a size for even items), and
// returns when every call has returned. The helpers are kept for the
// process (a fork gets its own), so a call does not pay for new threads and their
// stacks; a caller that finds them busy (another caller, or a call from inside
// `work`) starts threads of its own instead. Rethrows the first exception a call
// threw, after the others have stopped.
void run_indexed(std::size_t count, std::size_t threads, IndexCall call, const void* work, std::size_t chunk = 0);

}  // namespace parallel_detail

// The cores this process may run on: its affinity's, which a container's or a
// `taskset`'s limit narrows below the machine's (at least 1). A system call per ask.
std::size_t usable_cores();

// How many threads a spread may take. `few` for the paths that run beside the
// pollers and other commands; `wide` for the mount of a data folder, which the user
// waits on before anything else can run: the machine's cores, up to `kWideThreads`.
enum class Width { few, wide };
inline constexpr std::size_t kFewThreads = 4;
inline constexpr std::size_t kWideThreads = 16;

// The number of threads `for_each_index` uses for `count` items at `per_thread`.
inline std::size_t index_threads(std::size_t count, std::size_t per_thread, Width width = Width::few) {
  // Asked once: each ask is a system call, and a spread may be asked for often.
  static const std::size_t hardware = usable_cores();
  const std::size_t most = width == Width::wide ? kWideThreads : kFewThreads;
  return std::min<std::size_t>({most, hardware, count / std::max<std::size_t>(per_thread, 1) + 1});
}

// Calls `work(i)` once for every i in [0, count): on the calling thread alone below
// `per_thread` items, else on up to `width`'s threads (the caller's among them) taking
// runs of indices from a shared counter. Returns when every call has returned. `work`
// must be safe to call from several threads at once for distinct indices.
template <class Work>
void for_each_index(std::size_t count, std::size_t per_thread, const Work& work, Width width = Width::few) {
  const std::size_t threads = index_threads(count, per_thread, width);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  parallel_detail::run_indexed(
      count, threads, [](const void* w, std::size_t i) { (*static_cast<const Work*>(w))(i); }, &work);
}

// As `for_each_index` with `per_thread` 1, but each thread takes one index at a time:
// for items of widely uneven cost, where a run of neighbours could leave one thread
// several heavy ones at the end. Put the heavy items first.
template <class Work>
void for_each_uneven(std::size_t count, const Work& work, Width width = Width::few) {
  const std::size_t threads = index_threads(count, 1, width);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  parallel_detail::run_indexed(
      count, threads, [](const void* w, std::size_t i) { (*static_cast<const Work*>(w))(i); }, &work, 1);
}

}  // namespace veltrix
