/*
 * Decides, from the repository state recorded in the runtime, which planned copies the sync may
 * still handle in a target. `check_provider_copies` first observes copies the plan has no reading
 * for, then `partition_copies` splits the entries into kept, published and leftover ones, and
 * `record_repository_paths` stores the last two for the target's status. Snapshots in the sync
 * state are dropped along the way, so a call changes both the state and the runtime. No git runs
 * here: the answers are as fresh as the last recorded view, and only `copy_writable` checks the
 * index stamp again.
 */
#include "app/sync/repository_screening.hpp"

#include <utility>

#include "app/data/paths.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/scan.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"

namespace veltrix_lib::sync::repository_guard {
namespace {

using veltrix::sync::FileDivergence;
using veltrix::sync::Provider;

// The snapshot maps name the native layout by no provider at all.
std::optional<std::string_view> snapshot_provider(Provider provider) {
  if (provider == Provider::claude) return std::nullopt;
  return veltrix::sync::provider_id(provider);
}

// The pointer leads into the runtime's table and holds only while that entry stays in place. Null
// means nothing was recorded for the root, which differs from a recorded `NoRepository`.
const RepositoryState* recorded_state(const SyncRuntime& runtime, const std::filesystem::path& root) {
  const auto& states = runtime.clone.repository_states;
  const auto found = states.find(folder_key(root));
  return found == states.end() ? nullptr : &found->second.state;
}

}  // namespace

// Null stands for three cases alike: nothing recorded, no repository, and a failed look. A caller
// that has to tell them apart needs `repository_state_of`.
std::shared_ptr<const RepositoryView> repository_view(const SyncRuntime& runtime, const std::filesystem::path& root) {
  const RepositoryState* state = recorded_state(runtime, root);
  if (state == nullptr) return nullptr;
  const auto* guarded = std::get_if<Guarded>(state);
  return guarded ? guarded->view : nullptr;
}

std::optional<RepositoryState> repository_state_of(const SyncRuntime& runtime, const std::filesystem::path& root) {
  const RepositoryState* state = recorded_state(runtime, root);
  if (state == nullptr) return std::nullopt;
  return *state;
}

// False for a file that is itself tracked; only an untracked path beside tracked files of the same
// skill answers true.
bool in_published_skill_folder(const SyncRuntime& runtime, const std::filesystem::path& root, Provider provider,
                               std::string_view context, std::string_view key) {
  const auto view = repository_view(runtime, root);
  if (!view) return false;
  const auto target = commands::target_path_of_context_file(provider, context, key);
  return target && path_set_contains(*view, *target) == PathSetAnswer::in_tracked_skill_folder;
}

// A null view sets no limit. Once the index stamp differs, every path is refused, even one the old
// view calls untracked, until a newer view is passed in.
bool copy_writable(const RepositoryView* view, const std::filesystem::path& relative) {
  if (view == nullptr) return true;
  // The repository may have started tracking the path since the view was read.
  if (!index_unchanged(*view)) return false;
  return path_set_contains(*view, relative) == PathSetAnswer::not_tracked;
}

// Sorts each entry by what the view says of its target path. Only `kept` entries go on to be acted
// on; published and leftover ones are reported as paths, and some entries are dropped without a
// trace. Snapshots are removed from `state` directly, so `copies` must hold a reading for every
// skill-folder copy that still exists.
CopyPartition partition_copies(const RepositoryView* view, Provider provider, std::string_view context,
                               std::string_view target_id, const std::vector<PlanEntry>& entries,
                               const veltrix::sync::ObservationMap& copies, veltrix::sync::SyncState& state) {
  CopyPartition partition;
  // A repository that tracks no agent-tool file holds every entry's place untracked.
  if (view == nullptr || (view->tracked.empty() && view->skill_folders.empty())) {
    partition.kept = entries;
    return partition;
  }
  const auto snapshot_key = snapshot_provider(provider);
  for (const PlanEntry& entry : entries) {
    const auto& [key, divergence] = entry;
    const auto target = commands::target_path_of_context_file(provider, context, key);
    // Without a target path there is nothing to compare with the tracked names, so the entry
    // passes through as planned.
    if (!target) {
      partition.kept.push_back(entry);
      continue;
    }
    const auto text = [&] { return veltrix::platform::path_text(*target); };
    switch (path_set_contains(*view, *target)) {
      case PathSetAnswer::not_tracked:
        partition.kept.push_back(entry);
        break;
      case PathSetAnswer::tracked:
        // The file now belongs to the repository. Dropping the snapshot ends our claim to it, and
        // leaving the entry out of `kept` means the file is neither written nor deleted.
        state.remove_file_snapshot(context, target_id, snapshot_key, key);
        partition.published.insert(text());
        break;
      case PathSetAnswer::in_tracked_skill_folder: {
        const auto* snapshot = state.file_snapshot(context, target_id, snapshot_key, key);
        if (snapshot == nullptr) break;  // never placed by the engine: not ours to touch
        const auto observed = copies.find(key);
        // No reading is taken to mean that the copy is gone, so only its snapshot is left to
        // clear.
        if (observed == copies.end()) {
          // If the snapshot says hash A and the copy now has hash B, it was changed after we wrote
          // it: it is reported, and its snapshot stays so that later passes can recognise it
          // again. A copy still at hash A takes the last branch.
          state.remove_file_snapshot(context, target_id, snapshot_key, key);
        } else if (observed->second.hash != snapshot->target_hash) {
          partition.leftovers.insert(text());
        } else {
          // The repository now provides the skill folder: withdraw our unchanged copy.
          partition.kept.emplace_back(key, FileDivergence::OutboundDelete);
        }
        break;
      }
    }
  }
  return partition;
}

// With `add` false this provider's earlier paths are replaced, so an empty partition clears them;
// with `add` true they are merged. Other providers' paths and the row's error are left as they
// are.
void record_repository_paths(SyncRuntime& runtime, std::string_view target_id, Provider provider,
                             const CopyPartition& partition, bool add) {
  RepositoryStatus& status = runtime.clone.repository_status[std::string(target_id)];
  const std::string name(veltrix::sync::provider_id(provider));
  auto& published = status.published[name];
  auto& leftovers = status.leftovers[name];
  if (!add) {
    published.clear();
    leftovers.clear();
  }
  published.insert(partition.published.begin(), partition.published.end());
  leftovers.insert(partition.leftovers.begin(), partition.leftovers.end());
}

// Picks the entries `partition_copies` would misjudge: a snapshot exists and the path lies in a
// published skill folder, but the plan has no reading of the copy. The snapshot is looked up with
// no provider, the key of the claude layout, so this serves that layout only.
std::vector<std::string> leftover_candidates(const std::vector<PlanEntry>& entries,
                                             const veltrix::sync::ObservationMap& copies,
                                             const veltrix::sync::SyncState& state, std::string_view context,
                                             std::string_view target_id, const SyncRuntime& runtime,
                                             const std::filesystem::path& root) {
  std::vector<std::string> keys;
  for (const auto& [key, divergence] : entries) {
    if (copies.contains(key)) continue;
    if (state.file_snapshot(context, target_id, std::nullopt, key) == nullptr) continue;
    if (in_published_skill_folder(runtime, root, Provider::claude, context, key)) keys.push_back(key);
  }
  return keys;
}

ClaudePlan check_provider_copies(SyncRuntime& runtime, const std::filesystem::path& root, std::string_view context,
                                 std::string_view target_id, const std::vector<std::string>& worktree_dirs,
                                 ClaudePlan plan, veltrix::sync::SyncState& state) {
  const auto view = repository_view(runtime, root);
  std::vector<PlanEntry> entries = std::move(plan.entries);
  veltrix::sync::ObservationMap copies = std::move(plan.copies);
  std::set<std::string> unobserved;
  for (const std::string& key : leftover_candidates(entries, copies, state, context, target_id, runtime, root)) {
    // Looks at the target itself for this one key. A successful look that finds nothing leaves the
    // key out of `copies`, and the copy then rightly counts as gone.
    auto observed = scan::context_source_paths(root, context, worktree_dirs, key, false);
    if (!observed) {
      veltrix::platform::log_warn(kRepositoryGuardModule, "leftover {} of {}: {}", key,
                                  veltrix::platform::path_text(root), observed.error());
      unobserved.insert(key);
      continue;
    }
    for (auto& [observed_key, observation] : *observed) copies.insert_or_assign(observed_key, std::move(observation));
  }
  // Has to happen before partitioning: an unreadable copy is missing from `copies`, would pass for
  // a deleted one and lose its snapshot.
  std::erase_if(entries, [&](const PlanEntry& entry) { return unobserved.contains(entry.first); });

  CopyPartition partition =
      partition_copies(view.get(), Provider::claude, context, target_id, entries, copies, state);
  // A leftover whose copy cannot be read now stays reported.
  const auto status = runtime.clone.repository_status.find(std::string(target_id));
  if (status != runtime.clone.repository_status.end()) {
    const auto sticky = status->second.leftovers.find(std::string(veltrix::sync::provider_id(Provider::claude)));
    if (sticky != status->second.leftovers.end()) {
      for (const std::string& key : unobserved) {
        const auto target = commands::target_path_of_context_file(Provider::claude, context, key);
        if (!target) continue;
        std::string text = veltrix::platform::path_text(*target);
        // Only a path already reported is carried over; one that was never a leftover is not
        // reported merely because it cannot be read.
        if (sticky->second.contains(text)) partition.leftovers.insert(std::move(text));
      }
    }
  }
  // Comes after the loop above because it clears the very leftovers that loop reads.
  record_repository_paths(runtime, target_id, Provider::claude, partition, false);
  // Only the entries and the copies differ from the plan passed in; sources, keys and held go
  // through untouched. The copies now include the extra readings taken here.
  return ClaudePlan{std::move(partition.kept), std::move(plan.sources), std::move(plan.keys), std::move(copies),
                    std::move(plan.held)};
}

}  // namespace veltrix_lib::sync::repository_guard
