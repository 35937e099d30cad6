/*
 * Merges newly opened pull requests into the runtime's open list under one hold of its lock, so a
 * reader that takes the lock sees all of them, sorted, or none.
 */
#include "app/pr/create/cache.hpp"

#include <algorithm>

#include "app/pr/create/inputs.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::create {

std::expected<void, PublicationError> cache_created_prs(lib::App& app,
                                                        const std::vector<ipc::dto::pr::PrSummaryDto>& created) {
  if (created.empty()) return {};
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(PublicationError{PublicationError::Storage{"PrRuntime not managed"}});
  auto held = runtime->lock();
  if (!held) return std::unexpected(runtime_poisoned_error());
  PrRuntime& r = **held;
  for (const auto& summary : created) {
    // Erasing before appending keeps one entry per number: when `created` names number 7 twice,
    // the later summary wins.
    std::erase_if(r.open_prs, [&](const auto& open) { return open.number == summary.number; });
    r.open_prs.push_back(summary);
    r.last_classified.insert_or_assign(summary.number, summary.state);
  }
  polling::sort_pr_summaries(r.open_prs);
  return {};
}

}  // namespace veltrix_lib::pr::create
