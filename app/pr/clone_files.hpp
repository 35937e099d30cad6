#pragma once
// The file work of the reverts to main: they put files of the data clone back to what a
// revision carries with plain file writes and removals, never with a git command that
// changes the clone. Repository paths come from git or from the interface and name
// files of a shared repository, which may commit links: every write, removal and prune
// here opens beneath the data root and follows no link. Each records its path as a
// self-write first, so the watcher stays quiet; the caller reloads the workspace.
// Nothing rolls back: a failure leaves the earlier writes and removals in place.
// Blocking; no state is kept.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/runner.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::git {

// What happened to one path that was handled: main carries it and its bytes were
// written; main lacks it and the local file was removed; main lacks it and nothing was
// there.
enum class RevertKind { Wrote, Deleted, Noop };

// A touched repository path and what happened to it.
struct RevertedPath {
  std::string path;
  RevertKind kind = RevertKind::Noop;
  friend bool operator==(const RevertedPath&, const RevertedPath&) = default;
};

// The data root joined with `path`, a "/"-separated repository path. Fails with
// "invalid path: <path>" for an empty path, a "\", a control character (the path then
// quoted and cut short, as for one over 4096 bytes) or one of `"*:<>?|`, an
// empty, "." or ".." segment, or a segment that is `.git` or `git~1` once its trailing
// dots and spaces are dropped (ASCII case ignored): every path accepted here can also
// be checked out on Windows.
std::expected<std::filesystem::path, std::string> git_repo_path(const std::filesystem::path& data_root,
                                                                std::string_view path);

// Records the file as a self-write, creates its missing folders and replaces it with
// `bytes` atomically, all beneath the data root; a link on the way or at the file
// fails. Fails with "create dir <parent> failed: <error>" or "write <path> failed:
// <error>". `path` must have passed `git_repo_path`.
std::expected<void, std::string> write_repo_file(fs::self_writes::RecentSelfWrites& self_writes,
                                                 const std::filesystem::path& data_root, std::string_view path,
                                                 std::string_view bytes);

// With `bytes`, `write_repo_file` (Wrote); without, removes the file or the link at
// `path` (Deleted), or answers Noop, recording nothing, when nothing stands there.
// Fails with the texts of `git_repo_path` and `write_repo_file`, or "remove <path>
// failed: <error>" (a folder at the path, or a link on the way).
std::expected<RevertKind, std::string> write_or_remove_repo_file(const std::filesystem::path& data_root,
                                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                                 std::string_view path,
                                                                 const std::optional<std::string>& bytes);

// Removes, depth first, every folder below the repository folder `folder` that is left
// empty once its own sub-folders were pruned, and `folder` itself when it ends empty.
// A missing folder, or one that is a link or no folder, is left alone; a link below is
// an entry, so it is never entered and its folder stays. Fails with "read dir <folder>
// failed: <error>" or "remove dir <folder> failed: <error>".
std::expected<void, std::string> prune_empty_dirs(const std::filesystem::path& data_root, std::string_view folder);

// The skill whose own SKILL.md `path` is ("\" read as "/"), in exactly its canonical
// spelling; none for an asset, another case of the name, or any other artifact.
std::optional<veltrix::model::ArtifactId> skill_id_for_own_skill_md(std::string_view path);

// The files that revert a skill folder to a revision.
struct SkillFolderPlan {
  struct Restore {
    std::string path;  // repository path
    std::filesystem::path clone_path;
    std::string bytes;  // at the revision
  };
  struct Extra {
    std::string path;
    std::filesystem::path clone_path;
  };
  std::filesystem::path data_root;
  std::string folder_path;        // the skill folder's repository path, ending in "/"
  std::filesystem::path folder;   // the data root joined with it
  std::vector<Restore> files;     // as the revision lists them
  std::vector<Extra> extras;      // in the folder now, not at the revision; byte order
};

// The plan step: what `revision` (origin/main's commit id) carries under the skill's
// folder and which files the working folder holds beside them. Reads only. Fails with
// "<path> is not a skill", "git ls-tree origin/main -- <folder> failed: <error>", "git
// cat-file --batch origin/main failed: <error>", "origin/main carries no blob for
// <path>" or "invalid path: <path>".
std::expected<SkillFolderPlan, std::string> origin_main_skill_files(const GitRunner& git,
                                                                    const std::filesystem::path& data_root,
                                                                    std::string_view revision,
                                                                    const veltrix::model::ArtifactId& skill);

// The restore step: records the folder, then writes every planned file in order. One
// Wrote row per file, or the first failure (the files written before it stay).
std::expected<std::vector<RevertedPath>, std::string> write_repo_files(fs::self_writes::RecentSelfWrites& self_writes,
                                                                       const SkillFolderPlan& plan);

// The delete step, run only after every restore succeeded: records the folder, removes
// each extra ("remove <path> failed: <error>"), then prunes the folder's empty folders
// and the folder itself. One Deleted row per removed file, or the first failure.
std::expected<std::vector<RevertedPath>, std::string> remove_skill_extras(
    fs::self_writes::RecentSelfWrites& self_writes, const SkillFolderPlan& plan);

// A sync copy's key: its context folder and its context-relative key.
using CopyKey = std::pair<std::string, std::string>;

// The keys of the sync copies whose sources the Deleted rows removed, sorted: a skill's
// own SKILL.md stands for its whole folder ("skills/<name>/"), any other path for its
// Claude-layout copy when it has one.
std::set<CopyKey> upstream_target_layout(const std::vector<RevertedPath>& rows);

// The memory each path denotes, in order: a memory's AGENTS.md, or the memory whose
// legacy CLAUDE.md it is; other paths are skipped.
std::vector<veltrix::model::ArtifactId> memory_path_filter(const std::vector<std::string>& paths);

// Adds to `ids` each memory that `listed` (a revision's paths; `listed_set` the same
// paths) carries only as its legacy CLAUDE.md, not as its AGENTS.md.
void collect_memory_ids(const std::vector<std::string>& listed, const std::set<std::string>& listed_set,
                        std::set<veltrix::model::ArtifactId>& ids);

}  // namespace veltrix_lib::git
