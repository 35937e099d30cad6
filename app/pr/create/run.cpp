/*
 * Runs a whole pull-request creation, from the check of the request to the list of created pull
 * requests. One coroutine takes the write hold, gathers its inputs again under it and passes a
 * chain of gates, each of which can end the run with an error or with an outcome that says what is
 * needed. Blocking git and disk work goes to leased jobs, and publishing starts only after the
 * gates have passed for all buckets. The buckets then go out one by one, each after its record is
 * saved. The first failure stops the loop and leads to a review of the publication.
 */
#include "app/pr/create/run.hpp"

#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/pr/renames.hpp"
#include "app/data/validation_snapshot.hpp"
#include "app/git/app_runner.hpp"
#include "app/git/credentials.hpp"
#include "app/git/network.hpp"
#include "app/git/origin.hpp"
#include "app/git/repository.hpp"
#include "app/lib/test_network.hpp"
#include "app/pr/attribution_binding.hpp"
#include "app/pr/azure/jobs.hpp"
#include "app/pr/client/account.hpp"
#include "app/pr/client/git_data.hpp"
#include "app/pr/client/github_job.hpp"
#include "app/pr/create/attribution_check.hpp"
#include "app/pr/create/buckets.hpp"
#include "app/pr/create/cache.hpp"
#include "app/pr/create/change_set.hpp"
#include "app/pr/create/declared_paths.hpp"
#include "app/pr/create/inputs.hpp"
#include "app/pr/create/preflight.hpp"
#include "app/pr/create/publish.hpp"
#include "app/pr/create/validate_spec.hpp"
#include "app/pr/fetch.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/publication/inspect.hpp"
#include "app/pr/publication_review.hpp"
#include "app/pr/repository_git_data.hpp"
#include "app/pr/repository_resolution.hpp"
#include "app/pr/session.hpp"
#include "app/pr/session_token.hpp"
#include "app/pr/support/push_blocked.hpp"
#include "app/pr/write_gate.hpp"
#include "app/repository/access.hpp"
#include "core/pr/branch.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::create {
namespace {

namespace dto = ipc::dto::pr;
namespace o = ipc::dto::pr::outcome;
using client::GhError;
using client::GhErrorText;
using dto::PrCreateOutcomeDto;
using ipc::dto::pr_publication::PrPublicationStatus;
using Result = std::expected<PrCreateOutcomeDto, PublicationError>;

std::unexpected<PublicationError> storage(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Storage{std::move(message)}});
}
// A question git did not answer about the clone; nothing was written remotely yet.
std::unexpected<PublicationError> git_failure(std::string message) {
  return std::unexpected(PublicationError{PublicationError::Git{std::move(message)}});
}
std::unexpected<PublicationError> categorized(PrPublicationFailure kind, std::string message) {
  return std::unexpected(PublicationError{PublicationError::Categorized{kind, std::move(message)}});
}
std::unexpected<PublicationError> repository_failure(GhError error) {
  return std::unexpected(repository_error_to_publication_error(std::move(error)));
}
// Gives a problem found here the form of a validation error from the service, so that it takes the
// same mapping as a refused request.
GhError gh_validation(std::string text) { return GhError{GhError::Validation{GhErrorText{std::move(text), {}}}}; }

// An outcome travels as the value of the result, not as its error, and can therefore carry details
// such as paths or a review, where an error gives the interface just a kind.
PrCreateOutcomeDto outcome(auto variant) { return PrCreateOutcomeDto{std::move(variant)}; }

// The planned change sets with their side files, and the side files too broken to push.
struct Planned {
  // One entry per requested bucket, at the same index; the side files and the publishing loop
  // depend on that.
  std::vector<BucketChanges> buckets;
  std::vector<std::string> side_blocked;
};

