#pragma once
// What the pull-request code reads of the rest of the application: the data folder of
// the mounted workspace, the files of a skill folder in the working tree and against
// `origin/main`, and the push-time checks of the side files, which have no artifact
// identity. Git here only reads the fetched `origin/main`; blocking.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/cat_file.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/lib/app.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::support {

// A skill's folder as a repository path ending in "/" (its SKILL.md path without the
// file name, "\" written "/"); none for every other kind.
std::optional<std::string> skill_repo_dir(const veltrix::model::ArtifactId& id);

// The repository paths of the files the skill folder `folder` (as `skill_repo_dir` gives
// it) holds in the working tree, in byte order: its SKILL.md when that is a regular file,
// and every file of its folder walk (`walk_folder_tree`: hidden names, temporary files
// and links are left out). Nothing is read through a link; a missing folder holds no
// files; a folder or sub-folder that cannot be read fails with "read <folder>: <error>".
std::expected<std::set<std::string>, std::string> skill_working_files(const std::filesystem::path& data_root,
                                                                      std::string_view folder);

// One file of a skill folder and what publishing the skill does to it.
using SkillFileOp = ipc::dto::pr::SkillFileChangeDto;

// Why a skill folder's scan is not to be trusted: the walk of its working files failed
// (`walk`: a folder could not be read, named in `text`), or git did not list main or
// read main's contents (`git`: its text).
struct SkillScanFailure {
  enum class Source { walk, git };
  Source source = Source::walk;
  std::string text;
  friend bool operator==(const SkillScanFailure&, const SkillScanFailure&) = default;
};

// A skill folder against `origin/main`: the working files W, the listing M of the folder
// at `origin/main` (`listed` false and `listing_failure` saying why when the listing,
// the read of main's contents or the walk of W failed, the scan then not to be trusted),
// and the operations: for each path of W in byte order, create when M lacks it, update when
// its content hash differs from main's blob (an unreadable file differs), nothing when
// equal; then delete for each path of D not in W, D being `extra_paths` when given
// (such as a pull request's own paths), else M.
struct SkillFolderScan {
  bool listed = true;
  SkillScanFailure listing_failure;
  std::set<std::string> main_files;
  std::vector<SkillFileOp> operations;
  std::set<std::string> working_files;
};

// Scans the skill `id`'s folder as above. Any other kind, or a skill whose slug or
// context is no single path component, gives an empty scan without reading anything.
// `skill_folder_scans` scans several in order, with one listing of main for all of them
// and one batch of blobs (a failed listing or batch marks every scan unlisted).
std::vector<SkillFolderScan> skill_folder_scans(const git::GitRunner& git, const std::filesystem::path& data_root,
                                                const std::vector<veltrix::model::ArtifactId>& ids,
                                                const std::optional<std::vector<std::string>>& extra_paths =
                                                    std::nullopt);
// The same with main's whole tree already listed at the commit `main_commit`: M comes
// from `main_listing` (no listing of its own) and the blobs are read at that commit.
std::vector<SkillFolderScan> skill_folder_scans(const git::GitRunner& git, const std::filesystem::path& data_root,
                                                const std::vector<veltrix::model::ArtifactId>& ids,
                                                std::string_view main_commit, const git::TreeListing& main_listing);
SkillFolderScan skill_folder_scan(const git::GitRunner& git, const std::filesystem::path& data_root,
                                  const veltrix::model::ArtifactId& id,
                                  const std::optional<std::vector<std::string>>& extra_paths = std::nullopt);

// The operations of `skill_folder_scan`: the one expansion of a skill that the composer
// shows and the publishing code applies. Fails with `listing_failure` when main could
// not be listed: a working-tree walk alone would show every file as created.
std::expected<std::vector<SkillFileOp>, SkillScanFailure> skill_folder_file_ops(
    const git::GitRunner& git, const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id,
    const std::optional<std::vector<std::string>>& extra_paths = std::nullopt);

// Whether deleting the skill `id` would change nothing: its SKILL.md is no regular file
// in the working tree, and `origin/main` does not list exactly that path. A skill whose
// names are no single path components counts as phantom; false for other kinds. Fails
// with the listing's text when git does not list main.
std::expected<bool, std::string> skill_delete_is_phantom(const git::GitRunner& git,
                                                         const std::filesystem::path& data_root,
                                                         const veltrix::model::ArtifactId& id);

// Whether a side file's working-tree file may be pushed; `reason` is "ParseError"
// exactly when it is blocked.
struct SidecarPushCheck {
  bool blocked = false;
  std::optional<std::string> reason;
  friend bool operator==(const SidecarPushCheck&, const SidecarPushCheck&) = default;
};

// The push-time checks of "categories.yaml" and "memory-meta.yaml" at the root, and of
// a context's "workflow-type.json" or "origins.yaml" at the data-relative `relative`.
// Blocked when the text holds a conflict region (a line beginning with seven "<") or
// is not what its format reads (a registry that parses and validates, one JSON value,
// an origins file); for origins also when the bytes are not UTF-8. A missing or
// unreadable file, a link or anything but a regular file is not blocked: the callers
// judge existence. Files are opened beneath the root, never blocking on a FIFO.
SidecarPushCheck categories_push_check(const std::filesystem::path& data_root);
SidecarPushCheck memory_meta_push_check(const std::filesystem::path& data_root);
SidecarPushCheck workflow_type_push_check(const std::filesystem::path& data_root, std::string_view relative);
SidecarPushCheck origins_push_check(const std::filesystem::path& data_root, std::string_view relative);
// The same for "workflow-type-denylist.yaml" at the root: blocked when its text holds a
// conflict region, does not parse as a denylist or names an entry the denylist refuses
// (such as "global"); a blank file is an empty list.
SidecarPushCheck denylist_push_check(const std::filesystem::path& data_root);

}  // namespace veltrix_lib::pr::support
