#pragma once
// The Azure DevOps connection of the data clone: its origin, the credential that Git's
// credential manager stores for it, and the clone's Git identity. Built on a blocking
// worker; then shared read-only by every task that talks to the server.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/git/identity.hpp"
#include "app/git/runner.hpp"
#include "app/pr/client/error.hpp"
#include "azure_devops/client.hpp"

namespace veltrix_lib::pr::azure {

using Connection = std::shared_ptr<const veltrix::azure_devops::DevOpsConnection>;

struct ConnectionInput {
  std::string clone_url;
  std::optional<std::filesystem::path> clone_folder;
  git::GitRunner git;
  veltrix::azure_devops::TransportSettings transport;
  git::IdentityReader read_identity = git::require_git_identity;
};

// Checks the clone URL (a refusal is the validation failure of its text), then, in the
// clone folder, sets up the credential helper and reads the credential
// (`configure_credential_helper`). Without a folder, before any git runs, and when the
// credential cannot be read: `CredentialUnavailable` (reason `RepositoryChanged`, or
// the one reported). An empty or control-character credential is `Auth` "Azure DevOps
// rejected the token saved in Git". An unreadable Git identity leaves the connection
// without one. Blocking.
std::expected<Connection, client::GhError> resolve_devops_connection(ConnectionInput input);

}  // namespace veltrix_lib::pr::azure
