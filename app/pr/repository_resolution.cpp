/*
 * Builds the provider client for a repository and checks that its credentials reach it.
 * `resolve_repository` first compares the clone's origin with the expected one, then lets the
 * token decide the provider: without one it resolves an Azure DevOps connection, with one it
 * creates a GitHub client and attaches the clone's Git identity if it can be read.
 * `verify_repository_access` then uses that client to fetch the account and the repository id. Git
 * and credential work runs on workers under the caller's lease, and each stage returns its failure
 * before the next starts.
 */
#include "app/pr/repository_resolution.hpp"

#include <system_error>
#include <utility>

#include "app/git/origin.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/azure/jobs.hpp"
#include "app/pr/azure/mapping.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::repository {
namespace {

using client::GhError;
using client::GhErrorText;
namespace http = veltrix::platform::http;

GhError network(std::string_view text) { return GhError{GhError::Network{GhErrorText{std::string(text), {}}}}; }
GhError validation(std::string_view text) {
  return GhError{GhError::Validation{GhErrorText{std::string(text), {}}}};
}

// All four fields count, so a changed default branch alone makes the origin a different one.
bool same_origin(const git::RepoOrigin& found, const ipc::dto::pr::RepoOriginDto& expected) {
  return found.azure_url == expected.azure_url && found.owner == expected.owner && found.repo == expected.repo &&
         found.default_branch == expected.default_branch;
}

// Whether the clone on disk still has `expected` as its origin; a clone without a
// `.git` entry has nothing to compare. Fails with git's failure when it did not answer.
std::expected<bool, std::string> origin_unchanged(const git::GitRunner& git, const std::filesystem::path& clone,
                                                  const ipc::dto::pr::RepoOriginDto& expected) {
  std::error_code error;
  // Does not follow links, so a `.git` link whose target is gone still counts as an entry and the
  // origin is read.
  const auto status = std::filesystem::symlink_status(clone / ".git", error);
  if (error || !std::filesystem::exists(status)) return true;
  auto found = git::read_origin_remote(git, clone);
  if (!found) {
    // Separates git not answering from git answering with no usable origin. The first is reported
    // as a failure; the second counts as a changed origin.
    if (const auto* failed = std::get_if<git::detect_origin_error::GitFailed>(&found.error())) {
      return std::unexpected(failed->message);
    }
    return false;
  }
  return same_origin(*found, expected);
}

}  // namespace

std::expected<AccessResult, veltrix::azure_devops::DevOpsError> validate_provider_ids(
    veltrix::azure_devops::Identity identity, veltrix::azure_devops::Repository repository) {
  namespace devops = veltrix::azure_devops;
  // The identity is checked first, so when both ids are malformed the result is the rejected
  // token. A bad repository id alone is a transport error.
  if (!attribution_scope::canonical_devops_id(identity.id)) {
    return std::unexpected(devops::DevOpsError::of(devops::DevOpsErrorKind::rejected_token));
  }
  if (!attribution_scope::canonical_devops_id(repository.id)) {
    return std::unexpected(devops::DevOpsError::transport(std::string(kInvalidRepositoryIdText)));
  }
  return AccessResult{azure::devops_account_user(identity), std::move(repository.id)};
}

