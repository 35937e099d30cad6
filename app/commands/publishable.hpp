#pragma once
// What the user could publish: the data-relative paths whose working-tree content
// differs from the fetched `origin/main`, the artifacts those are, and the per-file
// expansion of one skill for the composer. Read-only local git and file reads; the
// blocking functions run on the blocking pool, except `skill_pr_files`.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands::publishable {

// Whether `<root>/.git` (links followed) is a folder: a linked worktree's `.git` file
// does not count.
bool has_git_folder(const std::filesystem::path& data_root);

// The tracked paths that differ from `origin/main` (`diff --name-only`) and the untracked
// ones not ignored, minus those equal to their `origin/main` blob under
// `file_hash_for_sync`; "/"-separated, byte order, without repeats. Never fails: no root,
// no `.git` folder or a failing git run shrinks the answer.
std::vector<std::string> files_ahead_of_main_impl(const veltrix_lib::pr::git_cli::GitRunner& git,
                                                  const std::filesystem::path& data_root);

// Whether the regular file `relative` beneath the root (no link, never blocking on a
// FIFO) is UTF-8 text holding a conflict region: some line begins with seven "<". A
// missing, unreadable or non-UTF-8 file has none.
bool file_has_conflict_markers(const std::filesystem::path& data_root, std::string_view relative);

// The artifacts of the ahead set, each once, in identity order: every path without
// conflict markers that classifies to an artifact (a deleted file too), and the memory
// of a legacy CLAUDE.md that is gone from disk while its AGENTS.md has no markers; a
// skill stays only while its SKILL.md is on disk or on `origin/main`. Never fails.
std::vector<veltrix::model::ArtifactId> list_publishable_ids_impl(const veltrix_lib::pr::git_cli::GitRunner& git,
                                                                  const std::filesystem::path& data_root);

// The commands. Each copies the root under the workspace lock ("workspace lock
// poisoned") and releases it before git runs. The two listings run on a blocking worker
// that holds the admission's lease; a failed worker answers "<command> task panicked:
// <what>".
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_files_ahead_of_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);
asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> list_publishable_ids(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);
// `skill_folder_file_ops` against `origin/main`, run on the calling thread; [] for an id
// that is not a skill or whose names are no single path components.
std::expected<std::vector<ipc::dto::pr::SkillFileChangeDto>, std::string> skill_pr_files(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto artifact_id);

}  // namespace veltrix_lib::commands::publishable
