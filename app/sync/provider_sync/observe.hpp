#pragma once
// What a target holds of a context's Codex or Antigravity copies. Each copy is read
// beneath the target root without following a link on the way, and only when it is a
// regular file, so a linked folder leads no read elsewhere and a FIFO at a copy's place
// is never opened. A copy that cannot be read counts as absent.
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "app/sync/provider_sync/plan.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync::provider_sync {

// The copies of `keys` below `root`: at the planned `target_path` of a planned key,
// else where the layout places the key; a key of no place stays unobserved.
ObservationMap observe_provider_copies(Provider provider, const ProviderPlan& plan, std::string_view context,
                                       const std::filesystem::path& root, const KeySet& keys);

// One target of a pass as its observation needs it. Not owned; each outlives the call.
struct ObservationItem {
  const std::filesystem::path* root = nullptr;
  const ProviderPlan* plan = nullptr;
  const veltrix::sync::SnapshotMap* snapshots = nullptr;  // after `exclude_skipped_snapshots`
};

// Per item, in item order, `observe_provider_copies` over its planned keys and its
// recorded keys together.
std::vector<ObservationMap> observe_pass_targets(Provider provider, std::span<const ObservationItem> items,
                                                 std::string_view context);

}  // namespace veltrix_lib::sync::provider_sync