// The live renames, each bucket's change set, then the side files. Blocking.
std::expected<Planned, PublicationError> plan_buckets(const git::GitRunner& git, const std::filesystem::path& root,
                                                      const std::vector<dto::PrBucketSpec>& buckets,
                                                      const rename_ledger::RenameLedger& ledger) {
  // Read once ahead of the loop, so that all buckets are planned against the same pairs.
  auto pairs = commands::renames::live_rename_pairs(git, root, ledger);
  if (!pairs) return git_failure(std::move(pairs.error()));
  Planned planned;
  for (const dto::PrBucketSpec& bucket : buckets) {
    auto changes = plan_bucket_changes(git, root, bucket, *pairs);
    if (!changes) return std::unexpected(std::move(changes.error()));
    planned.buckets.push_back(std::move(*changes));
  }
  // Has to follow the loop, because it appends to the change set at each bucket's index. The paths
  // it returns are no error yet; the caller merges them with the other blocked files.
  auto side_blocked = add_side_files(git, root, buckets, planned.buckets);
  if (!side_blocked) return git_failure(std::move(side_blocked.error()));
  planned.side_blocked = std::move(*side_blocked);
  return planned;
}

// Tells whether the client carries the identity for commits; without one the run ends by asking
// for it.
bool carries_git_identity(const ProviderClient& provider) {
  if (const auto* github = std::get_if<client::GithubClient>(&provider)) return github->git_identity.has_value();
  const auto& devops = std::get<DevOpsProviderClient>(provider);
  // A client without a connection counts as one without an identity.
  return devops.connection && devops.connection->git_identity.has_value();
}

// The account, when the session's prefix does not name it.
asio::awaitable<std::expected<client::AuthenticatedUser, GhError>> read_account(
    lib::App& app, const repository_access::RepositoryLease& lease, const ProviderClient& provider) {
  if (const auto* devops = std::get_if<DevOpsProviderClient>(&provider)) {
    // The job takes its own copy of the connection. Dereferencing it relies on the earlier
    // identity check, which lets an Azure DevOps client pass only with a connection.
    auto job = [connection = devops->connection](const azure::CancelFlag& cancel) {
      return azure::devops_account_job(*connection, cancel);
    };
    co_return co_await azure::spawn_devops_job(app, lease, std::move(job));
  }
  auto job = [rest = std::get<client::GithubClient>(provider)] { return client::get_authenticated_user(rest); };
  co_return co_await client::spawn_github_job(app, lease, std::move(job));
}

// Binds an account the service just named, while the session is still the captured
// one; an unplaced or poisoned runtime skips it.
void bind_account(lib::App& app, const SessionStamp& stamp, const client::GhUser& user) {
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return;
  auto held = runtime->lock();
  if (!held) return;
  PrRuntime& r = **held;
  // The user may have signed out or in again while the request was under way, and binding then
  // would attach the old account to another session. The test and the binding happen under one
  // lock, so the session cannot change between them.
  if (r.signed_out || r.closing || SessionStamp{r.session_epoch, r.status_generation} != stamp) return;
  session::bind_verified_account(r, client::user_dto(user));
}

// Takes off the outer layer of a job's result, a panic, and reports it as a storage failure. What
// is left is often an `expected` of its own, which is why callers test twice: first the job, then
// its answer.
template <class T>
std::expected<T, PublicationError> job_value(std::expected<T, lib::JobPanicked> finished) {
  if (!finished) {
    return std::unexpected(PublicationError{PublicationError::Storage{std::move(finished.error().message)}});
  }
  return std::move(*finished);
}

}  // namespace

