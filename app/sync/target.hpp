#pragma once
// Probes of target folders that read and never write into them: the git kind of a
// target and its main repository, whether a repository still lists a worktree and
// which repositories to ask, the refresh that keeps the stored kinds current, and which
// paths of a target belong to a repository nested in it and are left alone.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "app/git/runner.hpp"
#include "app/sync/targets.hpp"

namespace veltrix_lib::sync::target {

// Whether `<folder>/.git` exists, as a file or a folder (links followed); an entry
// whose status cannot be read counts as absent.
bool has_git_dir(const std::filesystem::path& folder);

struct GitKindProbe {
  GitTargetKind kind = GitTargetKind::clone;
  std::optional<std::filesystem::path> main_repo;  // a worktree's main repository
  friend bool operator==(const GitKindProbe&, const GitKindProbe&) = default;
};

// A `.git` folder: a clone. A `.git` file naming a git folder with a `commondir` (a
// linked worktree): a worktree whose main repository holds that common folder. A
// `.git` file naming a git folder without one (a submodule, a separate git folder): a
// clone. None when `<folder>/.git` is missing or names no readable git folder.
std::optional<GitKindProbe> probe_git_kind(const std::filesystem::path& folder);

enum class WorktreeListing { yes, no, unknown };

// Whether `git -C <repository> worktree list --porcelain` lists `path` (by `path_eq`).
// Unknown when the repository is no folder holding `.git`, or git cannot start, exits
// non-zero (a repository of another owner, which git's safe.directory refuses) or
// passes `limit`, at which it is killed.
WorktreeListing worktree_list(const git::GitRunner& runner, const std::filesystem::path& repository,
                              const std::filesystem::path& path,
                              std::chrono::milliseconds limit = git::worktree_probe_limit);

// The repositories that may list `target` as a worktree: a worktree's main repository,
// none when unset. None for a clone, and none for a target of no git kind: every cycle
// records the kind of each folder it finds, so such a folder held no checkout, which no
// repository lists (asking its siblings' repositories would remove a plain folder that
// is only briefly missing).
std::vector<std::string> worktree_parent_candidates(const PersistedTarget& target);

// Probes every target whose folder exists and stores the kinds that changed, in
// `targets` and in the file: one targets transaction applies the probed kind and main
// repository by id to the registry as it stands then, so a target added or paused
// meanwhile is kept. Saves nothing when every probe matches; a failed save is dropped
// (the next cycle finds the same difference).
void refresh_target_git_kinds(const std::filesystem::path& targets_file, SyncTargetsBlob& targets);

// Whether `path` is a folder, links followed; an entry whose status cannot be read is
// none.
bool is_folder(const std::filesystem::path& path);
// `is_folder` that keeps the status it read, for a writer about to look at it again.
bool is_folder(const std::filesystem::path& path, struct stat& status);

// Whether `name` is ".codex", ".claude", ".agents" or ".gemini", ignoring ASCII case.
bool is_agent_tool_dir_name(std::string_view name);

// Whether the first plain component of `relative` that is UTF-8 is one of `names`,
// byte for byte; false for an empty list.
bool name_in_list(const std::filesystem::path& relative, const std::vector<std::string>& names);

// Whether `relative` under `root` belongs to a repository nested in the target: never
// below an agent-tool folder; always below one of `worktree_dirs`; otherwise when a
// folder between the root and the path holds `.git` (the root and the path itself are
// not tested).
bool is_skipped_path(const std::filesystem::path& root, const std::filesystem::path& relative,
                     const std::vector<std::string>& worktree_dirs);

}  // namespace veltrix_lib::sync::target
