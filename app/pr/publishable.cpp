/*
 * Finds which artifacts differ from main and may be offered for publishing. The ahead paths are
 * filtered by what is on disk, mapped to artifact ids and then cleared of skill deletions with
 * nothing behind them. Both async commands copy the root first and do the git work in a job on a
 * worker, while the skill expansion runs directly. The artifact listing is built on the kept path
 * listing, so the two share one git answer when the cache is available.
 */
#include "app/pr/publishable.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/git/answer_cache.hpp"
#include "app/git/app_runner.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/support.hpp"
#include "app/repository/access.hpp"
#include "app/watcher/notify.hpp"
#include "core/model/identifiers.hpp"
#include "platform/log.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::publishable {
namespace {

using veltrix::model::ArtifactId;


// The workspace's root, copied under its lock.
std::expected<std::filesystem::path, std::string> copied_root(lib::State<ManagedWorkspace>& workspace) {
  // The path is returned by value, copied before `held` releases the lock, so no reference into
  // the workspace gets out.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

// The application's git answers, or none while the watcher misses changes of an
// artifact of the workspace (so a kept answer could be stale). Takes the workspace lock.
std::shared_ptr<git::GitAnswerCache> trusted_answers(lib::App& app, lib::State<ManagedWorkspace>& workspace) {
  // A poisoned lock gives no cache rather than an error. The lock is released on return, before
  // any git work, which also lets a nested call take it again.
  auto held = workspace->lock();
  if (!held || watcher::notify::watch_misses_artifacts(**held)) return nullptr;
  return app.state<git::GitAnswerCache>();
}

// The rule the workspace's listing and `load` follow: a file reached through a link, a
// link itself, a FIFO, a socket or a device is no artifact, so it is never published.
// Nothing at the path is a deletion, which is, and so is a folder in the file's place.
bool publishable_on_disk(const std::filesystem::path& data_root, std::string_view path) {
  auto status = data_files::entry_status(data_root, path);
  if (status) return S_ISREG(status->st_mode) || S_ISDIR(status->st_mode);
  // ENOTDIR means that a parent folder is no longer a folder: for "a/b" with "a" now a file, "b"
  // is gone just as with ENOENT. Other errors, such as a denied access, prove no deletion and keep
  // the path out.
  return status.error().code == ENOENT || status.error().code == ENOTDIR;
}

}  // namespace

std::unexpected<std::string> logged_failure(std::string_view command, std::string text) {
  veltrix::platform::log_warn("veltrix_lib::commands::publishable", "{}: {}", command, text);
  return std::unexpected(std::move(text));
}

// Asks git afresh on each call, without the kept answers that `list_publishable_ids` uses.
std::expected<std::vector<ArtifactId>, std::string> list_publishable_ids_impl(const git::GitRunner& git,
                                                                             const std::filesystem::path& data_root) {
  auto ahead = files_ahead_of_main_impl(git, data_root);
  if (!ahead) return std::unexpected(std::move(ahead.error()));
  return publishable_ids_of(git, data_root, *ahead);
}

std::expected<std::vector<ArtifactId>, std::string> publishable_ids_of(const git::GitRunner& git,
                                                                      const std::filesystem::path& data_root,
                                                                      const std::vector<std::string>& ahead) {
  // A set, because several changed files of one skill map to the same id; it also fixes the order
  // of the result.
  std::set<ArtifactId> ids;
  for (const std::string& path : ahead) {
    if (!publishable_on_disk(data_root, path) || file_has_conflict_markers(data_root, path)) continue;
    // A name with a control character would reach a commit message, a branch and the
    // host's page as it is: such a file is never offered.
    if (veltrix::model::holds_control_character(path)) continue;
    if (auto id = veltrix::workspace::classify_path(path)) {
      ids.insert(std::move(*id));
      continue;
    }
    // A legacy CLAUDE.md stands for its memory once the migration removed it.
    auto memory = pr::memory_legacy::memory_id_from_legacy_path(path);
    // While the legacy file is still a regular file on disk, no migration has replaced it, so it
    // stands for nothing.
    if (!memory || data_files::is_regular_file(data_root, path)) continue;
    // The marker check above looked at the legacy path, so the memory's own file needs its own.
    if (!file_has_conflict_markers(data_root, memory->relative_path())) ids.insert(std::move(*memory));
  }
  std::vector<ArtifactId> publishable;
  for (const ArtifactId& id : ids) {
    // Done after the collection, so each id is checked once however many of its files changed. A
    // failed check fails the whole listing instead of returning a shortened one that looks
    // complete.
    auto phantom = pr::support::skill_delete_is_phantom(git, data_root, id);
    if (!phantom) return std::unexpected(std::move(phantom.error()));
    if (!*phantom) publishable.push_back(id);
  }
  return publishable;
}

std::expected<std::vector<std::string>, std::string> kept_files_ahead_of_main(
    lib::App& app, lib::State<ManagedWorkspace>& workspace, const std::filesystem::path& root) {
  // The temporary shared pointer lives until the end of this full expression, which keeps the
  // cache alive through the call.
  return git::cached_answer(trusted_answers(app, workspace).get(), "files_ahead_of_main", root,
                            [&] { return files_ahead_of_main_impl(git::app_git_runner(app), root); });
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_files_ahead_of_main(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  auto root = copied_root(workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  // The job owns its copies of the workspace handle and root but only refers to `app`, which must
  // outlive the worker. It is `mutable` because `kept_files_ahead_of_main` takes the handle by
  // non-const reference.
  auto job = [&app, workspace, root = std::move(*root)]() mutable {
    return kept_files_ahead_of_main(app, workspace, root);
  };
  auto paths = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // The outer error means the worker itself failed, the inner one that the listing did. Only the
  // inner one goes through `logged_failure`.
  if (!paths) co_return std::unexpected(lib::panicked_text("list_files_ahead_of_main", paths.error().message));
  if (!*paths) co_return logged_failure("list_files_ahead_of_main", std::move(paths->error()));
  co_return std::move(**paths);
}

asio::awaitable<std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string>> list_publishable_ids(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  auto root = copied_root(workspace);
  if (!root) co_return std::unexpected(std::move(root.error()));
  // The return type is spelled out because the returns differ: an unexpected text or a plain
  // vector.
  auto job = [&app, workspace,
              root = std::move(*root)]() mutable -> std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string> {
    auto ids = git::cached_answer(trusted_answers(app, workspace).get(), "publishable_ids", root,
                                  [&]() -> std::expected<std::vector<ArtifactId>, std::string> {
                                    // Runs inside the outer cached computation and takes the
                                    // workspace lock a second time. This works because
                                    // `trusted_answers` has already let go of it; holding it
                                    // across the outer call would make the thread wait for itself.
                                    auto ahead = kept_files_ahead_of_main(app, workspace, root);
                                    if (!ahead) return std::unexpected(std::move(ahead.error()));
                                    return publishable_ids_of(git::app_git_runner(app), root, *ahead);
                                  });
    if (!ids) return std::unexpected(std::move(ids.error()));
    std::vector<ipc::dto::ArtifactIdDto> dtos;
    for (const ArtifactId& id : *ids) dtos.push_back(artifact_id_to_dto(id));
    return dtos;
  };
  auto ids = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!ids) co_return std::unexpected(lib::panicked_text("list_publishable_ids", ids.error().message));
  if (!*ids) co_return logged_failure("list_publishable_ids", std::move(ids->error()));
  co_return std::move(**ids);
}

// The guard has no name because nothing reads it; as a by-value parameter it lasts for the whole
// call.
std::expected<std::vector<ipc::dto::pr::SkillFileChangeDto>, std::string> skill_pr_files(
    repository_access::RepositoryGuard, lib::App& app, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto artifact_id) {
  const ArtifactId id = artifact_id_from_dto(artifact_id);
  // Tested before the lock is taken, so an id of another kind gets an empty success even when the
  // workspace lock is poisoned.
  if (id.kind() != veltrix::model::ArtifactKind::Skill) return {};
  auto root = copied_root(workspace);
  if (!root) return std::unexpected(std::move(root.error()));
  // An empty root also answers with an empty list, before git is run.
  if (root->empty() || !id.checked_disk_path(*root)) return {};
  auto operations = pr::support::skill_folder_file_ops(git::app_git_runner(app), *root, id);
  if (!operations) return logged_failure("skill_pr_files", std::move(operations.error().text));
  return std::move(*operations);
}

}  // namespace veltrix_lib::commands::publishable
