#pragma once
// What the sync runtime keeps for the mounted clone only: the engine's tables of
// conflicts, distribution outcomes, withdrawals, provider notices and repository
// views, and the copies the profile migration could not place yet. A rebuild for
// another clone value-initialises the whole struct, so a table added here is emptied
// with the others; a table that holds target ids is also cleared by `purge_target`.
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/ipc/dto/providers.hpp"
#include "app/ipc/dto/sync.hpp"
#include "app/sync/legacy_copies.hpp"
#include "app/sync/outcomes.hpp"
#include "app/sync/provider_sync/translation_cache.hpp"
#include "app/sync/repository_guard.hpp"

namespace veltrix_lib::sync {

using ConflictKey = ipc::dto::sync::SyncConflictKeyDto;  // (context slug, relative path)

// A committed conflict: its fingerprint and the whole record, texts included.
struct ActiveConflict {
  std::string fingerprint;
  ipc::dto::sync::SyncConflictDto conflict;
  friend bool operator==(const ActiveConflict&, const ActiveConflict&) = default;
};

// A withdrawal that needs no confirmation for a while: the context and a
// context-relative path or folder prefix (empty: the whole context).
struct DeleteApproval {
  std::string context;
  std::string prefix;
  std::chrono::steady_clock::time_point granted_at;
  friend bool operator==(const DeleteApproval&, const DeleteApproval&) = default;
};

// A copy's source across the targets of a context: (context, provider id, relative path).
struct PendingDeleteKey {
  std::string context;
  std::string provider;  // "claude", "codex" or "antigravity"
  std::string relative_path;
  friend auto operator<=>(const PendingDeleteKey&, const PendingDeleteKey&) = default;
};

// One copy in one target: (context, provider id, target id, relative path).
struct WithdrawalCandidate {
  std::string context;
  std::string provider;
  std::string target_id;
  std::string relative_path;
  friend auto operator<=>(const WithdrawalCandidate&, const WithdrawalCandidate&) = default;
};

// An eclipsed copy's key: (provider id, context, target id, relative path).
struct EclipsedCopyKey {
  std::string provider;
  std::string context;
  std::string target_id;
  std::string relative_path;
  friend auto operator<=>(const EclipsedCopyKey&, const EclipsedCopyKey&) = default;
};

// A source a provider layout skips, already reported in this episode: (provider id,
// context, relative path).
struct SkippedDeployKey {
  std::string provider;
  std::string context;
  std::string relative_path;
  friend auto operator<=>(const SkippedDeployKey&, const SkippedDeployKey&) = default;
};

// A copy the passes had to restore: (target id, provider id, context-relative key).
struct ChurnKey {
  std::string target_id;
  std::string provider;
  std::string relative_path;
  friend auto operator<=>(const ChurnKey&, const ChurnKey&) = default;
};

// A native-layout source a pass refused to install: (context, target id, key).
struct RefusedSourceKey {
  std::string context;
  std::string target_id;
  std::string relative_path;
  friend auto operator<=>(const RefusedSourceKey&, const RefusedSourceKey&) = default;
};

struct CloneWorkingSets {
  // The last profile migration did not finish: pushes and removals touch no target.
  bool migration_unfinished = false;
  // Copies the migration could not place yet, as "unreached_copies" of sync-state.json
  // holds them; the placement hands them to their targets.
  std::vector<profile_migration::Copy> unreached_copies;
  // Targets whose once-per-target event was already logged.
  std::unordered_set<std::string> reported_targets;
  // The last run's repository view of each target folder, handed to the next refresh.
  repository_guard::RepositoryViews repository_states;
  std::unordered_map<std::string, repository_guard::RepositoryStatus> repository_status;  // by target id
  // Exclude file (lexically normal) to target id to the lines its writes registered
  // this poller cycle; the cycle's settle takes the whole map.
  std::map<std::filesystem::path, std::map<std::string, repository_guard::ExcludeLines>> exclude_contributions;
  // Every exclude file of a repository view recorded since the rebuild; only grows.
  std::set<std::filesystem::path> exclude_files;
  provider_sync::AgentTranslationCache translations;

  // The conflict mirror of the event choke point, and what its commit compares with.
  std::map<ConflictKey, ActiveConflict> active_conflicts;
  std::map<ConflictKey, std::uint64_t> conflict_revisions;  // no entry: revision 0
  std::set<ConflictKey> conflicted_keys;
  std::map<ConflictKey, ipc::dto::sync::SyncConflictDto> withheld_conflicts;
  std::set<std::string> teardown_suppressed;  // context slugs

  // The latest outcome of every copy, as the event choke point recorded it.
  DistributionOutcomes outcomes;

  // Withdrawal memory between cycles.
  std::vector<DeleteApproval> delete_approvals;
  std::set<PendingDeleteKey> declined_deletes;
  std::map<WithdrawalCandidate, std::uint32_t> withdrawal_debounce;  // consecutive cycles seen

  // Per-target notices of the poller and the provider passes.
  std::unordered_map<std::string, std::uint32_t> missing_root_cycles;  // target id -> cycles
  std::unordered_set<std::string> deduped_targets;
  std::set<std::pair<std::string, std::string>> large_doc_chains;  // (context, target id)
  std::map<EclipsedCopyKey, ipc::dto::providers::EclipsedProviderCopyDto> eclipsed_copies;
  std::set<SkippedDeployKey> skipped_deploy_notices;

  // Consecutive passes that restored each copy; a pass that leaves a copy alone drops it.
  std::map<ChurnKey, std::uint32_t> churn_counters;
  // Refused sources already reported; an entry goes when a pass no longer refuses it,
  // so a source that breaks again is reported again.
  std::set<RefusedSourceKey> refused_source_notices;

  friend bool operator==(const CloneWorkingSets&, const CloneWorkingSets&) = default;

  // Drops every entry that belongs to `target_id` from the tables keyed by target. The
  // conflict mirror stays: the removal of a target re-issues or resolves its conflicts.
  void purge_target(std::string_view target_id);
};

}  // namespace veltrix_lib::sync
