/*
 * Works out which artifacts differ from the main branch and serves that to the interface. The
 * commands share one path: copy the root under the workspace lock, let the lock go, then run git
 * on the copy, so slow git work never holds the workspace. The two listings hand that work to a
 * leased worker and await it, while the skill expansion runs it inline. Artifact ids come from the
 * changed paths by dropping conflicted files, classifying the rest and finally removing phantom
 * skill deletions.
 */
#include "app/commands/publishable.hpp"

#include <set>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/support.hpp"
#include "app/repository/access.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::publishable {
namespace {

using veltrix::model::ArtifactId;

// The workspace's root, copied under its lock.
std::expected<std::filesystem::path, std::string> copied_root(lib::State<ManagedWorkspace>& workspace) {
  // The path is copied into the result before `held` is destroyed, so callers keep no reference
  // into the workspace.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

}  // namespace

std::vector<ArtifactId> list_publishable_ids_impl(const pr::git_cli::GitRunner& git,
                                                  const std::filesystem::path& data_root) {
  // Several changed paths can map to one artifact; the set keeps one id and gives the sorted order
  // of the answer.
  std::set<ArtifactId> ids;
  for (const std::string& path : files_ahead_of_main_impl(git, data_root)) {
    // This skips the path, not the artifact: another changed path without markers can still bring
    // in the same id.
    if (file_has_conflict_markers(data_root, path)) continue;
    if (auto id = veltrix::workspace::classify_path(path)) {
      ids.insert(std::move(*id));
      continue;
    }
    // A legacy CLAUDE.md stands for its memory once the migration removed it.
    auto memory = pr::memory_legacy::memory_id_from_legacy_path(path);
    // While the legacy file is still on disk it adds nothing; the memory's own path may still be
    // listed by itself.
    if (!memory || data_files::is_regular_file(data_root, path)) continue;
    if (!file_has_conflict_markers(data_root, memory->relative_path())) ids.insert(std::move(*memory));
  }
  // Runs after the loop so that each id is checked once, however many of its files changed.
  std::erase_if(ids, [&](const ArtifactId& id) { return pr::support::skill_delete_is_phantom(git, data_root, id); });
  return {ids.begin(), ids.end()};
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_files_ahead_of_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  auto root = copied_root(workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  // The job owns its root, so the worker touches neither this coroutine's locals nor the
  // workspace.
  auto job = [root = std::move(*root)] { return files_ahead_of_main_impl(pr::git_cli::GitRunner{}, root); };
  auto paths = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!paths) co_return std::unexpected(lib::panicked_text("list_files_ahead_of_main", paths.error().message));
  co_return std::move(*paths);
}

asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> list_publishable_ids(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  auto root = copied_root(workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  auto job = [root = std::move(*root)] {
    std::vector<ipc::dto::ArtifactIdDto> dtos;
    for (const ArtifactId& id : list_publishable_ids_impl(pr::git_cli::GitRunner{}, root)) {
      dtos.push_back(artifact_id_to_dto(id));
    }
    return dtos;
  };
  auto ids = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!ids) co_return std::unexpected(lib::panicked_text("list_publishable_ids", ids.error().message));
  co_return std::move(*ids);
}

std::expected<std::vector<ipc::dto::pr::SkillFileChangeDto>, std::string> skill_pr_files(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace, ipc::dto::ArtifactIdDto artifact_id) {
  const ArtifactId id = artifact_id_from_dto(artifact_id);
  // The empty braces make a successful, empty list, not an error.
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return {};
  auto root = copied_root(workspace);
  if (!root) return std::unexpected(std::move(root.error()));
  if (root->empty() || !id.checked_disk_path(*root)) return {};
  return pr::support::skill_folder_file_ops(pr::git_cli::GitRunner{}, *root, id);
}

}  // namespace veltrix_lib::commands::publishable
