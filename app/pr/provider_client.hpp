#pragma once
// The provider client of one pull-request operation: the GitHub REST client, or the
// Azure DevOps form (the shared connection: origin, stored credential and the clone's
// Git identity; and a share of the caller's repository lease). Every repository-level
// operation chooses its provider by this form. The credential is wiped when the last
// share of the connection goes.
#include <memory>
#include <variant>

#include "app/lib/repository_lease.hpp"
#include "app/pr/client/github_client.hpp"
#include "azure_devops/client.hpp"

namespace veltrix_lib::pr {

struct DevOpsProviderClient {
  std::shared_ptr<const veltrix::azure_devops::DevOpsConnection> connection;
  repository_access::RepositoryLease lease;  // kept while the client lives
};

using ProviderClient = std::variant<client::GithubClient, DevOpsProviderClient>;

}  // namespace veltrix_lib::pr