asio::awaitable<std::expected<ProviderClient, GhError>> resolve_repository(lib::App& app, ResolutionInput input) {
  // Needs both a clone and an expected origin; with either absent there is nothing to compare and
  // resolution goes on. It runs ahead of the provider choice, so a changed clone ends the call
  // before a connection or client is built.
  if (input.clone_dir && input.expected_origin) {
    // Copies rather than moves, because the clone, the origin and the git runner are used again
    // below.
    auto job = [git = input.git, clone = *input.clone_dir, expected = *input.expected_origin] {
      return origin_unchanged(git, clone, expected);
    };
    auto unchanged = co_await repository_access::spawn_leased_blocking(app, input.lease, std::move(job));
    // Unwrapped from the outside in: the worker failed, git failed, or the comparison said no.
    // Only the last is `RepositoryChanged`.
    if (!unchanged) co_return std::unexpected(network(kOriginWorkerFailedText));
    if (!*unchanged) co_return std::unexpected(network(std::move(unchanged->error())));
    if (!**unchanged) co_return std::unexpected(GhError{GhError::RepositoryChanged{}});
  }

  // A missing token selects Azure DevOps, which then needs the origin's URL to build its
  // connection.
  if (!input.token) {
    if (!input.expected_origin || !input.expected_origin->azure_url) {
      co_return std::unexpected(validation(kAzureOriginMissingText));
    }
    azure::ConnectionInput connection_input{*input.expected_origin->azure_url, input.clone_dir, input.git,
                                            veltrix::azure_devops::TransportSettings{}, input.read_identity};
    connection_input.transport.network = std::move(input.network);
    // `mutable` lets the job move its captured input on; in a const call operator the move would
    // turn into a copy.
    auto job = [in = std::move(connection_input)]() mutable { return azure::resolve_devops_connection(std::move(in)); };
    auto built = co_await repository_access::spawn_leased_blocking(app, input.lease, std::move(job));
    if (!built) co_return std::unexpected(network(kCredentialWorkerFailedText));
    if (!*built) co_return std::unexpected(std::move(built->error()));
    // The index has to match the variant's order, with GitHub at 0 and Azure DevOps at 1. The
    // client takes a share of the lease along with the connection.
    co_return ProviderClient(std::in_place_index<1>, DevOpsProviderClient{std::move(**built), input.lease});
  }

  // A token together with an Azure DevOps URL is contradictory, so it is refused before the token
  // goes into a GitHub client.
  if (input.expected_origin && input.expected_origin->azure_url) {
    co_return std::unexpected(validation(kProviderMismatchText));
  }
  // No clone and a failed identity read both give an empty optional, not an error: reading pull
  // requests needs no author. `commit_rename` reports the gap later, when it has to create a
  // commit.
  auto job = [git = input.git, clone = input.clone_dir,
              read = input.read_identity]() -> std::optional<git::GitIdentity> {
    if (!clone) return std::nullopt;
    auto identity = read(git, *clone);
    if (!identity) return std::nullopt;
    return *identity;
  };
  auto identity = co_await repository_access::spawn_leased_blocking(app, input.lease, std::move(job));
  // Unlike a missing identity, a failed worker does end the resolution.
  if (!identity) co_return std::unexpected(validation(kIdentityWorkerFailedText));
  auto made = client::GithubClient::create(client::rest_base(input.api_base), std::move(*input.token),
                                           std::move(input.network));
  if (!made) co_return std::unexpected(std::move(made.error()));
  made->git_identity = std::move(*identity);
  co_return ProviderClient(std::in_place_index<0>, std::move(*made));
}

asio::awaitable<std::expected<AccessResult, GhError>> verify_repository_access(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The connection names its repository; `origin` is the same one, checked when the
    // client was resolved.
    auto job = [connection = devops->connection](const azure::CancelFlag& cancel) {
      return azure::devops_repository_access_job(*connection, cancel);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  const auto& github = std::get<client::GithubClient>(provider);
  // Copies the client and both names, since the job runs on a worker and should not lean on the
  // caller's references. The account is asked for first, so a refused token surfaces there and the
  // repository request is not sent.
  auto job = [rest = github, owner = origin.owner, repo = origin.repo]() -> std::expected<AccessResult, GhError> {
    auto user = client::get_authenticated_user(rest);
    if (!user) return std::unexpected(std::move(user.error()));
    auto repository = client::get_repository(rest, owner, repo);
    if (!repository) return std::unexpected(std::move(repository.error()));
    return AccessResult{std::move(user->user), std::move(repository->id.text)};
  };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

}  // namespace veltrix_lib::pr::repository
