/*
 * Turns a clone URL and its folder into one shared, immutable connection to an Azure DevOps
 * Server. The URL is parsed before anything else, then Git supplies the credential and the
 * identity, and the client is built last. A failing step ends the chain with a `GhError`; only the
 * identity may be missing.
 */
#include "app/pr/azure/connection.hpp"

#include <utility>

#include "app/git/credential_manager.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/pr/azure/mapping.hpp"

namespace veltrix_lib::pr::azure {
namespace {

namespace devops = veltrix::azure_devops;
using client::GhError;

std::optional<devops::DevOpsGitIdentity> devops_identity(const git::IdentityReader& read,
                                                         const git::GitRunner& git,
                                                         const std::filesystem::path& clone) {
  // Two layers are unwrapped: a failed read and a read without an identity both become nullopt, so
  // the caller cannot tell them apart.
  auto identity = read(git, clone);
  if (!identity || !*identity) return std::nullopt;
  const git::GitIdentity& found = **identity;
  return devops::DevOpsGitIdentity{found.author.name, found.author.email, found.committer.name,
                                   found.committer.email};
}

}  // namespace

std::expected<Connection, GhError> resolve_devops_connection(ConnectionInput input) {
  auto origin = devops::parse_devops_clone_url(input.clone_url);
  if (!origin) return std::unexpected(devops_error_to_gh_error(std::move(origin.error())));
  if (!input.clone_folder) {
    return std::unexpected(GhError{GhError::CredentialUnavailable{ipc::dto::pr::AzureAuthFailure::RepositoryChanged}});
  }
  auto credential = git::configure_credential_helper(input.git, *input.clone_folder, *origin);
  if (!credential) return std::unexpected(GhError{GhError::CredentialUnavailable{credential.error()}});
  auto identity = devops_identity(input.read_identity, input.git, *input.clone_folder);
  // The origin is passed without a move because the connection below still needs it.
  auto made = devops::new_devops_client(*origin, std::move(*credential), std::move(input.transport));
  if (!made) return std::unexpected(devops_error_to_gh_error(std::move(made.error())));
  return std::make_shared<const devops::DevOpsConnection>(
      devops::DevOpsConnection{std::move(*origin), std::move(*made), std::move(identity)});
}

}  // namespace veltrix_lib::pr::azure
