#pragma once
// The pull-request reads the poller, the flows and the attribution call at the
// repository level: one pull request and its files, on GitHub
// (app/pr/client/pulls.hpp) or Azure DevOps by the provider client's form. Tasks; the
// work runs on blocking workers holding a share of the caller's read lease.
#include <cstdint>
#include <expected>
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

// GitHub: the first 100 files and the old paths of their renames (`pull_file_paths`);
// Azure DevOps: every changed file, all pages, as listed.
asio::awaitable<std::expected<std::vector<client::GhPullFile>, client::GhError>> list_pull_files(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    std::string owner, std::string repo, std::uint32_t number);

}  // namespace veltrix_lib::pr::repository
