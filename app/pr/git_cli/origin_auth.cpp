/*
 * Finds the credential for talking to an origin and turns it into environment pairs for git, and
 * separately reads the legacy keyring entry.
 */
#include "app/pr/git_cli/origin_auth.hpp"

#include "app/pr/credentials.hpp"
#include "core/github_origin.hpp"

namespace veltrix_lib::pr::git_cli {

std::optional<std::vector<EnvironmentPair>> git_auth_for_origin(
    const credentials::CredentialReads& reads, std::string_view origin,
    std::optional<std::string_view> token) {
  // A token passed in wins for whatever origin, and the store is not read.
  if (token) return auth_header_env(origin, *token);
  auto github = veltrix::parse_github_origin(origin);
  if (!github) return std::nullopt;
  RepoOrigin repository{std::move(github->owner), std::move(github->repo), "main", std::nullopt};
  auto stored = credentials::read_repository_credential(reads, repository);
  // A failed read and a missing credential both end as none here, whereas `read_legacy_token`
  // reports a failure as text.
  if (!stored || !*stored) return std::nullopt;
  return auth_header_env(origin, (*stored)->view());
}

std::expected<std::optional<veltrix::platform::SecretText>, std::string> read_legacy_token(
    const credentials::CredentialReads& reads) {
  // Without a reader there is no entry to find, which is none and not an error.
  if (!reads.read_entry) return std::nullopt;
  auto entry = reads.read_entry(credentials::legacy_account);
  if (entry) return std::move(*entry);
  switch (entry.error().step) {
    case credentials::StoreFailure::Step::open:
      return std::unexpected("keyring open failed: " + entry.error().text);
    case credentials::StoreFailure::Step::read:
      return std::unexpected("keyring read failed: " + entry.error().text);
  }
  std::unreachable();
}

}  // namespace veltrix_lib::pr::git_cli
