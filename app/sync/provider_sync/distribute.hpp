#pragma once
// Acting on a target's classified Codex or Antigravity copies: writes what is missing
// or differs through the verified writer, refreshes the snapshots of copies already in
// place, and hands the copies whose source is gone (or that lost their agent name) to
// the withdrawal. Never removes a copy itself.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/active_targets.hpp"
#include "app/sync/apply.hpp"
#include "app/sync/provider_sync/plan.hpp"
#include "app/sync/repository_screening.hpp"

namespace veltrix_lib::sync::provider_sync {

// One target's classified copies; everything borrowed from the caller.
struct ProviderCopies {
  Provider provider = Provider::codex;
  const std::filesystem::path& data_root;  // where a copy whose bytes the plan lacks is read
  std::string_view context;
  const apply::ActiveTarget& target;
  const ProviderPlan& plan;
  const std::vector<repository_guard::PlanEntry>& entries;  // after the repository's screening
  const ObservationMap& observations;
  const repository_guard::RepositoryView* view = nullptr;  // none: nothing is screened
};

inline constexpr std::string_view kThroughSymbolicLink = "refusing to write through a symbolic link: ";

// Unless the target is "global-auto", nothing happens while its root is no folder.
// OutboundOnly: writes the planned copy (after the repository gate and the nested
// repository test, which logs "<provider> push: refusing to write <key> into a nested
// git repo under <root>"; a verbatim copy, or an agent whose text the plan lacks, from
// the cycle's reading of its source (translated again), and not at all when that reading
// fails or no longer gives the planned hash: the next pass plans the changed source
// anew), puts its snapshot (`data_mtime` empty) and appends `pushed`,
// or `push_failed`: with `kThroughSymbolicLink` and the path of the first link that
// leads somewhere on the way (the writer refuses any link), else with the writer's text. Synced: refreshes a
// snapshot whose hashes are not the plan's and the copy's, without an event.
// OutboundDelete: a candidate whose `provider_copy` is its withdrawn mark. Keys of no
// artifact are passed over. Gives the keys written.
std::set<std::string> distribute_provider_copies(const ProviderCopies& copies, const apply::DiffOutputs& out);

}  // namespace veltrix_lib::sync::provider_sync
