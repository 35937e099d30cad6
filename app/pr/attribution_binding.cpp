/*
 * Rebuilds from fresh answers what the session was bound to and compares the result. One coroutine
 * asks the provider for the account and repository and matches them, together with the mounted
 * clone, against the runtime's identity; the other has git read the clone's remote and matches it
 * against an expected origin. Both pass the caller's lease on to the slow work and report a
 * mismatch as an error value.
 */
#include "app/pr/attribution_binding.hpp"

#include <utility>
#include <variant>

#include "app/data/workspace_state.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/origin.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/runtime.hpp"
#include "app/repository/access.hpp"

namespace veltrix_lib::pr::attribution_binding {
namespace {

using client::GhError;
using client::GhErrorText;

GhError validation(std::string text) { return GhError{GhError::Validation{GhErrorText{std::move(text), {}}}}; }

}  // namespace

asio::awaitable<std::expected<repository::AccessResult, GhError>> verified_repository(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider,
    const ipc::dto::pr::RepoOriginDto& origin) {
  auto root = commands::mounted_workspace_root(app);
  if (!root) co_return std::unexpected(validation(std::string(kNoDataRepository)));
  auto access = co_await repository::verify_repository_access(app, lease, provider, origin);
  if (!access) co_return std::unexpected(std::move(access.error()));
  const git::RepoOrigin repository{origin.owner, origin.repo, origin.default_branch, origin.azure_url};
  auto identity = attribution_scope::build_attribution_identity(
      *root, repository, VerifiedAccount{client::user_dto(access->user), access->repository_id});
  if (!identity) co_return std::unexpected(validation(std::move(identity.error())));
  auto runtime = app.state<ManagedPrRuntime>();
  // A missing runtime is a start-up mistake rather than a provider failure, so it leaves as an
  // exception and not as a `GhError`.
  if (!runtime) throw std::logic_error("the pull-request runtime is placed at start-up");
  // No co_await follows until the coroutine returns, so the mutex is never held across a
  // suspension. Keep requests above this line.
  auto held = runtime->lock();
  if (!held) co_return std::unexpected(GhError{GhError::Network{GhErrorText{std::string(kPrStateUnavailable), {}}}});
  // The identity includes the clone, so the same account and repository seen from another clone
  // are refused too.
  if ((*held)->session_identity != *identity) co_return std::unexpected(GhError{GhError::RepositoryChanged{}});
  co_return std::move(*access);
}

asio::awaitable<std::expected<void, std::string>> verify_data_repository(
    lib::App& app, const repository_access::RepositoryLease& lease, const std::filesystem::path& clone_folder,
    const ipc::dto::pr::RepoOriginDto& expected) {
  // The job owns copies of all it uses because it runs on a worker. Its result has three cases:
  // true for the same origin, false for a different or unrecognised one, and a text when git
  // itself failed.
  auto job = [clone = clone_folder, expected, git = git::app_git_runner(app)]() -> std::expected<bool, std::string> {
    auto found = git::read_origin_remote(git, clone);
    if (!found) {
      // A git that did not answer says nothing about the remote.
      if (auto* failed = std::get_if<git::detect_origin_error::GitFailed>(&found.error())) {
        return std::unexpected(std::move(failed->message));
      }
      return false;
    }
    return ipc::dto::pr::repo_origin_dto(*found) == expected;
  };
  // The results are nested: the outer layer tells whether the worker ran, the next whether git
  // answered, and the innermost bool whether the origins match. They must be unwrapped in that
  // order.
  auto same = co_await repository_access::spawn_leased_blocking(app, lease, std::move(job));
  if (!same) co_return std::unexpected(std::string(kCouldNotVerify));
  if (!*same) co_return std::unexpected(std::move(same->error()));
  if (!**same) co_return std::unexpected(std::string(kRemoteChanged));
  co_return std::expected<void, std::string>{};
}

}  // namespace veltrix_lib::pr::attribution_binding
