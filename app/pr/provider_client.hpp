#pragma once
// The provider client of one pull-request operation: the GitHub REST client, or the
// Azure DevOps form (the parsed origin, the stored credential, the clone's Git identity
// and a share of the caller's repository lease). Every repository-level operation
// chooses its provider by this form. Move-only: the credential is wiped when it goes.
#include <optional>
#include <variant>

#include "app/pr/client/github_client.hpp"
#include "app/pr/git_cli/identity.hpp"
#include "app/repository_access.hpp"
#include "azure_devops/origin.hpp"
#include "platform/wipe.hpp"

namespace veltrix_lib::pr {

struct DevOpsProviderClient {
  veltrix::azure_devops::DevOpsOrigin origin;
  veltrix::platform::SecretText credential;
  std::optional<git_cli::GitIdentity> git_identity;
  repository_access::RepositoryLease lease;  // kept while the client lives
};

using ProviderClient = std::variant<client::GithubClient, DevOpsProviderClient>;

}  // namespace veltrix_lib::pr
