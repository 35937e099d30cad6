/*
 * Takes one update request through a chain of checks and hands the surviving plan to
 * `publish_update`. Inputs are gathered twice, before and after taking the write gate, and the
 * steps after the second gathering work from that set. File changes and side files are planned
 * separately, then joined into one operation list that the attribution check, the push check and
 * the request budget look at before anything is published. A refusal the user can act on leaves as
 * an outcome value, a failure as a `PublicationError`; either one ends the coroutine at that
 * point.
 */
#include "app/pr/update/run.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/pr/renames.hpp"
#include "app/data/validation_snapshot.hpp"
#include "app/git/credentials.hpp"
#include "app/git/network.hpp"
#include "app/git/origin.hpp"
#include "app/git/repository.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_binding.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/create/attribution_check.hpp"
#include "app/pr/create/preflight.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/publication/inspect.hpp"
#include "app/pr/repository_git_data.hpp"
#include "app/pr/repository_pulls.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session_ownership.hpp"
#include "app/pr/support/push_blocked.hpp"
#include "app/pr/update/attribution.hpp"
#include "app/pr/update/change_set.hpp"
#include "app/pr/update/commits.hpp"
#include "app/pr/update/inputs.hpp"
#include "app/pr/update/side_files.hpp"
#include "app/pr/update/validate_spec.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::update {
namespace {

using create::PublicationError;
using ipc::dto::pr::PrUpdateOutcomeDto;
using ipc::dto::pr_publication::PrPublicationFailure;
namespace outcome = ipc::dto::pr::outcome;

using Outcome = std::expected<PrUpdateOutcomeDto, PublicationError>;

// Shared by two mismatches: a pull request the session does not own, and a live head branch that
// differs from the cached one.
constexpr std::string_view kNotThisSession =
    "This PR does not match the current account, repository or main branch. Refresh your PR list.";

// Like the three helpers below, wraps a failure as `std::unexpected`, which converts to `Outcome`,
// so a check can `co_return` it directly.
std::unexpected<PublicationError> categorized(PrPublicationFailure kind, std::string message) {
  return std::unexpected(PublicationError{PublicationError::Categorized{kind, std::move(message)}});
}

// Provider errors go through the creation's mapping, so an update reports them in the same
// categories as a creation.
std::unexpected<PublicationError> remote(client::GhError error) {
  return std::unexpected(create::repository_error_to_publication_error(std::move(error)));
}

std::unexpected<PublicationError> storage(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Storage{std::move(message)}});
}

std::unexpected<PublicationError> git_failure(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Git{std::move(message)}});
}

// Covers both provider kinds. `std::get` throws if the variant holds neither, so a new alternative
// needs its own branch here. A DevOps client without a connection counts as having no identity.
bool carries_identity(const ProviderClient& provider) {
  if (const auto* github = std::get_if<client::GithubClient>(&provider)) return github->git_identity.has_value();
  const auto& devops = std::get<DevOpsProviderClient>(provider);
  return devops.connection && devops.connection->git_identity.has_value();
}

// The git authentication of the clone, a fetch whose outcome is ignored, and the paths
// `origin/main` is ahead on, or why git could not list them.
std::expected<std::vector<std::string>, std::string> fetch_and_compare(lib::App& app, const git::GitRunner& git,
                                           const std::filesystem::path& root,
                                           const std::optional<veltrix::platform::SecretText>& token) {
  // `token_view` only borrows the text of `token`, which has to outlive this call.
  std::optional<std::string_view> token_view;
  if (token) token_view = token->view();
  const git::CredentialEnvironment credentials =
      repository::git_auth_for_clone(git, *git::credentials::credential_store(app), root, token_view);
  (void)git::fetch_origin(git, root, credentials);
  // Since the fetch result is dropped, this is the first git failure that gets reported. After a
  // failed fetch the comparison below works with the `origin/main` the clone already has.
  if (auto origin = git::origin_answers(git, root); !origin) return std::unexpected(std::move(origin.error()));
  return fetch::behind_files(git, root);
}

}  // namespace

