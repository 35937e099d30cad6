#pragma once
// Before a pull-request operation talks to the hosting service: the provider client
// built from the session (REST base, token, expected origin, clone folder) after the
// clone on disk is checked to still have that origin, and the access check of the
// account and the repository. Both are tasks; their git, credential and HTTP work runs
// on blocking workers, each holding a share of the caller's read lease.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/app.hpp"
#include "app/pr/client/records.hpp"
#include "app/pr/provider_client.hpp"
#include "azure_devops/records.hpp"

namespace veltrix_lib::pr::repository {

inline constexpr std::string_view kOriginWorkerFailedText = "Origin worker failed";
inline constexpr std::string_view kCredentialWorkerFailedText = "Credential worker failed";
inline constexpr std::string_view kIdentityWorkerFailedText = "Git identity worker failed";
inline constexpr std::string_view kDevOpsWorkerFailedText = "Azure DevOps worker failed";
inline constexpr std::string_view kGithubWorkerFailedText = "GitHub worker failed";
inline constexpr std::string_view kAzureOriginMissingText = "Azure origin is missing";
inline constexpr std::string_view kProviderMismatchText = "Provider and credential do not match";
inline constexpr std::string_view kInvalidRepositoryIdText = "Provider repository ID is invalid";

using IdentityReader = git::IdentityReader;

// What the caller copied out of the pull-request runtime. Move-only (the token).
struct ResolutionInput {
  std::string api_base;                                    // the runtime's; empty: GitHub's
  std::optional<veltrix::platform::SecretText> token;      // none: an Azure DevOps session
  std::optional<ipc::dto::pr::RepoOriginDto> expected_origin;
  std::optional<std::filesystem::path> clone_dir;
  repository_access::RepositoryLease lease;
  git::GitRunner git;
  std::optional<veltrix::platform::http::TestNetwork> network;  // `lib::placed_test_network`
  IdentityReader read_identity = git::require_git_identity;  // replaced by tests only
};

// The provider client, or: `RepositoryChanged` when the clone's origin on disk differs
// from the expected one (compared before anything else); without a token the
// validation failure `kAzureOriginMissingText` when the expected origin has no Azure
// DevOps URL, else the Azure DevOps connection (`resolve_devops_connection`); with a
// token, `kProviderMismatchText` when it has. An unreadable Git identity leaves the
// client without one. A failed worker gives its fixed text.
asio::awaitable<std::expected<ProviderClient, client::GhError>> resolve_repository(lib::App& app,
                                                                                   ResolutionInput input);

struct AccessResult {
  client::GhUser user;
  std::string repository_id;  // GitHub's decimal text, or Azure DevOps's UUID as received
};

// The Azure DevOps account and repository as an access result, when both ids are UUIDs
// other than the nil UUID: a bad account id is the rejected-token error, a bad
// repository id the transport error `kInvalidRepositoryIdText`.
std::expected<AccessResult, veltrix::azure_devops::DevOpsError> validate_provider_ids(
    veltrix::azure_devops::Identity identity, veltrix::azure_devops::Repository repository);

// The signed-in account and the repository `origin.owner`/`origin.repo` through
// `provider` (for Azure DevOps, the connection's repository and
// `devops_repository_access_job`); the scopes, default branch and private flag are read
// and dropped.
asio::awaitable<std::expected<AccessResult, client::GhError>> verify_repository_access(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin);

}  // namespace veltrix_lib::pr::repository
