#pragma once
// The sync-target records of "sync-targets.json": per context, the target folders
// its artifacts are distributed into ("targets", a `SyncTargetsBlob`) and the folders
// that target discovery is not to offer again ("dismissed", a `DismissedBlob`). Both
// records may be missing; a record that does not decode makes the whole file
// invalid, and no target is ever skipped or repaired by reading.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/saved_state/store.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync {

inline constexpr const char* kTargetsModule = "veltrix_lib::sync::targets";
inline constexpr std::string_view kTargetsKey = "targets";
inline constexpr std::string_view kDismissedKey = "dismissed";

// How a target folder relates to a git repository.
enum class GitTargetKind { worktree, clone };

// Where a target came from when the companion tool registered it.
enum class TargetSource { workflow_root, workflow_worktree };

// One registered target folder of a context.
struct PersistedTarget {
  std::string id;
  std::string path;  // the target's root folder
  std::optional<std::string> label{};
  std::string added_at;
  bool paused = false;
  std::optional<GitTargetKind> git_kind{};
  std::optional<std::string> git_main_repo{};
  std::optional<TargetSource> source{};
  std::vector<std::string> worktree_dirs{};
  friend bool operator==(const PersistedTarget&, const PersistedTarget&) = default;
};

// The stored label as it may be shown, and why not: the file is the user's to edit, so a
// label that breaks its rule (`field_rules::target_label_fault`, also the doors') is not
// used (the target is named by its path) and its refusal is kept instead.
struct ShownLabel {
  std::optional<std::string> label;
  std::optional<std::string> fault;
};
ShownLabel shown_label(const PersistedTarget& target);

// The target registry: context slug to its targets, in stored order.
struct SyncTargetsBlob {
  std::map<std::string, std::vector<PersistedTarget>> by_context;
  friend bool operator==(const SyncTargetsBlob&, const SyncTargetsBlob&) = default;

  // The "targets" record of a store object (see saved_state::record_from_saved_state);
  // no file or no record gives the empty registry.
  static std::expected<SyncTargetsBlob, std::string> from_saved_state(
      const std::optional<saved_state::StoreObject>& store, std::string_view key = kTargetsKey,
      saved_state::MissingRecord missing = saved_state::MissingRecord::allowed);
};

// Dismissed folders: context slug to folder paths, in stored order (a path may occur
// twice).
struct DismissedBlob {
  std::map<std::string, std::vector<std::string>> by_context;
  friend bool operator==(const DismissedBlob&, const DismissedBlob&) = default;

  static std::expected<DismissedBlob, std::string> from_saved_state(
      const std::optional<saved_state::StoreObject>& store, std::string_view key = kDismissedKey,
      saved_state::MissingRecord missing = saved_state::MissingRecord::allowed);
};

}  // namespace veltrix_lib::sync

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::GitTargetKind>
inline const auto record_of<Self> = [] {
  using K = Self;
  return closed_set("GitTargetKind", veltrix_lib::sync::kTargetsModule,
                    doc(" How a target folder relates to a git repository."), rename_all(snake_case),
                    unit("Worktree", K::worktree, " A linked worktree of another repository."),
                    unit("Clone", K::clone, " A clone of its own."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::TargetSource>
inline const auto record_of<Self> = [] {
  using S = Self;
  return closed_set("TargetSource", veltrix_lib::sync::kTargetsModule,
                    doc(" What registered a target on behalf of the companion tool."), rename_all(snake_case),
                    unit("WorkflowRoot", S::workflow_root, " A workflow's root folder."),
                    unit("WorkflowWorktree", S::workflow_worktree, " A worktree of a workflow."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::PersistedTarget>
inline const auto record_of<Self> = [] {
  using T = Self;
  return record(
      "PersistedTarget", veltrix_lib::sync::kTargetsModule, doc(" One registered sync target of a context."),
      field("id", &T::id, " The target's identifier."), field("path", &T::path, " The target's root folder."),
      field("label", &T::label, " The name the user gave the target, or null."),
      field("added_at", &T::added_at, " When the target was added."),
      field("paused", &T::paused, " Whether syncing into the target is paused.", defaulted),
      field("git_kind", &T::git_kind, " How the folder relates to git, when known.", defaulted, omit_if_none),
      field("git_main_repo", &T::git_main_repo, " The main repository of a worktree.", defaulted, omit_if_none),
      field("source", &T::source, " What registered the target, for the companion tool's.", defaulted,
            omit_if_none),
      field("worktree_dirs", &T::worktree_dirs, " Worktree folders synced with the target.", defaulted,
            omit_if_empty));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::SyncTargetsBlob>
inline const auto record_of<Self> = [] {
  using B = Self;
  return record("SyncTargetsBlob", veltrix_lib::sync::kTargetsModule, doc(" The target registry."),
                field("by_context", &B::by_context, " Each context's targets.", defaulted));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::sync::DismissedBlob>
inline const auto record_of<Self> = [] {
  using B = Self;
  return record("DismissedBlob", veltrix_lib::sync::kTargetsModule,
                doc(" Folders that target discovery does not offer again."),
                field("by_context", &B::by_context, " Each context's dismissed folders.", defaulted));
}();

}  // namespace veltrix::record
