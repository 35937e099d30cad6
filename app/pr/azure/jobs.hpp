#pragma once
// The blocking tasks through which the pull-request code reaches an Azure DevOps Server,
// and the one way they are spawned. A task runs one library operation with a fresh
// handle and hands back the GitHub-shaped result or a `GhError` converted by
// `devops_error_to_gh_error`. The writes change only veltrix/<user>/<branch>.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/azure/connection.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::azure {

using veltrix::azure_devops::CancelFlag;
using veltrix::azure_devops::DevOpsConnection;

// The active pull requests, as `GhPull`.
std::expected<std::vector<client::GhPull>, client::GhError> devops_open_pulls_job(const DevOpsConnection& connection,
                                                                                  CancelFlag cancel);
// The pull requests of `branch`, any status.
std::expected<std::vector<client::GhPull>, client::GhError> devops_branch_pulls_job(
    const DevOpsConnection& connection, CancelFlag cancel, const std::string& branch);
std::expected<client::GhPull, client::GhError> devops_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                               std::uint32_t number);
// The credential's account (its identity id must be a UUID other than the nil UUID,
// else `Auth`), once the repository read proved access; no scopes.
std::expected<client::AuthenticatedUser, client::GhError> devops_account_job(const DevOpsConnection& connection,
                                                                             CancelFlag cancel);
// The account and the repository, checked by `validate_provider_ids`.
std::expected<repository::AccessResult, client::GhError> devops_repository_access_job(
    const DevOpsConnection& connection, CancelFlag cancel);

// Branches: the tip (none when absent), creation at a commit, deletion at the tip.
std::expected<std::optional<std::string>, client::GhError> devops_branch_tip_job(const DevOpsConnection& connection,
                                                                                 CancelFlag cancel,
                                                                                 std::string_view branch);
std::expected<void, client::GhError> devops_create_branch_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                              std::string_view branch, std::string_view start_commit);
std::expected<void, client::GhError> devops_delete_branch_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                              std::string_view branch);

// Files: the blob id at a branch; the contents record (blob id, padded base64 without
// line breaks, "base64") or just the bytes; a put answering the new blob id; a delete;
// a rename with new content in one commit, answering the commit id.
std::expected<client::GhContentsFile, client::GhError> devops_contents_sha_job(const DevOpsConnection& connection,
                                                                               CancelFlag cancel, std::string_view path,
                                                                               std::string_view branch);
std::expected<client::GhContentsFileWithBody, client::GhError> devops_contents_at_ref_job(
    const DevOpsConnection& connection, CancelFlag cancel, std::string_view path, std::string_view branch);
std::expected<std::string, client::GhError> devops_file_bytes_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                                  std::string_view path, std::string_view branch);
std::expected<std::string, client::GhError> devops_put_contents_job(const DevOpsConnection& connection,
                                                                    CancelFlag cancel, std::string_view branch,
                                                                    std::string_view path, std::string_view content,
                                                                    std::optional<std::string_view> expected_blob,
                                                                    std::string_view message);
std::expected<void, client::GhError> devops_delete_contents_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                                std::string_view branch, std::string_view path,
                                                                std::string_view expected_blob,
                                                                std::string_view message);
std::expected<std::string, client::GhError> devops_rename_commit_job(
    const DevOpsConnection& connection, CancelFlag cancel, std::string_view branch, std::string_view base_commit,
    std::string_view old_path, std::string_view new_path, std::string_view content, std::string_view message);

// Pull requests: opening one, its "no-auto-merge" label, its changed files, abandoning it.
std::expected<client::GhPull, client::GhError> devops_create_pull_job(const DevOpsConnection& connection,
                                                                      CancelFlag cancel, std::string_view title,
                                                                      std::string_view description,
                                                                      std::string_view source, std::string_view target);
std::expected<void, client::GhError> devops_label_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                           std::uint32_t number);
std::expected<std::vector<client::GhPullFile>, client::GhError> devops_pull_files_job(
    const DevOpsConnection& connection, CancelFlag cancel, std::uint32_t number);
std::expected<void, client::GhError> devops_abandon_pull_job(const DevOpsConnection& connection, CancelFlag cancel,
                                                             std::uint32_t number);

namespace detail {
// Raises the flag when the caller's wait ends, also when the coroutine is dropped.
struct RaiseOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  ~RaiseOnExit() { flag->store(true); }
};

// The wait of `spawn_devops_job`, over the job's result type only: g++ 12 flags a
// coroutine frame that holds a lambda of an unnamed namespace (-Wsubobject-linkage).
template <class Result>
asio::awaitable<Result> spawn_erased_devops_job(lib::App& app, const repository_access::RepositoryLease& lease,
                                                std::move_only_function<Result(CancelFlag)> job) {
  RaiseOnExit raise{std::make_shared<std::atomic<bool>>(false)};
  auto task = [job = std::move(job), flag = CancelFlag(raise.flag)]() mutable { return job(flag); };
  auto finished = co_await repository_access::spawn_leased_blocking(app, lease, std::move(task));
  if (!finished) {
    co_return std::unexpected(
        client::GhError{client::GhError::Network{client::GhErrorText{std::string(repository::kDevOpsWorkerFailedText), {}}}});
  }
  co_return std::move(*finished);
}
}  // namespace detail

// Runs `job(flag)` on the blocking pool with a share of `lease` and a fresh flag that is
// raised once this wait ends. A job that throws is the network failure "Azure DevOps
// worker failed".
template <class Job>
auto spawn_devops_job(lib::App& app, const repository_access::RepositoryLease& lease, Job job)
    -> asio::awaitable<decltype(job(CancelFlag{}))> {
  using Result = decltype(job(CancelFlag{}));
  return detail::spawn_erased_devops_job<Result>(app, lease, std::move_only_function<Result(CancelFlag)>(std::move(job)));
}

}  // namespace veltrix_lib::pr::azure
