/*
 * Turns a token, given by the caller or found in the credential store, into the environment pairs
 * that authenticate git, and reads the legacy token from the same store.
 */
#include "app/git/origin_auth.hpp"

#include "app/git/credentials.hpp"
#include "core/github_origin.hpp"

namespace veltrix_lib::git {

std::optional<std::vector<EnvironmentPair>> git_auth_for_origin(
    veltrix::platform::credentials::CredentialStore& store, std::string_view origin,
    std::optional<std::string_view> token) {
  if (token) return auth_header_env(origin, *token);
  // Without a token the address must parse as a GitHub origin, since its owner and repository are
  // what the stored credential is looked up by.
  auto github = veltrix::parse_github_origin(origin);
  if (!github) return std::nullopt;
  RepoOrigin repository{std::move(github->owner), std::move(github->repo), "main", std::nullopt};
  auto stored = git::credentials::read_repository_credential(store, repository);
  // The outer test catches a failed read, the inner one a credential that is not there.
  if (!stored || !*stored) return std::nullopt;
  return auth_header_env(origin, (*stored)->view());
}

std::expected<std::optional<veltrix::platform::SecretText>, std::string> read_legacy_token(
    veltrix::platform::credentials::CredentialStore& store) {
  auto entry = store.open(git::credentials::legacy_account);
  if (!entry) return std::unexpected("keyring open failed: " + entry.error().text);
  auto secret = (*entry)->read();
  if (!secret) return std::unexpected("keyring read failed: " + secret.error().text);
  return std::move(*secret);
}

}  // namespace veltrix_lib::git
