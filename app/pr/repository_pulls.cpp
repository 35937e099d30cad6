#include "app/pr/repository_pulls.hpp"

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/pulls.hpp"

namespace veltrix_lib::pr::repository {

using client::GhError;

asio::awaitable<std::expected<client::GhPull, GhError>> get_pull(lib::App& app,
                                                                const repository_access::RepositoryLease& lease,
                                                                const ProviderClient& provider, std::string owner,
                                                                std::string repo, std::uint32_t number) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, number](const azure::CancelFlag& cancel) {
      return azure::devops_pull_job(*connection, cancel, number);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              number] { return client::get_pull(github, owner, repo, number); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

asio::awaitable<std::expected<std::vector<client::GhPullFile>, GhError>> list_pull_files(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::uint32_t number) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, number](const azure::CancelFlag& cancel) {
      return azure::devops_pull_files_job(*connection, cancel, number);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              number] { return client::list_pull_files(github, owner, repo, number); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

}  // namespace veltrix_lib::pr::repository
