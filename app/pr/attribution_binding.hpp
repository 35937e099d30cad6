#pragma once
// The two guards that prove, at the moment of use, that a publication or a sign-in
// still talks to the repository, account and data clone the session was bound to.
// Neither keeps or changes state; each asks again every time.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/provider_client.hpp"
#include "app/pr/repository_resolution.hpp"

namespace veltrix_lib::pr::attribution_binding {

inline constexpr std::string_view kNoDataRepository = "No data repository is selected";
inline constexpr std::string_view kRemoteChanged = "The data repository remote changed. Retry authentication.";
inline constexpr std::string_view kCouldNotVerify = "Could not verify the data repository";

// Asks `provider` who the credential belongs to and what the repository of `origin` is
// (`verify_repository_access`), rebuilds the attribution identity with the mounted
// clone, and answers it only when it equals the runtime's binding field for field.
// Fails with validation "No data repository is selected" before any request, the
// request's `GhError` unchanged, validation with the identity builder's text, network
// "PR state unavailable", or `RepositoryChanged` for no binding or another one. The
// runtime is locked only for the comparison.
asio::awaitable<std::expected<repository::AccessResult, client::GhError>> verified_repository(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin);

// Reads the origin of the clone at `clone_folder` again on a blocking worker holding
// `lease`, and requires every field to equal `expected` byte for byte: "The data
// repository remote changed. Retry authentication." for any difference or a clone
// without a recognised origin, git's own text when git did not answer, "Could not verify
// the data repository" when the worker fails.
asio::awaitable<std::expected<void, std::string>> verify_data_repository(
    lib::App& app, const repository_access::RepositoryLease& lease, const std::filesystem::path& clone_folder,
    const ipc::dto::pr::RepoOriginDto& expected);

}  // namespace veltrix_lib::pr::attribution_binding
