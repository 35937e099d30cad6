#pragma once
// The change set of one pull-request bucket: the composer's file changes (an artifact
// and an operation each) turned into the files the branch writer applies. A memory
// expands to its AGENTS.md and the removal of its legacy CLAUDE.md, a skill to every
// file of its folder, and the delete and create halves of a live in-app rename pair
// into one atomic rename. Reads the working tree and `origin/main`; blocking.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/git/runner.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/pr/create/publication_error.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::create {

using ipc::dto::pr::PrFileOp;

// One file write or delete: its artifact (none for a path-only side file), its
// data-relative path with "/" separators and the operation.
struct ExpandedOp {
  std::optional<veltrix::model::ArtifactId> id;
  std::string relative_path;
  PrFileOp operation = PrFileOp::Update;
  friend bool operator==(const ExpandedOp&, const ExpandedOp&) = default;
};

// One rename published as a single commit.
struct ExpandedRename {
  veltrix::model::ArtifactId old_id;
  veltrix::model::ArtifactId new_id;
  std::string old_path;
  std::string new_path;
  friend bool operator==(const ExpandedRename&, const ExpandedRename&) = default;
};

// Both lists in planning order.
struct BucketChanges {
  std::vector<ExpandedOp> operations;
  std::vector<ExpandedRename> renames;
  friend bool operator==(const BucketChanges&, const BucketChanges&) = default;
};

// An old and a new data-relative path, as `commands::renames::live_rename_pairs` keeps them.
using RenamePair = std::pair<std::string, std::string>;

// Plans `changes` in order. Every identity must first pass `checked_disk_path`, whose
// text is the refusal. Each pair of `pairs` whose paths are both unused, whose old half
// is a delete and new half a create of `changes`, and whose artifacts are neither
// contexts nor skills becomes one rename. Every other change gives: for a memory the
// operations of `clone_scope::file_ops_for_create` (or `…_for_update`), for a skill
// those of `support::skill_folder_file_ops` whatever its operation, else one operation
// on its own path, a delete only past `clone_scope::ensure_deletable_path`, whose text
// is the refusal (each refusal a `Validation`). `tracked`, given for an update, holds the paths of the pull request
// being updated: a tracked path is never the same as main, and both expansions count
// tracked paths as present. A skill whose folder cannot be walked fails as `Storage`
// with the folder's name; a skill folder git cannot list or read on main, or a memory
// whose legacy file git cannot read there, fails as `Git` with git's text.
std::expected<BucketChanges, PublicationError> plan_changes(const git::GitRunner& git,
                                                       const std::filesystem::path& data_root,
                                                       const std::vector<ipc::dto::pr::PrFileChangeDto>& changes,
                                                       const std::vector<std::string>* tracked,
                                                       const std::vector<RenamePair>& pairs);

// The change set of one bucket of a creation: `plan_changes` of its `file_changes`.
std::expected<BucketChanges, PublicationError> plan_bucket_changes(const git::GitRunner& git,
                                                              const std::filesystem::path& data_root,
                                                              const ipc::dto::pr::PrBucketSpec& bucket,
                                                              const std::vector<RenamePair>& pairs);

}  // namespace veltrix_lib::pr::create
