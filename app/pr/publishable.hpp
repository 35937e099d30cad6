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

#include "app/data/files_ahead.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::commands::publishable {

// Logs "<command>: <text>" once and gives `text` as the command's failure.
std::unexpected<std::string> logged_failure(std::string_view command, std::string text);

// The artifacts of the ahead set, each once, in identity order: every path without a
// control character and without conflict markers that classifies to an artifact and is a regular file reached through
// no link (or is gone: a deleted file too), and the memory
// of a legacy CLAUDE.md that is gone from disk while its AGENTS.md has no markers; a
// skill stays only while its SKILL.md is on disk or on `origin/main`. Fails as
// `files_ahead_of_main_impl` does, or with the text of main's failed listing.
std::expected<std::vector<veltrix::model::ArtifactId>, std::string> list_publishable_ids_impl(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root);
// The same of an ahead set already listed.
std::expected<std::vector<veltrix::model::ArtifactId>, std::string> publishable_ids_of(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root,
    const std::vector<std::string>& ahead);

// `files_ahead_of_main_impl` of `root`, the mounted workspace's, kept among the
// application's git answers while they can be trusted: one answer for every caller
// until what it read changes. Takes the workspace lock; blocking.
std::expected<std::vector<std::string>, std::string> kept_files_ahead_of_main(
    lib::App& app, lib::State<ManagedWorkspace>& workspace, const std::filesystem::path& root);

// The commands. Each copies the root under the workspace lock ("workspace lock
// poisoned") and releases it before git runs. The two listings run on a blocking worker
// that holds the admission's lease; a failed worker answers "<command> task panicked:
// <what>", a git run that did not finish its text (logged).
asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_files_ahead_of_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);
asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> list_publishable_ids(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace);
// `skill_folder_file_ops` against `origin/main`, run on the calling thread; [] for an id
// that is not a skill or whose names are no single path components. Fails with the
// listing's text when git does not list main (logged).
std::expected<std::vector<ipc::dto::pr::SkillFileChangeDto>, std::string> skill_pr_files(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto artifact_id);

}  // namespace veltrix_lib::commands::publishable
