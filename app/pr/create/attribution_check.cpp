/*
 * Walks the paths of a planned change set under one hold of the runtime's lock and sorts out those
 * that need attention before publishing. One visitor tests each path against both the attribution
 * choices and the per-file state, so a path can land in both lists.
 */
#include "app/pr/create/attribution_check.hpp"

#include <algorithm>
#include <map>

#include "app/pr/runtime.hpp"

namespace veltrix_lib::pr::create {

std::expected<AttributionCheck, std::string> check_attribution(lib::App& app, const std::vector<BucketChanges>& buckets,
                                                               std::optional<std::uint32_t> own_pr) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string(kPrStateUnavailable));
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(kPrStateUnavailable));
  const PrRuntime& r = **held;
  AttributionCheck check;
  std::map<std::string, std::uint32_t> tracked;
  auto visit = [&](const std::string& path) {
    if (r.attribution_choices.contains(path)) check.ambiguous.push_back(path);
    auto entry = r.files.find(path);
    // An empty `own_pr` differs from every set number, so a creation reports all pending paths.
    // With `own_pr` 12, a path pending in 12 is passed over and one pending in 15 is tracked as
    // 15.
    if (entry != r.files.end() && entry->second.pending_pr && entry->second.pending_pr != own_pr) {
      tracked[path] = *entry->second.pending_pr;
    }
  };
  for (const BucketChanges& bucket : buckets) {
    for (const ExpandedOp& op : bucket.operations) visit(op.relative_path);
    for (const ExpandedRename& rename : bucket.renames) {
      visit(rename.old_path);
      visit(rename.new_path);
    }
  }
  // `unique` drops only neighbouring equals, so the sort has to come first.
  std::ranges::sort(check.ambiguous);
  check.ambiguous.erase(std::ranges::unique(check.ambiguous).begin(), check.ambiguous.end());
  for (auto& [path, number] : tracked) check.tracked.push_back({path, number});
  check.refresh_required = !r.attribution_reconciled;
  return check;
}

}  // namespace veltrix_lib::pr::create
