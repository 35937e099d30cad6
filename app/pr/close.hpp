#pragma once
// The pieces of closing a pull request without merging it: the close itself on the
// hosting service (GitHub's state "closed", Azure DevOps's abandon) and the local
// forgetting of the pull request once it is closed.
#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/client/error.hpp"
#include "app/pr/provider_client.hpp"

namespace veltrix_lib::pr::close {

// GitHub: PATCH .../pulls/{number} with {"state":"closed"}. Azure DevOps: the abandon
// task, whose cancel flag is raised once this wait ends. A worker that ends without a
// result is the network failure "GitHub worker failed" or "Azure DevOps worker failed".
asio::awaitable<std::expected<void, client::GhError>> close_pull(lib::App& app,
                                                                const repository_access::RepositoryLease& lease,
                                                                const ProviderClient& provider, std::string owner,
                                                                std::string repo, std::uint32_t number);

// Under the runtime's lock: the attribution marked unreconciled, and a copy of the
// per-file state without the entries of `number`, saved as the PR state file. Only once
// saved does the runtime take the copy, mark `number` recently closed and drop it from
// the open list. Fails with "PrRuntime not managed", "PrRuntime lock poisoned" or
// "save_state failed: " and the store's text, the entries, the register and the open
// list then unchanged.
std::expected<void, std::string> forget_closed_pull(lib::App& app, std::uint32_t number);

}  // namespace veltrix_lib::pr::close
