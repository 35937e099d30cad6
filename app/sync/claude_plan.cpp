/*
 * Turns one scan of a context into the plan for one target. Both public overloads end in the same
 * routine and differ only in whether the scan's sources are copied or taken. That routine narrows
 * the sources, gives memories the pointer's hash, observes the copies under the root and then
 * compares both sides. The order matters, because the comparison sees only what the earlier steps
 * left in the sources.
 */
#include "app/sync/claude_plan.hpp"

#include <utility>

#include "app/data/paths.hpp"
#include "app/data/target_layout.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/target.hpp"
#include "core/sync/provider.hpp"
#include "core/sync/sync_state.hpp"

namespace veltrix_lib::sync {

namespace {

// The plan from `sources`, the scan's own or taken from it; `scan.sources` is not read.
std::expected<ClaudePlan, std::string> plan_of(const repository_guard::TargetScan& scan,
                                               veltrix::sync::ObservationMap sources,
                                               const veltrix::sync::SyncState& state, std::string_view context,
                                               std::string_view target_id, const std::filesystem::path& root,
                                               const std::vector<std::string>& worktree_dirs) {
  ClaudePlan plan;
  plan.sources = std::move(sources);
  // A source without a native place stays in the plan; only one whose place is known and skipped
  // is dropped.
  std::erase_if(plan.sources, [&](const auto& source) {
    const auto place = commands::claude_target_path_of_context_file(context, source.first);
    return place && target::is_skipped_path(root, *place, worktree_dirs);
  });
  std::erase_if(plan.sources, [&](const auto& source) {
    return veltrix::name_set_lookup(scan.draft_keys, scan.draft_skill_prefixes, source.first) &&
           !scan.invalid_sources.contains(source.first);
  });
  // Done before the comparison, so that a memory is judged by the pointer's hash and not by that
  // of its own text.
  for (auto& [key, observation] : plan.sources) {
    if (veltrix::sync::is_context_memory_path(context, key)) {
      observation.hash = agents_pointer_hash();
      observation.executable = 0;  // the pointer is ours, never the memory's mode
    }
  }

  // Recorded keys are observed too, so that a copy whose source is gone still takes part in the
  // comparison. With sources a and b and records b and c, the keys looked for are a, b and c,
  // while `plan.keys` ends as a and b.
  veltrix::sync::KeySet recorded;
  for (const auto& [key, snapshot] : state.iter_sources(context, target_id).files) recorded.insert(key);
  veltrix::sync::KeySet observed = recorded;
  for (const auto& [key, observation] : plan.sources) observed.insert(key);
  auto copies = scan::observe_copies(root, context, worktree_dirs, observed, true);
  if (!copies) return std::unexpected(std::move(copies.error()));
  plan.copies = std::move(*copies);

  plan.entries = veltrix::sync::distribution::diff(plan.sources, plan.copies, recorded);
  // An invalid key known only from the records has no source here and is not held.
  for (const auto& [key, divergence] : plan.entries) {
    if (plan.sources.contains(key) && scan.invalid_sources.contains(key)) plan.held.insert(key);
  }
  // Entries and held keys are pruned together, so no held key is left without an entry. The
  // memory's source stays in the plan, and so does its key.
  std::erase_if(plan.entries, [&](const auto& entry) { return scan.kept_memories.contains(entry.first); });
  std::erase_if(plan.held, [&](const std::string& key) { return scan.kept_memories.contains(key); });
  for (const auto& [key, observation] : plan.sources) plan.keys.insert(key);
  return plan;
}

}  // namespace

std::expected<ClaudePlan, std::string> build_claude_plan(const repository_guard::TargetScan& scan,
                                                         const veltrix::sync::SyncState& state,
                                                         std::string_view context, std::string_view target_id,
                                                         const std::filesystem::path& root,
                                                         const std::vector<std::string>& worktree_dirs) {
  return plan_of(scan, scan.sources, state, context, target_id, root, worktree_dirs);
}

std::expected<ClaudePlan, std::string> build_claude_plan(repository_guard::TargetScan&& scan,
                                                         const veltrix::sync::SyncState& state,
                                                         std::string_view context, std::string_view target_id,
                                                         const std::filesystem::path& root,
                                                         const std::vector<std::string>& worktree_dirs) {
  // Leaves an empty map behind, not an unspecified moved-from one; the scan's other sets are still
  // read by the call below.
  veltrix::sync::ObservationMap sources = std::exchange(scan.sources, {});
  return plan_of(scan, std::move(sources), state, context, target_id, root, worktree_dirs);
}

}  // namespace veltrix_lib::sync
