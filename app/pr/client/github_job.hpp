#pragma once
// The one way the repository-level operations run a blocking GitHub request: on the
// blocking pool, holding a share of the caller's repository lease.
#include <expected>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::client {

// Runs `job()` on the blocking pool with a share of `lease`. A job that throws or is
// dropped is the network failure "GitHub worker failed".
template <class Job>
auto spawn_github_job(lib::App& app, const repository_access::RepositoryLease& lease, Job job)
    -> asio::awaitable<decltype(job())> {
  auto finished = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
  if (!finished) {
    co_return std::unexpected(GhError{GhError::Network{GhErrorText{std::string(repository::kGithubWorkerFailedText), {}}}});
  }
  co_return std::move(*finished);
}

}  // namespace veltrix_lib::pr::client