asio::awaitable<Outcome> run_pr_update(lib::App& app, repository_access::RepositoryLease lease,
                                       ipc::dto::pr::PrUpdateSpec spec, git::GitRunner git) {
  // Runs before any state is read, so a malformed request neither touches the gate nor waits for a
  // background read.
  if (auto valid = validate_update_spec(spec); !valid) co_return std::unexpected(std::move(valid.error()));
  const std::uint32_t number = spec.pr_number;
  // This first gathering supplies the gate itself, plus the origin and folder that the scope check
  // compares with the session.
  auto first = gather_update_inputs(app, number);
  if (!first) co_return std::unexpected(std::move(first.error()));
  std::optional<WriteHold> writing = co_await try_begin_write(first->base.write_gate);
  if (!writing) co_return PrUpdateOutcomeDto{outcome::AlreadyRunning{}};

  // `AccessRequired` gets the signed-out text; any other access failure is reported as unavailable
  // pull-request state.
  if (auto failure = publication_access_failure(app)) {
    co_return categorized(*failure, *failure == PrPublicationFailure::AccessRequired
                                        ? "The session is signed out"
                                        : std::string(kPrStateUnavailable));
  }
  if (auto scope = verify_session_scope(app, first->origin, first->base.data_root); !scope) {
    co_return categorized(PrPublicationFailure::RepositoryChanged, std::move(scope.error()));
  }
  // Gathered again because the wait at the gate can suspend this coroutine while a background read
  // finishes, and the cached pull request or the token may have changed meanwhile. Use `inputs`,
  // not `first`, from here on.
  auto inputs = gather_update_inputs(app, number);
  if (!inputs) co_return std::unexpected(std::move(inputs.error()));
  const std::filesystem::path root = inputs->base.data_root;

  // The closure holds references into this coroutine's frame. That works because the coroutine
  // stays suspended at the `co_await` until the job has answered. It must also run before the
  // token is moved into `resolution`.
  auto compare = [&app, &git, &root, &token = inputs->base.token] { return fetch_and_compare(app, git, root, token); };
  auto behind = co_await repository_access::spawn_leased_blocking(app, lease, std::move(compare));
  // Two layers of failure: the outer one means the worker gave no result, the inner one carries
  // git's own error text.
  if (!behind) co_return storage("Update worker failed");
  if (!*behind) co_return git_failure(std::move(behind->error()));
  // An empty list means main has nothing new. With two paths in it, the update stops and both are
  // returned to the user.
  if (!(*behind)->empty()) co_return PrUpdateOutcomeDto{outcome::BehindMain{std::move(**behind)}};

  const ipc::dto::pr::RepoOriginDto origin = ipc::dto::pr::repo_origin_dto(inputs->origin);
  // Moves the token out of `inputs`, so `inputs->base.token` must not be read after this; later
  // remote calls go through `provider`.
  repository::ResolutionInput resolution{.api_base = inputs->base.api_base,
                                         .token = std::move(inputs->base.token),
                                         .expected_origin = origin,
                                         .clone_dir = root,
                                         .lease = lease,
                                         .git = git,
                                         .network = lib::placed_test_network(app)};
  auto provider = co_await repository::resolve_repository(app, std::move(resolution));
  if (!provider) co_return remote(std::move(provider.error()));

  // The path depends on a bound repository account, so its failure is told apart:
  // `RepositoryChanged` means none is bound, anything else that the publication state cannot be
  // reached.
  auto state_file = bound_state_path(app);
  if (!state_file) {
    co_return categorized(state_file.error(), state_file.error() == PrPublicationFailure::RepositoryChanged
                                                  ? "No verified repository account is bound"
                                                  : std::string(kPublicationStateUnavailable));
  }
  auto pending = publication::read_publication_record(*state_file);
  if (!pending) co_return storage(std::move(pending.error()));
  // A record on disk means an earlier publication was left over. It is inspected and returned for
  // review instead of starting a second one over it.
  if (*pending) {
    auto review = co_await publication::inspect::inspect_publication(app, lease, *provider, origin);
    co_return PrUpdateOutcomeDto{outcome::PublicationReview{std::move(review)}};
  }

  if (!carries_identity(*provider)) {
    // Only the failure of this re-read matters: it separates an unreadable identity from a missing
    // one. When it succeeds its value is not used, and the user is asked for an identity either
    // way.
    auto reread = co_await repository::read_git_identity_async(app, lease, git, root);
    if (!reread) co_return categorized(PrPublicationFailure::IdentityUnreadable, std::move(reread.error()));
    // The path is decoded lossily, so bytes that are not valid Unicode cannot make the answer
    // fail.
    ipc::dto::git_identity::GitIdentityContext context{veltrix::platform::decode_lossy(root.native()),
                                                       std::to_string(current_session_token(app))};
    co_return PrUpdateOutcomeDto{outcome::IdentityRequired{std::move(context)}};
  }

  // The live pull request is fetched because the cached one may be out of date; ownership, branch
  // and state are all judged on this answer.
  auto pull = co_await repository::get_pull(app, lease, *provider, origin.owner, origin.repo, number);
  if (!pull) co_return remote(std::move(pull.error()));
  auto access = co_await attribution_binding::verified_repository(app, lease, *provider, origin);
  if (!access) co_return remote(std::move(access.error()));
  const VerifiedAccount account{client::user_dto(access->user), access->repository_id};
  // Both conditions are needed: a pull request can belong to the session while its head branch is
  // no longer the cached one, and the commits are meant for that branch.
  if (!session::owns_pull(account, *pull) || pull->head.ref != inputs->pull.branch) {
    co_return std::unexpected(PublicationError{PublicationError::Validation{std::string(kNotThisSession)}});
  }
  // Commits on the branch of a merged or closed pull request would be lost.
  if (pull->state == "closed") co_return PrUpdateOutcomeDto{outcome::Completed{number, pull->merged_at.has_value()}};

  // From here to the operation list the work is local: the paths already attributed to this pull
  // request and the live renames shape which file changes are planned.
  auto tracked = paths_attributed_to_pr(app, number);
  if (!tracked) co_return std::unexpected(std::move(tracked.error()));
  auto pairs = commands::renames::live_rename_pairs(git, root, inputs->base.rename_ledger);
  if (!pairs) co_return git_failure(std::move(pairs.error()));
  auto changes = plan_update_changes(git, root, spec.file_changes, *tracked, *pairs);
  if (!changes) co_return std::unexpected(std::move(changes.error()));
  auto side = plan_side_files(app, git, root, spec, number);
  if (!side) co_return std::unexpected(std::move(side.error()));
  // `operations` is a reference, so appending grows `changes->operations` itself. With 3 file
  // operations and 2 side files, the checks below receive a change set of 5.
  std::vector<create::ExpandedOp>& operations = changes->operations;
  operations.insert(operations.end(), side->operations.begin(), side->operations.end());

  auto attribution = create::check_attribution(app, {*changes}, number);
  if (!attribution) co_return storage(std::move(attribution.error()));
  // Checked before the ambiguous and elsewhere lists, so those are only shown when the attribution
  // needs no refresh.
  if (attribution->refresh_required) co_return PrUpdateOutcomeDto{outcome::AttributionRefreshRequired{}};
  if (!attribution->ambiguous.empty()) {
    co_return PrUpdateOutcomeDto{outcome::AttributionRequired{std::move(attribution->ambiguous)}};
  }
  // Joins the side files found while planning with the paths found by the attribution check, so
  // the user gets one list.
  auto elsewhere = merge_attributed_elsewhere(std::move(side->elsewhere), std::move(attribution->tracked));
  if (!elsewhere.empty()) co_return PrUpdateOutcomeDto{outcome::AttributedElsewhere{std::move(elsewhere)}};

  auto snapshot = support::validation_snapshot(app);
  if (!snapshot) co_return storage(std::move(snapshot.error()));
  auto blocked = support::push_blocked_paths(root, *snapshot, create::push_checked_operations({*changes}));
  if (!blocked) co_return storage(std::move(blocked.error()));
  // Side files were already judged by their own push check in `plan_side_files`; their refusals
  // are added so that one answer names all blocked paths.
  blocked->insert(blocked->end(), side->blocked.begin(), side->blocked.end());
  if (!blocked->empty()) co_return PrUpdateOutcomeDto{outcome::PushBlocked{std::move(*blocked)}};

  // Computed after the merge, so side files count towards the budget as well. The remaining
  // allowance is compared before publishing, to avoid running out of requests between commits.
  const std::uint32_t budget = create::request_budget(operations.size(), changes->renames.size());
  auto allowance = co_await client::get_rate_limit(app, lease, *provider);
  if (!allowance) co_return remote(std::move(allowance.error()));
  if (auto within = create::within_rate_limit(*allowance, budget); !within) co_return std::unexpected(std::move(within.error()));

  UpdatePublication publication{.provider = *provider,
                                .lease = lease,
                                .origin = origin,
                                .state_file = *state_file,
                                .pr_number = number,
                                .cached = inputs->pull,
                                .commit_message = spec.commit_message,
                                .operations = operations,
                                .renames = changes->renames,
                                .data_root = root,
                                .git = git,
                                .poll_notify = inputs->base.poll_notify};
  co_return co_await publish_update(app, std::move(publication));
}

}  // namespace veltrix_lib::pr::update
