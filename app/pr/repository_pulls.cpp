/*
 * Answers pull-request calls by choosing a provider from the variant, packing the arguments into a
 * job and awaiting it on that provider's worker. Azure DevOps jobs take the connection and a
 * cancel flag; GitHub jobs take a copy of the client with owner and repository. Both sides return
 * the same record types, so callers need not know which provider answered. The search by head has
 * logic of its own: both providers feed `search_head` through a page callback, and it checks what
 * the service returned before trusting a match.
 */
#include "app/pr/repository_pulls.hpp"

#include <functional>
#include <set>
#include <string_view>

#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/client/pulls.hpp"
#include "app/pr/client/recovery.hpp"

namespace veltrix_lib::pr::repository {

using client::GhError;

namespace {

// A page shorter than this ends the search, so it has to match the page size the GitHub listing
// asks for. With a smaller listing page, the first full page would already look like the last.
constexpr std::size_t kHeadPageSize = 100;
// Bounds the loop at 1000 requests, or 100,000 pulls, should a service keep answering with full
// pages.
constexpr std::uint32_t kLastHeadPage = 1000;

// The pulls of one head, all pages; only pulls of exactly `branch`, each number once.
std::expected<std::optional<client::GhPull>, GhError> search_head(
    const std::function<std::expected<std::vector<client::GhPull>, GhError>(std::uint32_t)>& page_of,
    std::string_view branch, bool paged) {
  // Spans all pages, so a number repeated on a later page is caught as well as one repeated within
  // a page.
  std::set<std::uint32_t> seen;
  std::optional<client::GhPull> kept;
  std::size_t found = 0;
  for (std::uint32_t page = 1;; ++page) {
    auto pulls = page_of(page);
    if (!pulls) return std::unexpected(std::move(pulls.error()));
    for (client::GhPull& pull : *pulls) {
      // Both tests read the pull before it is moved into `kept` below. One foreign head ref fails
      // the whole search instead of being skipped, since it shows that the service did not apply
      // the filter.
      if (!seen.insert(pull.number).second || pull.head.ref != branch) {
        return std::unexpected(GhError{GhError::InvalidResponse{}});
      }
      ++found;
      kept = std::move(pull);
    }
    // Moving pulls out leaves the vector's size intact, so it still tells the page length. Pages
    // of 100 and 37 stop after the second; exactly 100 pulls cost one more request, which returns
    // an empty page. An unpaged source is asked once, whatever its length.
    if (!paged || pulls->size() < kHeadPageSize) break;
    // Tested after the short-page exit, so page 1000 with 99 pulls is still a complete answer,
    // while a full one leaves the rest unknown.
    if (page == kLastHeadPage) return std::unexpected(GhError{GhError::InvalidResponse{}});
  }
  // Decided after the last page, because the second pull may be on a later page than the first.
  // Zero gives an empty optional, one gives that pull, and two are refused rather than picking
  // one.
  if (found > 1) return std::unexpected(GhError{GhError::InvalidResponse{}});
  return kept;
}

}  // namespace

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

asio::awaitable<std::expected<std::optional<client::GhPull>, GhError>> find_pull_by_head(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string branch) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    auto job = [connection = devops->connection, branch = std::move(branch)](const azure::CancelFlag& cancel) {
      // The page number is ignored because the search is unpaged. Capturing by reference holds
      // here: `search_head` calls back before this job returns, while `connection`, `cancel` and
      // `branch` are alive.
      auto page_of = [&](std::uint32_t) { return azure::devops_branch_pulls_job(*connection, cancel, branch); };
      return search_head(page_of, branch, false);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              branch = std::move(branch)] {
    auto page_of = [&](std::uint32_t page) {
      return client::recovery::list_pulls_by_head(github, owner, repo, branch, page);
    };
    return search_head(page_of, branch, true);
  };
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

asio::awaitable<std::expected<client::GhPullCreated, GhError>> create_pull(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string title, std::string body, std::string head, std::string base) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The return type is spelled out because the body returns both an `unexpected` and a plain
    // record, from which no single type can be deduced.
    auto job = [connection = devops->connection, title = std::move(title), body = std::move(body),
                head = std::move(head), base = std::move(base)](
                   const azure::CancelFlag& cancel) -> std::expected<client::GhPullCreated, GhError> {
      auto pull = azure::devops_create_pull_job(*connection, cancel, title, body, head, base);
      if (!pull) return std::unexpected(std::move(pull.error()));
      // Narrows the full pull record to the fields of a creation answer. The strings can be moved
      // out because `pull` is local to the job.
      return client::GhPullCreated{.number = pull->number,
                                   .title = std::move(pull->title),
                                   .body = std::move(pull->body),
                                   .html_url = std::move(pull->html_url),
                                   .created_at = std::move(pull->created_at),
                                   .head = std::move(pull->head)};
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [github = std::get<client::GithubClient>(provider), owner = std::move(owner), repo = std::move(repo),
              title = std::move(title), body = std::move(body), head = std::move(head), base = std::move(base)] {
    return client::create_pull(github, owner, repo, title, body, head, base);
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

asio::awaitable<std::expected<void, GhError>> hold_for_review(lib::App& app,
                                                             const repository_access::RepositoryLease& lease,
                                                             const ProviderClient& provider, std::uint32_t number) {
  const auto* devops = std::get_if<DevOpsProviderClient>(&provider);
  // Succeeds at once for GitHub, without starting a worker or touching the lease.
  if (!devops) co_return std::expected<void, GhError>{};
  auto job = [connection = devops->connection, number](const azure::CancelFlag& cancel) {
    return azure::devops_label_pull_job(*connection, cancel, number);
  };
  co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
}

}  // namespace veltrix_lib::pr::repository
