/*
 * Reads, writes and deletes single repository files through whichever provider the clone uses.
 * Each function picks the provider's branch, packs its arguments into a job that owns them, and
 * awaits that job under the repository lease. Only DevOps jobs are handed a cancel flag. The app,
 * lease and provider are taken by reference, so the caller must keep them alive until the
 * awaitable has finished.
 */
#include "app/pr/repository_contents.hpp"

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/contents.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/raw.hpp"
#include "core/base64.hpp"

namespace veltrix_lib::pr::repository {

using client::GhError;

// Gives the content hash of the file at `ref`, not its body. On the DevOps branch `owner` and
// `repo` go unused, as the job works from the connection alone.
asio::awaitable<std::expected<std::string, GhError>> get_contents(lib::App& app,
                                                                 const repository_access::RepositoryLease& lease,
                                                                 const ProviderClient& provider, std::string owner,
                                                                 std::string repo, std::string path, std::string ref) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The return type is spelled out because the two returns differ: one is an unexpected error,
    // the other a plain string.
    auto job = [connection = devops->connection, path = std::move(path), ref = std::move(ref)](
                   const azure::CancelFlag& cancel) -> std::expected<std::string, GhError> {
      auto file = azure::devops_contents_sha_job(*connection, cancel, path, ref);
      if (!file) return std::unexpected(std::move(file.error()));
      return std::move(file->sha);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  // `std::get` throws for any alternative but the GitHub client, so a further provider would need
  // its own branch above this line. The client is copied into the job, which therefore does not
  // refer back to `provider`.
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              path = std::move(path), ref = std::move(ref)] { return client::get_contents(github, owner, repo, path, ref); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

// Gives the file's record together with its body. Both branches yield the same type, so the job's
// result passes through unconverted.
asio::awaitable<std::expected<client::GhContentsFileWithBody, GhError>> get_contents_at_ref(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string ref) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, path = std::move(path), ref = std::move(ref)](
                   const azure::CancelFlag& cancel) {
      return azure::devops_contents_at_ref_job(*connection, cancel, path, ref);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              path = std::move(path), ref = std::move(ref)] {
    return client::get_contents_at_ref(github, owner, repo, path, ref);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

// The returned string holds the file's raw bytes and need not be text.
asio::awaitable<std::expected<std::string, GhError>> get_raw_contents_at_ref(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string path, std::string ref) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, path = std::move(path), ref = std::move(ref)](
                   const azure::CancelFlag& cancel) { return azure::devops_file_bytes_job(*connection, cancel, path, ref); };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              path = std::move(path), ref = std::move(ref)] {
    return client::raw::get_raw_contents(github, owner, repo, path, ref);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

// Creates or updates one file. `write.content` is base64: the GitHub call takes it as it stands,
// while the DevOps call takes the decoded bytes.
asio::awaitable<std::expected<std::string, GhError>> put_contents(lib::App& app,
                                                                 const repository_access::RepositoryLease& lease,
                                                                 const ProviderClient& provider, std::string owner,
                                                                 std::string repo, ContentsWrite write) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // Decoding happens before the job is started, so content that is not valid base64 gives a
    // validation error without any request to DevOps. The GitHub branch passes the content on
    // without this check.
    auto bytes = veltrix::base64_decode(write.content);
    if (!bytes) {
      co_return std::unexpected(
          GhError{GhError::Validation{client::GhErrorText{std::string(kInvalidFileEncodingText), {}}}});
    }
    auto job = [connection = devops->connection, write = std::move(write),
                bytes = std::move(*bytes)](const azure::CancelFlag& cancel) {
      // The view points into `write`, which the job owns, so it stays valid for the whole call. A
      // missing hash is passed on as none, not as an empty string.
      const auto sha = write.sha ? std::optional<std::string_view>(*write.sha) : std::nullopt;
      return azure::devops_put_contents_job(*connection, cancel, write.branch, write.path, bytes, sha, write.message);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              write = std::move(write)] {
    const auto sha = write.sha ? std::optional<std::string_view>(*write.sha) : std::nullopt;
    // This call takes the path before the branch, while the DevOps one takes the branch first. The
    // arguments are all strings, so swapping them would still compile.
    return client::put_contents(github, owner, repo, write.path, write.branch, write.content, write.message, sha);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

// Deletes one file on `branch`. Unlike in a write, the hash is not optional here: the caller must
// already know the file's current one, for instance from `get_contents`.
asio::awaitable<std::expected<void, GhError>> delete_contents(lib::App& app,
                                                             const repository_access::RepositoryLease& lease,
                                                             const ProviderClient& provider, std::string owner,
                                                             std::string repo, std::string path, std::string branch,
                                                             std::string sha, std::string message) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, path = std::move(path), branch = std::move(branch),
                sha = std::move(sha), message = std::move(message)](const azure::CancelFlag& cancel) {
      // Branch comes before path here as well, the reverse of the GitHub call below.
      return azure::devops_delete_contents_job(*connection, cancel, branch, path, sha, message);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              path = std::move(path), branch = std::move(branch), sha = std::move(sha), message = std::move(message)] {
    return client::delete_contents(github, owner, repo, path, branch, sha, message);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

}  // namespace veltrix_lib::pr::repository
