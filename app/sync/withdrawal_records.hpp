#pragma once
// The withdrawal records kept for the mounted clone between cycles: target-side
// deletions waiting for the user, withdrawals whose removal failed and wait for a
// retry, and confirmed removals to carry out again. Memory only. They sit beside the
// sync runtime, are reached only while its mutex is held, and are emptied with its
// working sets for every mounted clone.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "app/lib/app.hpp"
#include "app/sync/working_sets.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync {

// One target of a pending deletion.
struct PendingDeleteTarget {
  std::string target_id;
  std::filesystem::path target_path;  // the target's root
  bool inside_git_worktree = false;   // the copy lies in a git worktree nested in the target
  std::vector<std::string> worktree_dirs;
  std::optional<std::string> target_label;
  friend bool operator==(const PendingDeleteTarget&, const PendingDeleteTarget&) = default;
};

// A deletion that waits for the user's confirmation. Nothing registers one any more;
// the commands and the withdrawal still settle any that is found.
struct PendingDelete {
  ipc::dto::ArtifactIdDto artifact_id;
  std::vector<PendingDeleteTarget> targets;
  friend bool operator==(const PendingDelete&, const PendingDelete&) = default;
};

// A withdrawal row whose removal failed, kept for a retry.
struct DeferredDeletion {
  std::string context;
  std::string target_id;
  std::string relative_path;  // context-relative
  std::filesystem::path target_relative;
  ipc::dto::ArtifactIdDto artifact_id;
  std::uint8_t provider = 0;  // 0 claude, 1 codex, 2 antigravity
  std::filesystem::path target_root;
  std::vector<std::string> worktree_dirs;
  bool provider_copy = false;
  bool drafted = false;
  bool approved = false;
  friend bool operator==(const DeferredDeletion&, const DeferredDeletion&) = default;
};

// A confirmed removal that failed or was held, for a later pass to carry out.
struct ConfirmedDeleteRetry {
  ipc::dto::ArtifactIdDto artifact_id;
  std::string context;
  std::string target_id;
  std::string relative_path;
  std::filesystem::path target_path;
  bool inside_git_worktree = false;
  std::vector<std::string> worktree_dirs;
  std::uint8_t provider = 0;
  friend bool operator==(const ConfirmedDeleteRetry&, const ConfirmedDeleteRetry&) = default;
};

struct WithdrawalRecords {
  std::map<PendingDeleteKey, PendingDelete> pending_deletes;
  std::map<WithdrawalCandidate, DeferredDeletion> deferred_deletions;
  std::map<WithdrawalCandidate, ConfirmedDeleteRetry> confirmed_delete_retries;
  friend bool operator==(const WithdrawalRecords&, const WithdrawalRecords&) = default;

  // Drops every entry of `target_id`, and a pending delete left without targets.
  void purge_target(std::string_view target_id);
};

// The application's records, made on first use. Callers hold the sync runtime's mutex.
std::shared_ptr<WithdrawalRecords> withdrawal_records(lib::App& app);

}  // namespace veltrix_lib::sync
