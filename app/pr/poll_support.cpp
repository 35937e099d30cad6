/*
 * Reads the pull-request runtime and the mounted workspace on behalf of the poller, and puts pull
 * requests in display order. The readers hold a lock just long enough to copy or compare, then
 * fall back to defaults, false or none when the runtime is absent or its lock fails. Callers
 * therefore work on copies that can go stale.
 */
#include "app/pr/poll_support.hpp"

#include <algorithm>

#include "app/data/workspace_state.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::polling {
namespace {

using ipc::dto::pr::PrStateDto;
using ipc::dto::pr::PrSummaryDto;

int state_rank(PrStateDto state) {
  switch (state) {
    case PrStateDto::MergedPendingPull: return 0;
    case PrStateDto::Conflict: return 1;
    case PrStateDto::ReadyToMerge: return 2;
    case PrStateDto::Open: return 3;
  }
  // Reached by a value outside the four listed, which then sorts with the open ones.
  return 3;
}

}  // namespace

PollTimings poll_timings(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return PollTimings{};
  auto held = runtime->lock();
  if (!held) return PollTimings{};
  return (*held)->timings;
}

bool closed_recently(lib::App& app, std::uint32_t pr_number) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return false;
  auto held = runtime->lock();
  if (!held) return false;
  const PrRuntime& r = **held;
  const auto found = r.recently_closed.find(pr_number);
  // The limit itself no longer counts: with 30 s, an age of 29 s is recent and 30 s is not.
  return found != r.recently_closed.end() && r.clock() - found->second < r.timings.recently_closed;
}

std::optional<PollSnapshot> poll_snapshot(lib::App& app) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::nullopt;
  PollSnapshot snapshot;
  {
    auto held = runtime->lock();
    if (!held) return std::nullopt;
    const PrRuntime& r = **held;
    snapshot.api_base = r.api_base;
    snapshot.clone_identity = r.clone_identity;
    snapshot.session_loaded = r.session_loaded;
    snapshot.origin = r.origin;
    snapshot.cached_token = r.cached_token;
    // Both counters are copied in the same lock hold as the origin and token, so they identify the
    // session those values belong to.
    snapshot.session_epoch = r.session_epoch;
    snapshot.status_generation = r.status_generation;
  }
  // Taken after the runtime's is released, since a command holding the workspace's may
  // wait for the runtime's. The cycle's repository lease keeps a folder switch out from
  // between the two copies.
  if (auto workspace = app.state<commands::ManagedWorkspace>()) {
    if (auto mounted = workspace->lock(); mounted && !(*mounted)->root().empty()) {
      snapshot.data_root = (*mounted)->root();
      collect_artifact_relative_paths((*mounted)->entries(), snapshot.loaded_paths);
    }
  }
  return snapshot;
}

void collect_artifact_relative_paths(const veltrix::workspace::Entries& entries, LoadedPaths& paths) {
  for (const auto& [id, entry] : entries) {
    std::string path = id.relative_path();
    // An id path of "a\b.json" gets the key "a/b.json", so lookups must use forward slashes.
    std::ranges::replace(path, '\\', '/');
    paths.insert_or_assign(std::move(path), id);
  }
}

void sort_pr_summaries(std::vector<PrSummaryDto>& summaries) {
  std::ranges::stable_sort(summaries, [](const PrSummaryDto& a, const PrSummaryDto& b) {
    const int rank_a = state_rank(a.state);
    const int rank_b = state_rank(b.state);
    // State outranks age: a ready pull request (2) precedes an open one (3) even if the open one
    // was created later.
    if (rank_a != rank_b) return rank_a < rank_b;
    return a.created_at > b.created_at;
  });
}

}  // namespace veltrix_lib::pr::polling
