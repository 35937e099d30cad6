/*
 * Reports how side files stand against the main branch and which pull request carries them. A
 * command copies the data root out under the workspace lock, then takes what it needs from the
 * pull-request runtime, and only then hands a job to a blocking worker under its lease. Root files
 * share one coroutine and differ by file name and status function, while the workflow-type and
 * origins commands first work out the files ahead of main and then build rows. The worker's answer
 * is unwrapped in two layers: a failure of the task, then the job's own error.
 */
#include "app/commands/side_file_status.hpp"

#include <utility>

#include "app/git/app_runner.hpp"
#include "app/lib/runtime.hpp"
#include "app/pr/publishable.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"
#include "app/side_files/categories.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/side_files/origins.hpp"
#include "app/side_files/status.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/side_files/workflow_type.hpp"
#include "core/categories.hpp"
#include "core/memory_meta.hpp"
#include "core/workflow_denylist.hpp"

namespace veltrix_lib::commands {

std::optional<std::uint32_t> pending_pull_request(lib::App& app, std::string_view relative_path) {
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held) return std::nullopt;
  // The iterator points into the runtime's own map, so it may be read only while `held` is alive,
  // which lasts until the return.
  auto record = (*held)->files.find(std::string(relative_path));
  if (record == (*held)->files.end()) return std::nullopt;
  // The number is optional in the record too, so a file that has a record but no pending pull
  // request gives the same empty answer as an unknown file.
  return record->second.pending_pr;
}

veltrix_lib::pr::pr_state::FilePrStates pull_request_records(lib::App& app) {
  auto runtime = app.state<veltrix_lib::pr::ManagedPrRuntime>();
  if (!runtime) return {};
  auto held = runtime->lock();
  if (!held) return {};
  // The copy is made before `held` is destroyed, so the caller can read the records later, on
  // another thread, without the runtime's lock.
  return (*held)->files;
}

asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> root_sidecar_status_command(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string_view command, std::string_view name, RootSidecarStatusOf status_of) {
  std::filesystem::path data_root;
  {
    // The inner block ends the guard's life before the first `co_await`; without it the workspace
    // would stay locked while git runs.
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }
  // Taken before the job starts, so the answer carries the number as it was now, even if the
  // record changes while git is at work.
  const std::optional<std::uint32_t> in_pr = pending_pull_request(app, name);
  // The captures are values, and `status_of` is a plain function pointer, so the job needs none of
  // this coroutine's locals.
  auto job = [data_root, in_pr, status_of, git = veltrix_lib::git::app_git_runner(app)] {
    return status_of(git, data_root, in_pr);
  };
  auto status = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  // The outer layer fails when the task itself did not finish; the inner one, tested next, holds
  // the error `status_of` returned.
  if (!status) co_return std::unexpected(lib::panicked_text(command, status.error().message));
  if (!*status) co_return publishable::logged_failure(command, std::move(status->error()));
  co_return std::move(**status);
}

}  // namespace veltrix_lib::commands

namespace veltrix_lib::commands::categories {

asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> categories_registry_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  // Not a coroutine itself: it returns the shared one's awaitable. The guard and workspace handle
  // are moved along as values, and the views passed refer to a literal and a namespace constant,
  // which outlast the suspended work.
  return root_sidecar_status_command(std::move(repository), app, std::move(workspace), "categories_registry_status",
                                     veltrix::categories::kFileName, &categories_file_status);
}

}  // namespace veltrix_lib::commands::categories

namespace veltrix_lib::commands::memory_meta {

asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> memory_meta_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  return root_sidecar_status_command(std::move(repository), app, std::move(workspace), "memory_meta_status",
                                     veltrix::memory_meta::kFileName, &memory_meta_file_status);
}

}  // namespace veltrix_lib::commands::memory_meta

namespace veltrix_lib::commands::workflow_denylist {

asio::awaitable<std::expected<CategoriesRegistryStatusDto, std::string>> workflow_denylist_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  return root_sidecar_status_command(std::move(repository), app, std::move(workspace), "workflow_denylist_status",
                                     veltrix::workflow_denylist::kFileName, &denylist_pr_status);
}

}  // namespace veltrix_lib::commands::workflow_denylist

namespace veltrix_lib::commands::workflow_type {

asio::awaitable<std::expected<std::vector<WorkflowTypePrStatusDto>, std::string>> workflow_types_pr_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }
  veltrix_lib::pr::pr_state::FilePrStates records = pull_request_records(app);
  // `app` is captured by reference and must outlive the worker. The workspace handle travels with
  // the copied root because the ahead set is computed from both inside the job.
  auto job = [&app, workspace, data_root, records = std::move(records),
              git = veltrix_lib::git::app_git_runner(app)]() mutable -> std::expected<std::vector<WorkflowTypePrStatusDto>, std::string> {
    auto ahead = publishable::kept_files_ahead_of_main(app, workspace, data_root);
    // A failed ahead set ends the job before any row is built, and its text leaves through the
    // same inner error as a failure of the rows.
    if (!ahead) return std::unexpected(std::move(ahead.error()));
    return workflow_types_pr_status_inner(git, data_root, *ahead, records);
  };
  auto rows = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!rows) co_return std::unexpected(lib::panicked_text("workflow_types_pr_status", rows.error().message));
  if (!*rows) co_return publishable::logged_failure("workflow_types_pr_status", std::move(rows->error()));
  co_return std::move(**rows);
}

}  // namespace veltrix_lib::commands::workflow_type

namespace veltrix_lib::commands::origins {

asio::awaitable<std::expected<std::vector<OriginsPrStatusDto>, std::string>> origins_pr_status(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace) {
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) co_return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
  }
  veltrix_lib::pr::pr_state::FilePrStates records = pull_request_records(app);
  // Same shape as the workflow-type job: the records are moved in as a snapshot, while the ahead
  // set is computed when the worker runs and may therefore be newer than they are.
  auto job = [&app, workspace, data_root, records = std::move(records),
              git = veltrix_lib::git::app_git_runner(app)]() mutable -> std::expected<std::vector<OriginsPrStatusDto>, std::string> {
    auto ahead = publishable::kept_files_ahead_of_main(app, workspace, data_root);
    if (!ahead) return std::unexpected(std::move(ahead.error()));
    return origins_pr_status_inner(git, data_root, *ahead, records);
  };
  auto rows = co_await repository_access::spawn_leased_blocking(app, repository.lease, std::move(job));
  if (!rows) co_return std::unexpected(lib::panicked_text("origins_pr_status", rows.error().message));
  if (!*rows) co_return publishable::logged_failure("origins_pr_status", std::move(rows->error()));
  co_return std::move(**rows);
}

}  // namespace veltrix_lib::commands::origins
