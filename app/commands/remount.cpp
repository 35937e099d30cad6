/*
 * Waits for the exclusive repository lease, then hands it to a blocking worker that runs the
 * activation, and folds the outcome into one result.
 */
#include "app/commands/remount.hpp"

#include <filesystem>
#include <utility>

#include "app/data_folder/switching.hpp"
#include "app/lib/runtime.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::commands::remount {

asio::awaitable<std::expected<std::monostate, std::string>> remount_workspace(
    repository_access::RepositoryRequest request, lib::App& app, std::string repo_root) {
  repository_access::ExclusiveRepositoryLease lease = co_await repository_access::acquire_exclusive(app);
  // The lease moves into the job so that it lasts as long as the work. `app` is held by reference
  // and must outlive the worker.
  auto job = [&app, token = std::move(request.token), root = std::filesystem::path(std::move(repo_root)),
              lease = std::move(lease)]() mutable {
    return data_folder::switching::remount_worker(app, token, root, std::move(lease));
  };
  auto activated = co_await lib::spawn_blocking(app.runtime(), std::move(job));
  // The outer result tells whether the worker ran; the inner one carries the activation's own
  // error.
  if (!activated) co_return std::unexpected(std::string("Repository activation worker failed"));
  if (!*activated) co_return std::unexpected(std::move(activated->error()));
  co_return std::monostate{};
}

}  // namespace veltrix_lib::commands::remount
