#pragma once
// Work over many independent items spread on a few threads for the interactive paths
// that touch every artifact (parsing a data folder, summarising it). Header only.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace veltrix {

// Calls `work(i)` once for every i in [0, count): on the calling thread alone below
// `per_thread` items, else on up to four threads (the caller's among them), each taking
// every n-th index. Returns when every call has returned. `work` must be safe to call
// from several threads at once for distinct indices.
template <class Work>
void for_each_index(std::size_t count, std::size_t per_thread, const Work& work) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>({4, hardware, count / std::max<std::size_t>(per_thread, 1) + 1});
  auto slice = [&](std::size_t first) {
    for (std::size_t i = first; i < count; i += threads) work(i);
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(slice, t);
  slice(0);
}

}  // namespace veltrix
