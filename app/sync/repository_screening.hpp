#pragma once
// The screening of a target's copy plan against its repository, once the guard has
// read it: a copy at a path the repository tracks is the repository's (its snapshot is
// dropped and the path reported as published); a copy the engine wrote into a skill
// folder the repository now publishes is withdrawn while nobody changed it, and kept
// and reported as a leftover once someone did. Also the lookups by which passes,
// pushes and removals consult the guard's table. Every function given the runtime
// expects its caller to hold the runtime mutex and takes no lock.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sync/repository_guard.hpp"
#include "core/sync/distribution.hpp"
#include "core/sync/file_divergence.hpp"
#include "core/sync/provider.hpp"

namespace veltrix::sync {
struct SyncState;  // core/sync/sync_state.hpp
}
namespace veltrix_lib::sync {
struct SyncRuntime;  // app/sync/runtime.hpp
}

namespace veltrix_lib::sync::repository_guard {

// A plan entry: the source's context-relative key and what its copy needs.
using PlanEntry = std::pair<std::string, veltrix::sync::FileDivergence>;

// The native-layout plan of one target: what each entry needs, the sources (a named
// memory with the pointer's hash), their keys, and the copies found in the target.
struct ClaudePlan {
  std::vector<PlanEntry> entries;
  veltrix::sync::ObservationMap sources;
  veltrix::sync::KeySet keys;
  veltrix::sync::ObservationMap copies;
  // Entries whose source cannot be installed now: its last installation is kept.
  veltrix::sync::KeySet held;
  friend bool operator==(const ClaudePlan&, const ClaudePlan&) = default;
};

// What the screening keeps, and the target-relative paths ("/"-separated) it reports.
struct CopyPartition {
  std::vector<PlanEntry> kept;
  std::set<std::string> published;
  std::set<std::string> leftovers;
  friend bool operator==(const CopyPartition&, const CopyPartition&) = default;
};

// The root's view when its recorded state is a view; null otherwise.
std::shared_ptr<const RepositoryView> repository_view(const SyncRuntime& runtime, const std::filesystem::path& root);

// The root's recorded state (sharing its view), or none when the root was never read.
std::optional<RepositoryState> repository_state_of(const SyncRuntime& runtime, const std::filesystem::path& root);

// Whether the provider's copy of `key` lies in a skill folder the root's repository
// publishes (not when the copy's own path is tracked).
bool in_published_skill_folder(const SyncRuntime& runtime, const std::filesystem::path& root,
                               veltrix::sync::Provider provider, std::string_view context, std::string_view key);

// The save-time push's gate for one copy: true without a view; with one, only while the
// index is as the view saw it and the path is neither tracked nor in a published skill
// folder. After a change of the index the next pass screens the copy instead.
bool copy_writable(const RepositoryView* view, const std::filesystem::path& relative);

// Screens `entries` of one provider and target: without a view every entry is kept.
// Drops the snapshots of tracked copies and of recorded copies that are gone.
CopyPartition partition_copies(const RepositoryView* view, veltrix::sync::Provider provider,
                               std::string_view context, std::string_view target_id,
                               const std::vector<PlanEntry>& entries, const veltrix::sync::ObservationMap& copies,
                               veltrix::sync::SyncState& state);

// Puts the partition's paths into the target's status under the provider's name,
// replacing what the provider had unless `add` (a pass's later screenings add).
void record_repository_paths(SyncRuntime& runtime, std::string_view target_id, veltrix::sync::Provider provider,
                             const CopyPartition& partition, bool add);

// The keys of entries without an observed copy whose native copy is recorded and lies
// in a published skill folder: the copies the run's observation did not cover.
std::vector<std::string> leftover_candidates(const std::vector<PlanEntry>& entries,
                                             const veltrix::sync::ObservationMap& copies,
                                             const veltrix::sync::SyncState& state, std::string_view context,
                                             std::string_view target_id, const SyncRuntime& runtime,
                                             const std::filesystem::path& root);

// The native layout's screening of one target: observes the leftover candidates (a
// copy that cannot be read now is neither written nor deleted this run, and stays
// reported when it was a leftover), partitions the plan and records its paths.
// Answers the kept entries with the plan's sources and keys and the extended copies,
// taken from `plan`.
ClaudePlan check_provider_copies(SyncRuntime& runtime, const std::filesystem::path& root, std::string_view context,
                                 std::string_view target_id, const std::vector<std::string>& worktree_dirs,
                                 ClaudePlan plan, veltrix::sync::SyncState& state);

}  // namespace veltrix_lib::sync::repository_guard
