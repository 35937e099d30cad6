#pragma once
// The pull-request operations the poller, the flows and the attribution call at the
// repository level: one pull request and its files, opening one and holding it for
// review, on GitHub
// (app/pr/client/pulls.hpp) or Azure DevOps by the provider client's form. Tasks; the
// work runs on blocking workers holding a share of the caller's read lease.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::repository {

asio::awaitable<std::expected<client::GhPull, client::GhError>> get_pull(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::uint32_t number);

// The one pull request whose head is `branch`, in any state, or none. GitHub pages
// through `list_pulls_by_head` (1 to 1000, ending at a page under 100); Azure DevOps
// searches by source branch. A number seen twice, another head ref, a full page 1000 or
// two pull requests are `InvalidResponse`.
asio::awaitable<std::expected<std::optional<client::GhPull>, client::GhError>> find_pull_by_head(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string branch);

// GitHub: the first 100 files and the old paths of their renames (`pull_file_paths`);
// Azure DevOps: every changed file, all pages, as listed.
asio::awaitable<std::expected<std::vector<client::GhPullFile>, client::GhError>> list_pull_files(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::uint32_t number);

// Opens the pull request of `head` into `base`: GitHub's answer, or Azure DevOps's
// created pull request in the same form.
asio::awaitable<std::expected<client::GhPullCreated, client::GhError>> create_pull(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::string title, std::string body, std::string head, std::string base);

// Keeps the server from completing pull request `number` on its own: on Azure DevOps its
// label "no-auto-merge"; GitHub completes nothing by itself, so nothing is sent.
asio::awaitable<std::expected<void, client::GhError>> hold_for_review(lib::App& app,
                                                                     const repository_access::RepositoryLease& lease,
                                                                     const ProviderClient& provider,
                                                                     std::uint32_t number);

}  // namespace veltrix_lib::pr::repository