// `spec` and `lease` are taken by value and so live in the coroutine's frame; the publications
// below keep references to them across suspensions.
asio::awaitable<Result> run_pr_create(lib::App& app, dto::PrCreateSpec spec, repository_access::RepositoryLease lease,
                                      SessionStamp stamp) {
  // The shape, then a first look at the session.
  if (auto valid = validate_spec(spec.buckets); !valid) co_return std::unexpected(std::move(valid.error()));
  // Supplies the write gate, and the origin and data root for the scope check; the publication
  // itself uses the second gathering.
  auto first = gather_create_inputs(app);
  if (!first) co_return std::unexpected(std::move(first.error()));

  // Held to the end on every way out; released explicitly before the poller's wake-up.
  std::optional<WriteHold> writing = co_await try_begin_write(first->write_gate);
  // A gate that cannot be taken is a regular outcome, and nothing has been changed by then.
  if (!writing) co_return outcome(o::AlreadyRunning{});

  // The session and the scope may have changed while background reads ended.
  if (auto failure = publication_access_failure(app)) {
    // Signed out keeps its own kind; any other access failure is reported as unavailable state.
    if (*failure == PrPublicationFailure::AccessRequired) {
      co_return categorized(PrPublicationFailure::AccessRequired, "The session is signed out");
    }
    co_return categorized(PrPublicationFailure::Storage, std::string(kPrStateUnavailable));
  }
  // Without an origin there is no scope to compare. Such a run is not let through for good:
  // `require_origin` refuses it further down.
  if (first->origin) {
    if (auto scoped = verify_session_scope(app, *first->origin, first->data_root); !scoped) {
      co_return categorized(PrPublicationFailure::RepositoryChanged, std::move(scoped.error()));
    }
  }

  // From here on only this gathering counts.
  auto gathered = gather_create_inputs(app);
  if (!gathered) co_return std::unexpected(std::move(gathered.error()));
  CreateInputs inputs = std::move(*gathered);
  const std::filesystem::path root = inputs.data_root;
  const git::GitRunner git = git::app_git_runner(app);

  // A failed fetch does not stop the run; main ahead of HEAD, or a git that does not
  // answer, does.
  std::optional<veltrix::platform::SecretText> fetch_token;
  // The fetch gets a copy, because the token itself is still needed for the repository resolution,
  // where it is moved away.
  if (inputs.token) fetch_token.emplace(inputs.token->view());
  // `app` is captured by reference, while the runner, the path and the token belong to the job.
  auto fetch_job = [&app, git, root, token = std::move(fetch_token)] {
    std::optional<std::string_view> view;
    if (token) view = token->view();
    const git::CredentialEnvironment credentials =
        repository::git_auth_for_clone(git, *git::credentials::credential_store(app), root, view);
    (void)git::fetch_origin(git, root, credentials);
    // The result of the fetch is dropped, so git is asked separately whether it answers. Its
    // silence comes back as an error and not as an empty list, which would mean that nothing is
    // behind main.
    if (auto origin = git::origin_answers(git, root); !origin) {
      return std::expected<std::vector<std::string>, std::string>(std::unexpect, std::move(origin.error()));
    }
    return fetch::behind_files(git, root);
  };
  auto behind = job_value(co_await repository_access::spawn_leased_blocking(app, lease, std::move(fetch_job)));
  if (!behind) co_return std::unexpected(std::move(behind.error()));
  // Three layers are taken apart here: a panic of the job, a git without an answer, and the list
  // itself. One file in the list is enough to stop the run.
  if (!*behind) co_return git_failure(std::move(behind->error()));
  if (!(*behind)->empty()) co_return outcome(o::BehindMain{std::move(**behind)});

  // Declared side files and artifacts another pull request already carries.
  auto declared = check_declared_paths(app, spec);
  // Comes before the plan exists and so works from the request alone; `check_attribution` looks
  // again later with the planned change sets.
  if (!declared) co_return storage(std::move(declared.error()));
  if (!declared->empty()) co_return outcome(o::AttributedElsewhere{std::move(*declared)});

  std::optional<dto::RepoOriginDto> expected_origin;
  if (inputs.origin) expected_origin = dto::repo_origin_dto(*inputs.origin);
  // A named input: g++ 12 destroys a braced temporary argument of a coroutine twice.
  repository::ResolutionInput resolution{.api_base = inputs.api_base,
                                         .token = std::move(inputs.token),
                                         .expected_origin = expected_origin,
                                         .clone_dir = root,
                                         .lease = lease,
                                         .git = git,
                                         .network = lib::placed_test_network(app)};
  auto resolved = co_await repository::resolve_repository(app, std::move(resolution));
  if (!resolved) co_return repository_failure(std::move(resolved.error()));
  // Has to live until the end of the run, since each publication refers to it.
  const ProviderClient provider = std::move(*resolved);

  // A record left by an earlier run is inspected, never published over.
  auto state_path = bound_state_path(app);
  if (!state_path) {
    // An unbound account keeps its own kind, so that it can be told from state that could not be
    // read.
    if (state_path.error() == PrPublicationFailure::RepositoryChanged) {
      co_return categorized(PrPublicationFailure::RepositoryChanged, "No verified repository account is bound");
    }
    co_return categorized(PrPublicationFailure::Storage, std::string(kPublicationStateUnavailable));
  }
  // This is the path the new records are written to below. A record found here was saved but not
  // cleared, so the run ends with a review of it and plans nothing new.
  auto left_over = publication::read_publication_record(*state_path);
  if (!left_over) co_return storage(std::move(left_over.error()));
  if (*left_over) {
    // The inspection needs an origin, so it is required here already, ahead of the general check
    // further down.
    auto required = require_origin(inputs.origin);
    if (!required) co_return std::unexpected(std::move(required.error()));
    const dto::RepoOriginDto inspected = dto::repo_origin_dto(*required);
    auto review = co_await publication::inspect::inspect_publication(app, lease, provider, inspected);
    co_return outcome(o::PublicationReview{std::move(review)});
  }

  // Tested after the left-over record, so that an interrupted publication is reported even when
  // the identity is missing.
  if (!carries_git_identity(provider)) {
    // Separates an identity that cannot be read, which is an error, from the case where the user
    // is asked to supply one.
    auto reread = co_await repository::read_git_identity_async(app, lease, git, root);
    if (!reread) co_return categorized(PrPublicationFailure::IdentityUnreadable, std::move(reread.error()));
    co_return outcome(o::IdentityRequired{ipc::dto::git_identity::GitIdentityContext{
        veltrix::platform::decode_lossy(root.native()), std::to_string(current_session_token(app))}});
  }

  // The account is the session's prefix on GitHub, else the service's answer.
  std::string login;
  // On GitHub the prefix saves a request: "veltrix/ana/" gives "ana". An Azure origin or a missing
  // prefix leads to the service, and its answer is also bound to the session if that is still the
  // one captured in `stamp`.
  if ((!inputs.origin || !inputs.origin->azure_url) && inputs.branch_prefix) {
    login = login_of_prefix(*inputs.branch_prefix);
  } else {
    auto account = co_await read_account(app, lease, provider);
    if (!account) co_return repository_failure(std::move(account.error()));
    login = account->user.login;
    bind_account(app, stamp, account->user);
  }

  // The branch checks and the publications need the owner and the repository name, so a missing
  // origin ends the run here at the latest.
  auto required = require_origin(inputs.origin);
  if (!required) co_return std::unexpected(std::move(required.error()));
  const git::RepoOrigin origin = std::move(*required);
  const dto::RepoOriginDto origin_dto = dto::repo_origin_dto(origin);

  // The buckets are copied into the job because the originals are used again for the branch names
  // and the pull requests.
  auto plan_job = [git, root, buckets = spec.buckets, ledger = inputs.rename_ledger] {
    return plan_buckets(git, root, buckets, ledger);
  };
  auto planned_job = job_value(co_await repository_access::spawn_leased_blocking(app, lease, std::move(plan_job)));
  if (!planned_job) co_return std::unexpected(std::move(planned_job.error()));
  // The plan's own failure already has a publication class and is passed on unchanged.
  if (!*planned_job) co_return std::unexpected(std::move(planned_job->error()));
  Planned planned = std::move(**planned_job);

  auto attribution = check_attribution(app, planned.buckets);
  if (!attribution) co_return storage(std::move(attribution.error()));
  // The order decides which answer wins when several apply: a needed refresh hides the ambiguous
  // files, and these hide the files tracked elsewhere.
  if (attribution->refresh_required) co_return outcome(o::AttributionRefreshRequired{});
  if (!attribution->ambiguous.empty()) co_return outcome(o::AttributionRequired{std::move(attribution->ambiguous)});
  if (!attribution->tracked.empty()) co_return outcome(o::AttributedElsewhere{std::move(attribution->tracked)});

  // Taken once before the job starts, so that all paths are judged against the same snapshot.
  auto snapshot = support::validation_snapshot(app);
  if (!snapshot) co_return storage(std::move(snapshot.error()));
  // The operations are copied out of the plan, which stays whole for the publishing below.
  auto blocked_job = [root, snapshot = std::move(*snapshot), checked = push_checked_operations(planned.buckets)] {
    return support::push_blocked_paths(root, snapshot, checked);
  };
  auto blocked_run = job_value(co_await repository_access::spawn_leased_blocking(app, lease, std::move(blocked_job)));
  if (!blocked_run) co_return std::unexpected(std::move(blocked_run.error()));
  if (!*blocked_run) co_return storage(std::move(blocked_run->error()));
  std::vector<std::string> blocked = std::move(**blocked_run);
  // Side files blocked during planning have no operation, so the job did not see them; they are
  // added here to give the user one list. A single entry stops all buckets, including those
  // without a blocked file.
  blocked.insert(blocked.end(), planned.side_blocked.begin(), planned.side_blocked.end());
  if (!blocked.empty()) co_return outcome(o::PushBlocked{std::move(blocked)});

  // Summed over all buckets, with the side files already among the operations: two buckets of
  // three operations each and one rename between them need 4 * 6 + 6 * 1 = 30 requests.
  std::size_t file_operations = 0;
  std::size_t renames = 0;
  for (const BucketChanges& bucket : planned.buckets) {
    file_operations += bucket.operations.size();
    renames += bucket.renames.size();
  }
  // Only a gate: the run needs its success and makes no further use of the value.
  auto verified = co_await attribution_binding::verified_repository(app, lease, provider, origin_dto);
  if (!verified) co_return repository_failure(std::move(verified.error()));

  // One request spent to learn whether the whole creation fits the allowance.
  const std::uint32_t budget = request_budget(file_operations, renames);
  auto remaining = co_await client::get_rate_limit(app, lease, provider);
  if (!remaining) co_return repository_failure(std::move(remaining.error()));
  // A refusal here costs nothing on the remote, whereas running out between two buckets would
  // leave some of them published.
  if (auto within = within_rate_limit(*remaining, budget); !within) {
    co_return std::unexpected(std::move(within.error()));
  }

  // All names are chosen and checked before the first branch is made, so a clash in the last
  // bucket cannot leave earlier ones published. The short id keeps buckets with equal titles
  // apart.
  std::vector<std::string> branches;
  for (const dto::PrBucketSpec& bucket : spec.buckets) {
    std::string branch = veltrix::pr::branch::branch_slug(login, bucket.title, short_id());
    auto existing = co_await client::get_branch(app, lease, provider, origin.owner, origin.repo, branch);
    if (!existing) co_return repository_failure(std::move(existing.error()));
    // A name already in use ends the run; no second id is tried.
    if (*existing) {
      co_return repository_failure(gh_validation(fmt::format("Branch `{}` already exists (UUID collision).", branch)));
    }
    branches.push_back(std::move(branch));
  }

  constexpr std::string_view kMainTipContext = "Could not read main's tip SHA";
  const std::string main_branch = "main";
  auto main_tip = co_await client::get_branch(app, lease, provider, origin.owner, origin.repo, main_branch);
  if (!main_tip) {
    co_return std::unexpected(
        repository_error_to_publication_error_with_context(std::move(main_tip.error()), kMainTipContext));
  }
  // The request worked but there is no such branch. It is turned into a validation error so that
  // both ways to fail carry the same context phrase.
  if (!*main_tip) {
    co_return std::unexpected(repository_error_to_publication_error_with_context(
        gh_validation("Origin has no `main` branch."), kMainTipContext));
  }
  // All buckets start from this one commit, so no pull request contains the changes of another.
  const std::string base = **main_tip;

  // Refers to `planned` instead of copying it, which relies on the job being awaited right below
  // while the plan stays in this frame.
  auto files_job = [&planned, root] { return bucket_publication_files(planned.buckets, root); };
  auto files_run = job_value(co_await repository_access::spawn_leased_blocking(app, lease, std::move(files_job)));
  if (!files_run) co_return std::unexpected(std::move(files_run.error()));
  if (!*files_run) co_return std::unexpected(std::move(files_run->error()));
  // One list per bucket, in the order of `planned.buckets`. They are built for all buckets before
  // the first write, so a failure in any of them stops the run with nothing published.
  std::vector<std::vector<publication::HashedFile>> files = std::move(**files_run);

  // One bucket after another, each behind its own write-ahead record.
  CreatedPulls created;
  created.summaries.reserve(spec.buckets.size());
  // The same index picks the branch, the files, the plan and the request of a bucket, so these
  // lists must not be reordered or filtered separately.
  for (std::size_t i = 0; i < spec.buckets.size(); ++i) {
    // The lambda is `mutable` because it moves its captures into the record; `files[i]` is not
    // needed again after this.
    auto record_job = [path = *state_path, branch = branches[i], bucket_files = std::move(files[i])]() mutable {
      return publication::write_publication_record(path, ipc::dto::pr_publication::PrPublicationOperation::Create,
                                                   std::move(branch), std::nullopt, std::nullopt,
                                                   std::move(bucket_files));
    };
    auto record_run = co_await repository_access::spawn_leased_blocking(app, lease, std::move(record_job));
    // Without a saved record this bucket must not be published, as an interruption would leave no
    // trace of it. Its branch does not exist yet, while buckets before it stay published.
    if (!record_run || !*record_run) {
      co_return outcome(o::PublicationReview{publication::bare_review(PrPublicationStatus::StorageFailed)});
    }
    // Stays in scope until the publication has finished, which refers to it for the approved
    // contents and for clearing the record.
    const publication::PublicationRecord record = std::move(**record_run);
    BucketPublication bucket{.provider = provider,
                             .lease = lease,
                             .owner = origin.owner,
                             .repo = origin.repo,
                             .branch = branches[i],
                             .base = base,
                             .operations = planned.buckets[i].operations,
                             .renames = planned.buckets[i].renames,
                             .written = record,
                             .bucket = spec.buckets[i],
                             .hold_for_review = spec.hold_for_review,
                             .data_root = root,
                             .git = git};
    auto published = co_await publish_branch_and_pull(app, std::move(bucket), created);
    // The error itself is not passed on; the user gets a review instead, since some of the remote
    // writes may have happened. Later buckets are not started, and the summaries of earlier ones
    // were cached by their own publication.
    if (!published) {
      auto review = co_await publication::inspect::inspect_publication(app, lease, provider, origin_dto);
      co_return outcome(o::PublicationReview{std::move(review)});
    }
  }

  // Done while the hold is still in place and before the summaries are moved into the outcome.
  if (auto cached = cache_created_prs(app, created.summaries); !cached)
    co_return std::unexpected(std::move(cached.error()));
  // Without this the hold would last until the coroutine's locals are destroyed, and a poller
  // woken on the next line could still find the gate taken.
  writing.reset();
  session::wake_pr_poller(app);
  // Pull requests whose hold failed are listed beside the summaries, so a partly successful
  // creation is still reported as created.
  co_return outcome(o::Created{std::move(created.summaries), std::move(created.hold_failed)});
}

}  // namespace veltrix_lib::pr::create
